/*
 * Transcribes a file by pulling it through a reader, a converter to 16 kHz mono and a recognition
 * stream, block by block, on a background thread. The final results are joined into the text; an
 * enabled server then gets the same samples, and its answer takes precedence. The outcome is
 * posted to the main loop. The first failing step ends the run with its error, and text gathered
 * so far is dropped.
 */
#include "speech/file_transcription.h"

#include "platform/audio_converter.h"
#include "speech/analyzer_transcriber.h"
#include "speech/background_task.h"

#include <algorithm>
#include <chrono>

namespace orlin {

namespace {

constexpr size_t kFramesPerRead = 4096;

// Reads, converts and recognises the whole file; the text or the error.
Result<std::string> recognise(platform::SpeechEngine& engine, platform::AudioFiles& files, const std::string& path,
                              const std::string& locale, const std::vector<std::string>& contextualStrings,
                              const FinalTextServer* finalText) {
  auto reader = files.open(path);
  if (!reader) return reader.error();
  const platform::AudioFormat format = reader.value()->format();
  auto converter = platform::makeMonoConverter(format, platform::SampleType::Float32, 16000);
  if (!converter) return PlatformError{"file", 1, "The audio format of \"" + path + "\" cannot be converted."};
  auto stream = engine.openStream({locale, contextualStrings, false});
  if (!stream) return stream.error();

  std::string text;
  auto collect = [&text](const std::vector<platform::SpeechResult>& results) {
    for (const auto& r : results)
      if (r.isFinal) text += r.text();
  };
  std::vector<float> interleaved;
  std::vector<int16_t> samples;
  // Read once up front: the samples are collected only if the server will be asked at the end,
  // which spares the memory otherwise.
  const bool keep = finalText && finalText->enabled();
  std::vector<int16_t> whole;  // for the server
  // The resampler holds back a few milliseconds; quiet pushed in after the last frame brings
  // them out, and the output is cut to the file's own length.
  int64_t framesRead = 0, samplesFed = 0;
  bool flushed = false;
  while (!flushed) {
    auto read = reader.value()->read(interleaved, kFramesPerRead);
    if (!read) return read.error();
    size_t frames = read.value();
    framesRead += static_cast<int64_t>(frames);
    if (frames == 0) {
      // A file without a single frame has nothing to flush; the stream is still finished below.
      if (framesRead == 0) break;
      frames = kFramesPerRead;
      interleaved.assign(frames * static_cast<size_t>(format.channels), 0.0f);
      // The block of quiet still passes through the conversion and the feed below before the loop
      // ends.
      flushed = true;
    }
    platform::AudioBuffer buffer{format, platform::SampleType::Float32, interleaved.data(), frames};
    samples.clear();
    if (!converter->convert(buffer, samples))
      return PlatformError{"file", 2, "The audio of \"" + path + "\" could not be converted."};
    if (flushed) {
      // The length the whole file should have at 16 kHz, rounded to the nearest sample: 4096
      // frames at 48000 Hz give 1365.33, so 1365. If 1350 were fed already, 15 of the flushed
      // samples are kept and the rest, which is only quiet, is cut.
      const auto expected = static_cast<int64_t>(static_cast<double>(framesRead) * 16000.0 / format.sampleRate + 0.5);
      // The clamp keeps the count from going negative when enough was fed already, and from
      // growing the block when the converter gave too little.
      samples.resize(static_cast<size_t>(std::clamp<int64_t>(expected - samplesFed, 0, static_cast<int64_t>(samples.size()))));
    }
    samplesFed += static_cast<int64_t>(samples.size());
    if (keep) whole.insert(whole.end(), samples.begin(), samples.end());
    auto results = stream.value()->feed(samples);
    if (!results) return results.error();
    collect(results.value());
  }
  auto last = stream.value()->finish();
  if (!last) return last.error();
  collect(last.value());
  if (keep) {
    // The on-device text is complete by now, so a server failure costs only the wait. An empty
    // answer from the server still counts as an answer and is returned.
    if (auto served = finalText->transcribeNow(whole, locale, contextualStrings)) return *served;
  }
  return text;
}

}  // namespace

void FileTranscriber::transcribe(const std::string& path, const std::string& locale,
                                 const std::vector<std::string>& contextualStrings,
                                 std::function<void(FileTranscription)> completion) const {
  // Only the plain recognizer's path answers before returning; the check below posts the same
  // error to the main loop instead.
  if (!analyzer && (!engine || !engine->serves(locale))) {
    completion({std::nullopt, std::string("no recognizer"), 0});
    return;
  }
  if (!engine || !files) {
    loop->post([completion] { completion({std::nullopt, std::string("no recognizer"), 0}); });
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  // Copies the pointers and arguments instead of capturing this, so the FileTranscriber itself may
  // go while the task runs. What the pointers refer to must outlive the task.
  runInBackground([engine = engine, files = files, loop = loop, trim = analyzer, path, locale, contextualStrings,
               completion = std::move(completion), started, finalText = finalText] {
    auto text = recognise(*engine, *files, path, locale, contextualStrings, finalText);
    FileTranscription outcome;
    if (text) {
      outcome.text = trim ? trimmed(text.value()) : text.value();
      // Counted from before the thread was started, so it includes opening the file and any wait
      // for the server.
      outcome.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    } else {
      outcome.error = text.error().description;
    }
    loop->post([completion, outcome] { completion(outcome); });
  });
}

}  // namespace orlin
