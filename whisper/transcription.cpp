/*
 * Walks a window of up to 30 s along one log-mel spectrogram made of the whole recording. For a
 * window, the encoder's output is handed to the decoder, the window is decoded at one or more
 * temperatures, and the tokens are cut into segments at their timestamps. Those timestamps also
 * decide where the next window starts, and the accepted tokens become its prompt. Language
 * detection and decoding both work on the audio last given to the decoder, so encodeWindow has to
 * come before either.
 */
#include "whisper/transcription.h"

#include "whisper/matmul.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orlin::whisper {

namespace {

constexpr size_t kWindowSamples = 480000;
constexpr size_t kWindowFrames = 3000;
constexpr double kSecondsPerFrame = 0.01;
constexpr double kSecondsPerTimestamp = 0.02;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Encoder positions for a window holding `frames` frames of audio: the audio and a second of
// what follows it, at least the minimum context, at most the whole window.
int contextPositions(size_t frames, double minimumContextSeconds, int audioContext) {
  // One position covers two mel frames, 20 ms. With 500 frames (5 s) and a minimum of 8 s, the
  // audio asks for 250 + 50 = 300 positions and the floor for 400, so 400 are used.
  if (minimumContextSeconds >= 30.0) return audioContext;
  const auto audio = static_cast<int>((frames + 1) / 2) + 50;
  const auto floor = static_cast<int>(std::ceil(minimumContextSeconds / kSecondsPerTimestamp));
  return std::clamp(std::max(audio, floor), 1, audioContext);
}

}  // namespace

// The order of the fields in the struct matters: m is bound through model, and the fields after it
// are built from m. Holding the shared pointer keeps what m refers to alive. The model must not be
// null, as it is dereferenced here.
State::Impl::Impl(std::shared_ptr<const Model> modelIn, int threadCount)
    : model(std::move(modelIn)),
      m(model->impl()),
      threads(std::max(1, threadCount)),
      frontEnd(m.config.melBins),
      encoder(m.store.weights(), m.config),
      decoder(m.store.weights(), m.config),
      window(m.config, m.tokenizer, decoder) {}

// Needs seek to be at most totalFrames, since the difference is unsigned. The time is added to
// timings.encoder, so it sums over the windows.
void State::Impl::encodeWindow(const std::vector<float>& mel, size_t totalFrames, size_t seek, size_t frames, double minimumContextSeconds) {
  const int positions = contextPositions(frames, minimumContextSeconds, m.config.audioContext);
  const auto started = Clock::now();
  // The convolution pads the window it reads with zeros, as the model saw in training: frames
  // past the window (or the shortened context) are not read.
  const size_t available = std::min(totalFrames - seek, size_t(2) * size_t(positions));
  const auto& encoded = encoder.encode(mel.data(), totalFrames, seek, available, positions);
  decoder.setAudio(encoded.data(), positions);
  timings.encoder += msSince(started);
}

// Tries the temperatures in the order given and keeps the first result that passes both
// thresholds. When none passes, the last attempt is returned, not the best one. The generator is
// shared by all attempts and windows, so a retry changes the random numbers later ones draw.
WindowResult State::Impl::decodeWithFallback(const std::vector<int>& prompt, const std::string& language, const DecodeOptions& options,
                                             int audioTimestamps, bool firstWindow, std::mt19937& random) {
  WindowResult result;
  const auto started = Clock::now();
  std::vector<double> temperatures = options.temperatures.empty() ? std::vector<double>{0.0} : options.temperatures;
  for (double t : temperatures) {
    result = window.decode(prompt, language, options, t, audioTimestamps, firstWindow ? options.prefix : std::vector<int>{},
                           options.prefixProbabilities, random, &timings.decodedTokens);
    // A high compression ratio means repetitive text. With the default options a ratio of 2.6 at
    // temperature 0.0 exceeds 2.4 and leads to a second attempt at 0.2.
    bool fallback = result.compressionRatio > options.compressionRatioThreshold || result.averageLogProbability < options.logProbabilityThreshold;
    // Silence: nothing to decode better.
    if (result.noSpeechProbability > options.noSpeechThreshold && result.averageLogProbability < options.logProbabilityThreshold) fallback = false;
    if (!fallback) break;
  }
  timings.decoder += msSince(started);
  return result;
}

