/*
 * Works out a model's language codes from its vocabulary size or its name, and translates between
 * those codes and locale tags. ofCheckpoint() and ofName() both start from the multilingual() list
 * and add "yue" where the model has it. locales() turns codes into the tags to offer and codeOf()
 * goes the other way, so "jw" leaves as "jv" and comes back as "jw".
 */
#include "platform/linux/whisper/whisper_languages.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

namespace orlin::platform::whisper_languages {

namespace {

constexpr int kEnglishOnlyVocabulary = 51864;
constexpr int kCantoneseVocabulary = 51866;  // the third large release adds "yue"

}  // namespace

const std::vector<std::string>& multilingual() {
  static const std::vector<std::string> codes = {
      "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
      "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
      "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
      "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
      "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
      "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su"};
  return codes;
}

std::vector<std::string> ofCheckpoint(const std::filesystem::path& folder) {
  std::ifstream in(folder / "config.json");
  if (!in) return {};
  // With exceptions off, malformed JSON yields a discarded value, which is no object and so ends
  // in the empty result below.
  const auto config = nlohmann::json::parse(in, nullptr, false);
  if (!config.is_object() || !config.contains("vocab_size") || !config["vocab_size"].is_number_integer()) return {};
  const int vocabulary = config["vocab_size"].get<int>();
  // 51864 gives English alone, 51865 the multilingual list, 51866 that list and "yue".
  if (vocabulary <= kEnglishOnlyVocabulary) return {"en"};
  std::vector<std::string> codes = multilingual();
  if (vocabulary >= kCantoneseVocabulary) codes.push_back("yue");
  return codes;
}

std::vector<std::string> ofName(const std::string& name) {
  // The size test keeps a bare ".en" from counting as a model name.
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".en") == 0) return {"en"};
  std::vector<std::string> codes = multilingual();
  if (name.find("large-v3") != std::string::npos) codes.push_back("yue");
  return codes;
}

std::vector<std::string> locales(const std::vector<std::string>& codes) {
  std::set<std::string> out;
  for (const auto& code : codes) {
    out.insert(code == "jw" ? "jv" : code);
    if (code == "en") out.insert("en-US");
  }
  return {out.begin(), out.end()};
}

// "nb_NO.UTF-8" is cut to "nb" and becomes "no"; "C" and "english" fail the length test and give
// "". A well-formed but unknown code such as "xx" passes, so callers still look it up in the
// model's list.
std::string codeOf(const std::string& locale) {
  std::string language = locale.substr(0, locale.find_first_of("-_.@"));
  if (language.size() < 2 || language.size() > 3 ||
      !std::all_of(language.begin(), language.end(), [](unsigned char c) { return std::isalpha(c); }))
    return "";
  for (auto& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (language == "jv") return "jw";
  if (language == "nb") return "no";
  if (language == "iw") return "he";
  if (language == "in") return "id";
  if (language == "ji") return "yi";
  if (language == "fil") return "tl";
  return language;
}

}  // namespace orlin::platform::whisper_languages
