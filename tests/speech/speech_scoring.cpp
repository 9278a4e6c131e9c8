/*
 * Feeds spoken sentences to a speech engine and adds up errors, audio length and CPU time.
 * scoreSentences runs recognise on each sentence and measures only the calling thread's CPU time,
 * so work an engine does on other threads is not counted.
 */
#include "tests/speech/speech_scoring.h"

#include "tests/speech/speech_fixtures.h"

#include <algorithm>
#include <ctime>

namespace orlin::testing {

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string recognise(platform::SpeechEngine& engine, std::span<const int16_t> samples, bool volatileResults,
                      size_t buffer) {
  auto stream = engine.openStream({"en-US", {}, volatileResults});
  if (!stream) return "";
  std::string text;
  auto take = [&](const Result<std::vector<platform::SpeechResult>>& results) {
    if (results)
      for (const auto& r : results.value())
        if (r.isFinal) text += r.text();
  };
  // buffer must not be 0, or the loop never advances; the last piece may be shorter, as 1000
  // samples at 512 give 512 and 488.
  for (size_t at = 0; at < samples.size(); at += buffer)
    take(stream.value()->feed(samples.subspan(at, std::min(buffer, samples.size() - at))));
  take(stream.value()->finish());
  return text;
}

SpeechScore scoreSentences(platform::SpeechEngine& engine, const std::vector<SpokenSentence>& sentences) {
  SpeechScore score;
  engine.prepare("en-US");  // loading the decoder is not part of hearing the first sentence
  for (const auto& s : sentences) {
    const double start = threadCpuSeconds();
    const std::string text = recognise(engine, s.samples, true, 512);
    score.cpuSeconds += threadCpuSeconds() - start;
    score.audioSeconds += static_cast<double>(s.samples.size()) / 16000.0;
    const double n = static_cast<double>(normalizedWords(s.text).size());
    const double wer = wordErrorRate(s.text, text);
    // Multiplying by the word count turns the rate back into edits: 0.25 of 8 words is 2.
    score.edits += wer * n;
    score.words += n;
    score.exact += wer == 0 ? 1 : 0;
    score.sentences += 1;
  }
  return score;
}

}  // namespace orlin::testing
