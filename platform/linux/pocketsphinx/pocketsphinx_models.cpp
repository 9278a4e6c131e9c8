/*
 * Finds speech models by looking at the disk and matches them to locales. layouts() lists the
 * packaged models, present or not, followed by complete models found under the root; the public
 * queries filter that list with present(). Nothing is cached, so each query scans the folders
 * again. Locales are compared in the one spelling canonicalLocale() gives.
 */
#include "platform/linux/pocketsphinx/pocketsphinx_models.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orlin::platform {

namespace fs = std::filesystem;

namespace {

// Models Debian packages install, by language.
struct PackagedModel {
  const char* locale;
  // Under the root; the acoustic folder, language model and dictionary are relative to it.
  const char* folder;
  const char* acoustic;
  const char* languageModel;
  const char* dictionary;
  const char* package;
};
constexpr PackagedModel kPackaged[] = {
    {"en-US", "en-us", "en-us", "en-us.lm.bin", "cmudict-en-us.dict", "pocketsphinx-en-us"},
};

// The error code overload makes a missing or unreadable path count as no file instead of throwing.
bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool isAlpha(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalpha(c); });
}

}  // namespace

std::string PocketSphinxModels::defaultRoot() {
  const char* chosen = std::getenv("ORLIN_POCKETSPHINX_MODELS");
  // A variable set to nothing counts as unset.
  return chosen && *chosen ? chosen : kDefaultRoot;
}

PocketSphinxModels::PocketSphinxModels(std::string root) : root_(std::move(root)) {}

// Drops the encoding or modifier, splits at dashes and sets the case of each tag by its length:
// "zh_hant_tw.UTF-8" becomes "zh_hant_tw", then "zh-hant-tw", then "zh-Hant-TW".
std::string PocketSphinxModels::canonicalLocale(const std::string& identifier) {
  std::string id = identifier.substr(0, identifier.find_first_of(".@"));
  std::replace(id.begin(), id.end(), '_', '-');
  std::vector<std::string> tags;
  size_t start = 0;
  // The <= lets a trailing dash yield an empty last tag: "en-" gives "en" and "", and is rejected
  // below.
  while (start <= id.size()) {
    size_t end = id.find('-', start);
    if (end == std::string::npos) end = id.size();
    tags.push_back(id.substr(start, end - start));
    start = end + 1;
  }
  // The language has two or three letters, so "C" and "POSIX" give an empty result.
  if (tags.empty() || tags[0].size() < 2 || tags[0].size() > 3 || !isAlpha(tags[0])) return "";
  std::string out;
  for (size_t i = 0; i < tags.size(); ++i) {
    std::string tag = tags[i];
    if (tag.empty() || !std::all_of(tag.begin(), tag.end(), [](unsigned char c) { return std::isalnum(c); }))
      return "";
    for (auto& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (i > 0 && tag.size() == 2 && isAlpha(tag)) {
      for (auto& c : tag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (i > 0 && tag.size() == 4 && isAlpha(tag)) {
      tag[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(tag[0])));
    }
    out += (i ? "-" : "") + tag;
  }
  return out;
}

std::vector<PocketSphinxModels::Layout> PocketSphinxModels::layouts() const {
  std::vector<Layout> out;
  for (const auto& p : kPackaged)
    out.push_back({p.locale, p.folder, p.acoustic, p.languageModel, p.dictionary, p.package});
  // Other models unpacked under the root in the same layout: <ll-rr>/<ll-rr>/ (acoustic),
  // <ll-rr>/<ll-rr>.lm.bin or .lm, and one .dict file.
  std::error_code ec;
  // With an error code, a root that does not exist gives an empty loop rather than an exception.
  for (const auto& entry : fs::directory_iterator(root_, ec)) {
    if (!entry.is_directory(ec)) continue;
    const std::string folder = entry.path().filename().string();
    const std::string locale = canonicalLocale(folder);
    // The first entry for a locale wins, so a folder "en-us" does not add a second "en-US" beside
    // the packaged one.
    if (locale.empty() || std::any_of(out.begin(), out.end(), [&](const Layout& l) { return l.locale == locale; }))
      continue;
    Layout layout{locale, folder, folder, "", "", ""};
    // The binary form is preferred when both are there.
    for (const char* ext : {".lm.bin", ".lm"})
      if (isFile(entry.path() / (folder + ext))) {
        layout.languageModel = folder + ext;
        break;
      }
    for (const auto& file : fs::directory_iterator(entry.path(), ec))
      if (file.path().extension() == ".dict") {
        layout.dictionary = file.path().filename().string();
        break;
      }
    // An unpacked model is listed only when complete, whereas a packaged one is listed regardless,
    // so that ensure() can name its package.
    if (!layout.languageModel.empty() && !layout.dictionary.empty() && present(layout)) out.push_back(layout);
  }
  return out;
}

PocketSphinxModel PocketSphinxModels::modelOf(const Layout& l) const {
  const fs::path base = fs::path(root_) / l.folder;
  return {l.locale, (base / l.acoustic).string(), (base / l.languageModel).string(), (base / l.dictionary).string()};
}

// The mdef file stands for the whole acoustic folder; the other files in it are not checked.
bool PocketSphinxModels::present(const Layout& layout) const {
  const PocketSphinxModel m = modelOf(layout);
  return isFile(fs::path(m.acousticModel) / "mdef") && isFile(m.languageModel) && isFile(m.dictionary);
}

std::vector<std::string> PocketSphinxModels::supported() const {
  std::vector<std::string> out;
  for (const auto& l : layouts()) out.push_back(l.locale);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> PocketSphinxModels::installed() const {
  std::vector<std::string> out;
  for (const auto& l : layouts())
    if (present(l)) out.push_back(l.locale);
  std::sort(out.begin(), out.end());
  return out;
}

// The match is exact after canonicalLocale(): "en_us" finds "en-US", but "en" and "en-GB" do not.
// A malformed locale becomes empty, which equals no listed one.
std::optional<PocketSphinxModel> PocketSphinxModels::find(const std::string& locale) const {
  const std::string wanted = canonicalLocale(locale);
  for (const auto& l : layouts())
    if (l.locale == wanted && present(l)) return modelOf(l);
  return std::nullopt;
}

// The "error: " prefix is relied on by PocketSphinxEngine::openStream(), which strips it to get
// the message.
std::string PocketSphinxModels::ensure(const std::string& locale) const {
  const std::string wanted = canonicalLocale(locale);
  for (const auto& l : layouts()) {
    if (l.locale != wanted) continue;
    if (present(l)) return "installed";
    const std::string where = (fs::path(root_) / l.folder).string();
    if (l.package.empty()) return "error: The speech model for " + l.locale + " in " + where + " is incomplete.";
    return "error: The speech model for " + l.locale + " is not installed in " + where +
           ". It comes with the Debian package " + l.package + " (sudo apt install " + l.package + ").";
  }
  return "unsupported";
}

}  // namespace orlin::platform
