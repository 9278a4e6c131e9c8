// The speech engine on Linux: PocketSphinx with the models installed under
// /usr/share/pocketsphinx/model (Debian package pocketsphinx-en-us for American English).
//
// Contextual strings are a bias only (see pocketsphinx_vocabulary.h): a phrase the host gave is
// reported in its spelling, a missing word made of known words ("GitLab") is learnt, and a warm
// decoder never shows one recording's learnt words or spellings in another's text.
#pragma once

#include "platform/linux/pocketsphinx/pocketsphinx_decoder_pool.h"
#include "platform/linux/pocketsphinx/pocketsphinx_models.h"
#include "platform/speech_engine.h"

#include <memory>

namespace orlin::platform {

class PocketSphinxEngine final : public SpeechEngine {
 public:
  explicit PocketSphinxEngine(std::string modelRoot = PocketSphinxModels::defaultRoot(),
                              PocketSphinxSettings settings = PocketSphinxSettings::tuned());

  bool available() const override;
  std::vector<std::string> supportedLocales() const override;
  std::vector<std::string> installedLocales() const override;
  bool serves(const std::string& locale) const override;
  Result<std::unique_ptr<SpeechStream>> openStream(const SpeechStreamOptions& options) override;
  std::string ensureAssets(const std::string& locale) override;
  void prepare(const std::string& locale) override;
  std::string engineName() const override { return "pocketsphinx"; }

  PocketSphinxDecoderPool& pool() { return *pool_; }
  const PocketSphinxModels& models() const { return models_; }

 private:
  PocketSphinxModels models_;
  std::shared_ptr<PocketSphinxDecoderPool> pool_;
};

}  // namespace orlin::platform
