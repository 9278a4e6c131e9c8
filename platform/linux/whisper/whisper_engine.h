// The Whisper speech engine: the model `ORLIN_SPEECH_MODEL` names, from the model store (see
// whisper_model_source.h), downloaded from the hub by ensureAssets() when it is missing. The
// loaded model is kept and shared by every stream; it loads in prepare() or in the first
// openStream(), off the main thread.
#pragma once

#include "platform/linux/whisper/fair_turns.h"
#include "platform/linux/whisper/hub_client.h"
#include "platform/linux/whisper/model_installer.h"
#include "platform/linux/whisper/whisper_model_source.h"
#include "platform/main_loop.h"
#include "platform/speech_engine.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace orlin::whisper {
class Model;
}

namespace orlin::platform {

class WhisperSpeechEngine final : public SpeechEngine {
 public:
  struct Options {
    whisper_models::ModelSource model;
    std::filesystem::path store;  // where downloaded models live
    HubSettings hub;
    int threads = 2;
    std::shared_ptr<const Clock> clock;  // paces the progress reports; steady when unset
    // From ORLIN_SPEECH_MODEL, ORLIN_SPEECH_MODELS, HF_ENDPOINT and ORLIN_SPEECH_THREADS.
    static Options fromEnvironment();
  };

  explicit WhisperSpeechEngine(Options options = Options::fromEnvironment());
  ~WhisperSpeechEngine() override;

  // The configured model is installed and has not failed to load.
  bool available() const override;
  // The configured model's languages; those of every model present.
  std::vector<std::string> supportedLocales() const override;
  std::vector<std::string> installedLocales() const override;
  bool serves(const std::string& locale) const override;
  // A multilingual model serving every one of them.
  bool choosesAmong(const std::vector<std::string>& locales) const override;
  Result<std::unique_ptr<SpeechStream>> openStream(const SpeechStreamOptions& options) override;
  std::string ensureAssets(const std::string& locale) override;
  void prepare(const std::string& locale) override;
  void setAssetsProgressHandler(std::function<void(const AssetsProgress&)> handler) override;
  std::string engineName() const override { return "whisper"; }
  std::string modelName() const override { return options_.model.name; }

 private:
  std::vector<std::string> modelLanguages() const;
  bool installed() const;
  Result<std::shared_ptr<const whisper::Model>> loaded();
  void progress(const std::string& model, const DownloadProgress& p);

  Options options_;
  ModelInstaller installer_;
  mutable std::mutex mutex_;
  std::shared_ptr<const whisper::Model> model_;
  std::optional<std::string> loadError_;
  std::mutex loading_;  // one load at a time; the others wait for it
  std::function<void(const AssetsProgress&)> onProgress_;
  std::multiset<std::string> waitingLocales_;  // the locales of ensureAssets() calls in progress
  // Recognitions of all streams take turns, first asked first served: a dictation's passes, a
  // meeting's two sources, files.
  std::shared_ptr<FairTurns> turns_ = std::make_shared<FairTurns>();
};

}  // namespace orlin::platform
