// The speech engine on Linux: PocketSphinx with the models installed under
// /usr/share/pocketsphinx/model (Debian package pocketsphinx-en-us for American English).
//
// Contextual strings: the n-gram model already knows every word of its dictionary, so a word
// it knows gains nothing but its spelling (a recognised "github" is reported as "GitHub" when
// the host asked for "GitHub"). A word missing from the dictionary is learnt when it is made of
// two to four known words ("GitHub" from "git" and "hub"): it is added with their joined
// pronunciations. Other unknown words cannot be learnt (there is no spelling-to-sound model)
// and are ignored. Learnt words stay in the warm decoder for later recordings.
#pragma once

#include "platform/linux/pocketsphinx_decoder_pool.h"
#include "platform/linux/pocketsphinx_models.h"
#include "platform/speech_engine.h"

#include <memory>

namespace orlin::platform {

class PocketSphinxEngine final : public SpeechEngine {
 public:
  explicit PocketSphinxEngine(std::string modelRoot = PocketSphinxModels::kDefaultRoot);

  bool available() const override;
  std::vector<std::string> supportedLocales() const override;
  std::vector<std::string> installedLocales() const override;
  bool serves(const std::string& locale) const override;
  Result<std::unique_ptr<SpeechStream>> openStream(const SpeechStreamOptions& options) override;
  std::string ensureAssets(const std::string& locale) override;
  void prepare(const std::string& locale) override;

  PocketSphinxDecoderPool& pool() { return *pool_; }
  const PocketSphinxModels& models() const { return models_; }

 private:
  PocketSphinxModels models_;
  std::shared_ptr<PocketSphinxDecoderPool> pool_;
};

}  // namespace orlin::platform