// The probabilities must be at least as many as the tokens, as both are read by the same index.
// The scores belong to the whole window, so segments cut from one window carry equal ones.
Segment State::Impl::makeSegment(double start, double end, std::span<const int> tokens, std::span<const float> probabilities,
                                 const WindowResult& result) const {
  Segment s;
  s.startSec = start;
  s.endSec = end;
  std::vector<int> text;
  for (size_t i = 0; i < tokens.size(); ++i) {
    Token t;
    t.id = tokens[i];
    t.probability = probabilities[i];
    t.timestamp = t.id >= m.config.special.timestampBegin;
    t.special = t.id >= m.config.special.endOfText;
    if (!t.special) {
      t.text = m.tokenizer.bytes(t.id);
      text.push_back(t.id);
    }
    s.tokens.push_back(std::move(t));
  }
  // Decoded from all the ids at once; a single token's bytes may end in the middle of a character.
  s.text = m.tokenizer.decode(text);
  s.averageLogProbability = result.averageLogProbability;
  s.noSpeechProbability = result.noSpeechProbability;
  s.compressionRatio = result.compressionRatio;
  s.temperature = result.temperature;
  return s;
}

std::vector<std::pair<std::string, double>> State::Impl::detectLanguage(std::span<const float> samples,
                                                                         const std::vector<std::string>& candidates) {
  setMatrixThreads(threads);
  // Cutting first keeps the padding below from wrapping around; samples and padding together then
  // always make one full window.
  if (samples.size() > kWindowSamples) samples = samples.first(kWindowSamples);
  auto mel = frontEnd.compute(samples, kWindowSamples - samples.size());
  encodeWindow(mel, kWindowFrames, 0, kWindowFrames, 30.0);
  return window.detectLanguage(candidates);
}

