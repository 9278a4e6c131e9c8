/*
 * Answers which languages the configured model serves, downloads and loads that model, and opens
 * recognition streams over it. Language questions are settled by the loaded model, else by the
 * checkpoint on disk, else by the model's name. ensureAssets() installs, then openStream() or
 * prepare() loads through loaded(), and the one loaded model goes to every stream. mutex_ guards
 * the model, the load error, the progress handler and the waiting locales, and is let go during
 * downloads, loads and handler calls.
 */
#include "platform/linux/whisper/whisper_engine.h"

#include "platform/linux/whisper/whisper_languages.h"
#include "platform/linux/whisper/whisper_stream.h"
#include "whisper/whisper.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <set>
#include <system_error>

namespace orlin::platform {

namespace fs = std::filesystem;
namespace languages = whisper_languages;

WhisperSpeechEngine::Options WhisperSpeechEngine::Options::fromEnvironment() {
  Options o;
  o.store = whisper_models::storeFolder();
  o.model = whisper_models::configured();
  o.hub = HubSettings::fromEnvironment();
  // atoi gives 0 for text that is no number, so "abc" and "0" both become 1 thread and "100"
  // becomes 64; unset or empty keeps the default.
  if (const char* t = std::getenv("ORLIN_SPEECH_THREADS"); t && *t) o.threads = std::clamp(std::atoi(t), 1, 64);
  return o;
}

// options_ is declared before installer_, so it is already filled when the installer takes its hub
// settings and clock from it. Keep that order.
WhisperSpeechEngine::WhisperSpeechEngine(Options options)
    : options_(std::move(options)),
      installer_(HubClient(options_.hub), options_.clock ? options_.clock : std::make_shared<SteadyClock>(),
                 [this](const std::string& model, const DownloadProgress& p) { progress(model, p); }) {}

WhisperSpeechEngine::~WhisperSpeechEngine() = default;

// Looks at the disk on every call, so a finished download shows at once. The error is tested first
// because an unusable name has an empty folder, which would be looked up in the working directory.
bool WhisperSpeechEngine::installed() const {
  return options_.model.error.empty() && whisper_models::complete(options_.model.folder);
}

std::vector<std::string> WhisperSpeechEngine::modelLanguages() const {
  {
    std::lock_guard lock(mutex_);
    if (model_) return model_->languages();
  }
  if (installed())
    if (auto codes = languages::ofCheckpoint(options_.model.folder); !codes.empty()) return codes;
  if (!options_.model.error.empty()) return {};
  return languages::ofName(options_.model.name);
}

bool WhisperSpeechEngine::available() const {
  if (!installed()) return false;
  std::lock_guard lock(mutex_);
  return !loadError_;
}

std::vector<std::string> WhisperSpeechEngine::supportedLocales() const { return languages::locales(modelLanguages()); }

std::vector<std::string> WhisperSpeechEngine::installedLocales() const {
  std::set<std::string> codes;
  // The configured model may be a folder outside the store, so it is added apart from the scan;
  // the set drops languages found twice.
  if (installed())
    for (auto& c : modelLanguages()) codes.insert(c);
  // Every complete checkpoint in the store: <store>/<owner>/<name>/.
  std::error_code ec;
  for (fs::directory_iterator owners(options_.store, ec), end; !ec && owners != end; owners.increment(ec)) {
    if (!owners->is_directory(ec)) continue;
    for (fs::directory_iterator models(owners->path(), ec); !ec && models != end; models.increment(ec))
      if (models->is_directory(ec) && whisper_models::complete(models->path()))
        for (auto& c : languages::ofCheckpoint(models->path())) codes.insert(c);
    // The outer loop tests the same ec, so an error from one owner's folder is dropped here and
    // the scan goes on to the next owner.
    ec.clear();
  }
  return languages::locales({codes.begin(), codes.end()});
}

bool WhisperSpeechEngine::serves(const std::string& locale) const {
  if (!available()) return false;
  const std::string code = languages::codeOf(locale);
  const auto codes = modelLanguages();
  return !code.empty() && std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Each locale must be served, and an English-only model has one language, so it never chooses.
bool WhisperSpeechEngine::choosesAmong(const std::vector<std::string>& locales) const {
  if (locales.size() < 2 || modelLanguages().size() < 2) return false;
  return std::all_of(locales.begin(), locales.end(), [this](const std::string& l) { return serves(l); });
}

Result<std::shared_ptr<const whisper::Model>> WhisperSpeechEngine::loaded() {
  // Held for the whole load: a second caller waits here, then finds the model or the error below.
  // mutex_ is taken only briefly, so available() and serves() do not wait for a load.
  std::lock_guard one(loading_);
  {
    std::lock_guard lock(mutex_);
    if (model_) return model_;
    // A failed load is remembered and not tried again by this engine. A model that is merely not
    // installed leaves no mark, so a call after the download can still load it.
    if (loadError_) return PlatformError{"whisper", 2, *loadError_};
  }
  if (!installed())
    return PlatformError{"whisper", 3, options_.model.error.empty() ? "The speech model " + options_.model.name + " is not installed." : options_.model.error};
  try {
    auto model = whisper::Model::load(options_.model.folder);
    std::lock_guard lock(mutex_);
    model_ = model;
    return model;
  } catch (const std::exception& e) {
    std::cerr << "[orlin-helper] the speech model " << options_.model.name << " does not load: " << e.what() << std::endl;
    std::lock_guard lock(mutex_);
    loadError_ = e.what();
    return PlatformError{"whisper", 2, e.what()};
  }
}

Result<std::unique_ptr<SpeechStream>> WhisperSpeechEngine::openStream(const SpeechStreamOptions& options) {
  if (!serves(options.locale))
    return PlatformError{"whisper", 4, "No installed speech model serves " + options.locale + "."};
  auto model = loaded();
  if (!model) return model.error();
  // The candidates by the model's language code; the stream names the chosen one's locale.
  std::vector<std::pair<std::string, std::string>> candidates;
  // Without alternates the list stays empty. With them the main locale comes first and unserved
  // ones are left out: "en-US" with "de-DE" and "xx" on a multilingual model gives ("en", "en-US")
  // and ("de", "de-DE").
  if (!options.alternateLocales.empty()) {
    candidates.emplace_back(languages::codeOf(options.locale), options.locale);
    for (const auto& l : options.alternateLocales)
      if (serves(l)) candidates.emplace_back(languages::codeOf(l), l);
  }
  return std::unique_ptr<SpeechStream>(std::make_unique<WhisperStream>(model.value(), options_.threads, languages::codeOf(options.locale),
                                                                       options.contextualStrings, options.volatileResults, turns_,
                                                                       std::move(candidates)));
}

// The result can be dropped because loaded() keeps a load error, which a later available() or
// openStream() reflects.
void WhisperSpeechEngine::prepare(const std::string& locale) {
  if (serves(locale)) (void)loaded();
}

std::string WhisperSpeechEngine::ensureAssets(const std::string& locale) {
  if (!options_.model.error.empty()) return "error: " + options_.model.error;
  const std::string code = languages::codeOf(locale);
  const auto codes = modelLanguages();
  // Judged before the download, from the name if need be, so no model is fetched for a language it
  // would not serve.
  if (code.empty() || std::find(codes.begin(), codes.end(), code) == codes.end()) return "unsupported";
  if (installed()) return "installed";
  if (!options_.model.fromHub)
    return "error: The model folder " + options_.model.folder.string() + " holds no complete Whisper checkpoint.";
  {
    std::lock_guard lock(mutex_);
    waitingLocales_.insert(locale);
  }
  // mutex_ must be free here: progress() takes it during the download, and holding it would
  // deadlock.
  auto outcome = installer_.install(options_.model);
  {
    std::lock_guard lock(mutex_);
    // Erases one entry by iterator. Erasing by value would also remove the entry of another call
    // still waiting for the same locale, and its reports would stop.
    waitingLocales_.erase(waitingLocales_.find(locale));
  }
  if (!outcome) return "error: " + outcome.error().description;
  return "installed";
}

void WhisperSpeechEngine::setAssetsProgressHandler(std::function<void(const AssetsProgress&)> handler) {
  std::lock_guard lock(mutex_);
  onProgress_ = std::move(handler);
}

void WhisperSpeechEngine::progress(const std::string& model, const DownloadProgress& p) {
  std::function<void(const AssetsProgress&)> handler;
  std::set<std::string> locales;
  {
    std::lock_guard lock(mutex_);
    handler = onProgress_;
    // Copying the multiset into a set gives one report per locale however many calls wait for it.
    // The handler is copied too and runs without the lock, so it may call back into the engine.
    locales.insert(waitingLocales_.begin(), waitingLocales_.end());
  }
  if (!handler) return;
  // One report for each language waiting on the download.
  for (const auto& locale : locales) handler({locale, model, p.receivedBytes, p.totalBytes, p.done});
}

}  // namespace orlin::platform
