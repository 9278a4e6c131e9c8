// Two engines as one: each language goes to the preferred engine where it serves it (a Whisper
// model that is installed and loads), to the other one otherwise (PocketSphinx). The engine's
// name and model are those of the one that serves, so "ready" and "status" say which gives the
// text.
#pragma once

#include "platform/speech_engine.h"

namespace orlin {

class PreferredSpeechEngine final : public platform::SpeechEngine {
 public:
  PreferredSpeechEngine(platform::SpeechEngine& preferred, platform::SpeechEngine& fallback) : preferred_(preferred), fallback_(fallback) {}

  bool available() const override { return preferred_.available() || fallback_.available(); }
  std::vector<std::string> supportedLocales() const override;
  std::vector<std::string> installedLocales() const override;
  bool serves(const std::string& locale) const override { return preferred_.serves(locale) || fallback_.serves(locale); }
  bool choosesAmong(const std::vector<std::string>& locales) const override { return preferred_.choosesAmong(locales); }
  Result<std::unique_ptr<platform::SpeechStream>> openStream(const platform::SpeechStreamOptions& options) override;
  std::string ensureAssets(const std::string& locale) override { return preferred_.ensureAssets(locale); }
  void prepare(const std::string& locale) override;
  void setAssetsProgressHandler(std::function<void(const platform::AssetsProgress&)> handler) override {
    preferred_.setAssetsProgressHandler(std::move(handler));
  }
  std::string engineName() const override { return (preferred_.available() ? preferred_ : fallback_).engineName(); }
  std::string modelName() const override { return (preferred_.available() ? preferred_ : fallback_).modelName(); }

 private:
  platform::SpeechEngine& preferred_;
  platform::SpeechEngine& fallback_;
};

}  // namespace orlin
