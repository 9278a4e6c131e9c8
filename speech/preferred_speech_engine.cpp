/*
 * Routes each language to one of two engines, trying the preferred one first. The locale lists of
 * both are merged, and a stream the preferred engine fails to open is opened by the fallback
 * instead.
 */
#include "speech/preferred_speech_engine.h"

#include "host/io.h"

#include <algorithm>

namespace orlin {

namespace {

std::vector<std::string> sortedUnion(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  // std::unique drops only neighbouring duplicates, which is why the list is sorted first.
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

}  // namespace

std::vector<std::string> PreferredSpeechEngine::supportedLocales() const {
  return sortedUnion(preferred_.supportedLocales(), fallback_.supportedLocales());
}

std::vector<std::string> PreferredSpeechEngine::installedLocales() const {
  return sortedUnion(preferred_.installedLocales(), fallback_.installedLocales());
}

Result<std::unique_ptr<platform::SpeechStream>> PreferredSpeechEngine::openStream(const platform::SpeechStreamOptions& options) {
  if (preferred_.serves(options.locale)) {
    auto stream = preferred_.openStream(options);
    if (stream) return stream;
    IO::log(preferred_.engineName() + " could not start (" + stream.error().description + "); " + fallback_.engineName() + " listens instead");
  }
  return fallback_.openStream(options);
}

void PreferredSpeechEngine::prepare(const std::string& locale) {
  if (preferred_.serves(locale)) preferred_.prepare(locale);
  // Asked again instead of using else: if the preferred engine no longer serves the locale after
  // preparing, the fallback is prepared as well.
  if (!preferred_.serves(locale)) fallback_.prepare(locale);
}

}  // namespace orlin