Transcript State::Impl::transcribe(std::span<const float> samples, const DecodeOptions& options) {
  timings = {};
  setMatrixThreads(threads);
  Transcript out;
  auto started = Clock::now();
  // A whole window of silence follows the audio, so a window starting near its end still has
  // frames to read. Ten seconds give 1000 + 3000 frames, of which contentFrames keeps 1000. Empty
  // input gives none, and the loop does not run.
  const std::vector<float> mel = frontEnd.compute(samples, kWindowSamples);
  timings.features = msSince(started);
  const size_t totalFrames = mel.size() / size_t(m.config.melBins);
  const size_t contentFrames = totalFrames > kWindowFrames ? totalFrames - kWindowFrames : 0;
  const int timestampBegin = m.config.special.timestampBegin;
  std::mt19937 random(options.seed);

  std::vector<int> allTokens;
  if (!options.prompt.empty()) {
    std::string prompt = options.prompt;
    // A prompt of nothing but whitespace is erased entirely, as npos removes everything. The
    // single space put back in front makes the first word encode as it would in the middle of a
    // text.
    prompt.erase(0, prompt.find_first_not_of(" \t\n"));
    allTokens = m.tokenizer.encode(" " + prompt);
  }
  // Index into allTokens where the next prompt begins. Moving it forward drops older text from the
  // prompt without erasing the tokens.
  size_t promptResetSince = 0;
  std::string language = options.language;
  if (!m.config.multilingual) language = "en";
  size_t seek = 0;
  while (seek < contentFrames) {
    const double timeOffset = double(seek) * kSecondsPerFrame;
    const size_t segmentFrames = std::min(kWindowFrames, contentFrames - seek);
    encodeWindow(mel, totalFrames, seek, segmentFrames,
                 options.minimumContextSeconds < 0 ? m.info.contextFloorSeconds : options.minimumContextSeconds);
    ++timings.windows;
    std::vector<std::string> close;  // languages as likely as the best, nearly: each is decoded
    // Runs for the first window only when no language was given; the choice then holds for the
    // rest of the audio.
    if (language.empty()) {
      const auto detectStarted = Clock::now();
      out.languageProbabilities = window.detectLanguage(options.candidates);
      language = out.languageProbabilities.empty() ? "en" : out.languageProbabilities.front().first;
      timings.decoder += msSince(detectStarted);
      // With en at 0.50, de at 0.30 and a ratio of 0.5, de reaches the limit of 0.25 and is
      // decoded as well.
      if (!options.candidates.empty() && options.closeLanguageRatio > 0)
        for (size_t i = 1; i < out.languageProbabilities.size(); ++i)
          if (out.languageProbabilities[i].second >= options.closeLanguageRatio * out.languageProbabilities.front().second)
            close.push_back(out.languageProbabilities[i].first);
    }
    const std::vector<int> prompt(allTokens.begin() + static_cast<long>(promptResetSince), allTokens.end());
    const int audioTimestamps = static_cast<int>((segmentFrames + 1) / 2);
    WindowResult result = decodeWithFallback(prompt, language, options, audioTimestamps, seek == 0, random);
    // The close languages each decoded too; the likeliest text (by average log-probability) wins.
    for (const auto& other : close) {
      WindowResult alternative = decodeWithFallback(prompt, other, options, audioTimestamps, seek == 0, random);
      if (alternative.averageLogProbability > result.averageLogProbability) {
        result = std::move(alternative);
        language = other;
      }
    }

    // Both conditions are needed: text the decoder is confident about is kept even when the
    // no-speech probability is high. A silent window adds nothing to the prompt.
    const bool silent =
        result.noSpeechProbability > options.noSpeechThreshold && result.averageLogProbability <= options.logProbabilityThreshold;
    out.windows.push_back({timeOffset, result.noSpeechProbability, result.averageLogProbability, result.temperature, silent});
    if (silent) {
      seek += segmentFrames;
      continue;
    }
    const auto& tokens = result.tokens;
    const auto isTimestamp = [&](size_t i) { return tokens[i] >= timestampBegin; };
    // Text closed by one lone timestamp means nothing was begun after it, so the rest of the
    // window can be skipped.
    const bool singleTimestampEnding = tokens.size() >= 2 && !isTimestamp(tokens.size() - 2) && isTimestamp(tokens.size() - 1);
    std::vector<size_t> slices;
    // Two timestamps in a row are the end of one segment and the start of the next; the index of
    // the second is where to cut. For 0.00 A 2.00 2.00 B 4.00 4.00 the cuts are 3 and 6, giving
    // segments of 0 to 2 s and 2 to 4 s.
    for (size_t i = 1; i < tokens.size(); ++i)
      if (isTimestamp(i - 1) && isTimestamp(i)) slices.push_back(i);
    std::vector<Segment> current;
    if (!slices.empty()) {
      if (singleTimestampEnding) slices.push_back(tokens.size());
      size_t last = 0;
      for (size_t slice : slices) {
        const double start = timeOffset + (tokens[last] - timestampBegin) * kSecondsPerTimestamp;
        const double end = timeOffset + (tokens[slice - 1] - timestampBegin) * kSecondsPerTimestamp;
        current.push_back(makeSegment(start, end, std::span(tokens).subspan(last, slice - last),
                                      std::span(result.probabilities).subspan(last, slice - last), result));
        last = slice;
      }
      // Otherwise the next window starts at the last closed segment's end, so that speech cut off
      // by the window's edge is heard again in full. An end of 4.00 s is 200 timestamp steps, or
      // 400 mel frames.
      if (singleTimestampEnding)
        seek += segmentFrames;
      else
        seek += size_t(tokens[last - 1] - timestampBegin) * 2;
    } else {
      double duration = double(segmentFrames) * kSecondsPerFrame;
      int lastTimestamp = -1;
      for (int t : tokens)
        if (t >= timestampBegin) lastTimestamp = t;
      // A last timestamp of 0.00 is ignored: it would make a segment of no length, which the loop
      // below throws away with its text.
      if (lastTimestamp > timestampBegin) duration = (lastTimestamp - timestampBegin) * kSecondsPerTimestamp;
      current.push_back(makeSegment(timeOffset, timeOffset + duration, tokens, result.probabilities, result));
      seek += segmentFrames;
    }
    for (auto& s : current) {
      const bool blank = s.text.find_first_not_of(" \t\n") == std::string::npos;
      // Clearing the tokens too keeps a dropped segment out of the next window's prompt as well as
      // out of the transcript.
      if (s.startSec == s.endSec || blank) {
        s.text.clear();
        s.tokens.clear();
      }
      // The ids have to be copied before the segment is moved into the transcript.
      for (const auto& t : s.tokens) allTokens.push_back(t.id);
      if (!s.text.empty()) out.segments.push_back(std::move(s));
    }
    // Text sampled at a high temperature is a poor guide for what follows, so the next prompt
    // starts empty. This comes after the window's tokens were appended, so they are left out too.
    if (!options.conditionOnPreviousText || result.temperature > 0.5) promptResetSince = allTokens.size();
  }
  out.language = language;
  return out;
}

}  // namespace orlin::whisper
