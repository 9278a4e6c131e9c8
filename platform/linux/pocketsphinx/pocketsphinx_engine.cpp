/*
 * Joins the model lookup to the decoder pool: a locale is resolved to an installed model, a
 * decoder for it is leased, and the lease moves into the stream, which holds the decoder from then
 * on. Questions about languages go to the model lookup, which reads the folders anew each time, so
 * a model installed meanwhile is found.
 */
#include "platform/linux/pocketsphinx/pocketsphinx_engine.h"

#include "platform/linux/pocketsphinx/pocketsphinx_stream.h"
#include "platform/linux/pocketsphinx/pocketsphinx_vocabulary.h"

namespace orlin::platform {

PocketSphinxEngine::PocketSphinxEngine(std::string modelRoot, PocketSphinxSettings settings)
    : models_(std::move(modelRoot)), pool_(PocketSphinxDecoderPool::create(std::move(settings))) {}

bool PocketSphinxEngine::available() const { return !models_.installed().empty(); }

std::vector<std::string> PocketSphinxEngine::supportedLocales() const { return models_.supported(); }

std::vector<std::string> PocketSphinxEngine::installedLocales() const { return models_.installed(); }

bool PocketSphinxEngine::serves(const std::string& locale) const { return models_.find(locale).has_value(); }

Result<std::unique_ptr<SpeechStream>> PocketSphinxEngine::openStream(const SpeechStreamOptions& options) {
  auto model = models_.find(options.locale);
  if (!model) {
    const std::string status = models_.ensure(options.locale);
    // The prefix "error: " has 7 characters and is cut off; a plain "unsupported" gets the general
    // sentence instead.
    const std::string why = status.rfind("error: ", 0) == 0 ? status.substr(7)
                                                           : "No speech model serves the language \"" + options.locale + "\".";
    return PlatformError{"orlin.speech", 1, why};
  }
  // The pool outlives this call even when the engine goes away meanwhile (at exit).
  const std::shared_ptr<PocketSphinxDecoderPool> pool = pool_;
  auto lease = pool->acquire(*model);
  if (!lease) return lease.error();
  // Must come before the lease is moved into the stream below, as it needs the decoder and its
  // learnt words.
  auto spellings = applyContextualStrings(lease.value().get(), options.contextualStrings, lease.value().learntWords());
  return std::unique_ptr<SpeechStream>(
      new PocketSphinxStream(std::move(lease.value()), options.volatileResults, std::move(spellings)));
}

void PocketSphinxEngine::prepare(const std::string& locale) {
  // The result is dropped: after a failed load, openStream() tries again and reports the error
  // itself.
  if (auto model = models_.find(locale)) pool_->prewarm(*model);
}

std::string PocketSphinxEngine::ensureAssets(const std::string& locale) { return models_.ensure(locale); }

}  // namespace orlin::platform
