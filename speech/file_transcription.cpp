#include "speech/file_transcription.h"

#include "platform/audio_converter.h"
#include "speech/analyzer_transcriber.h"

#include <chrono>
#include <thread>

namespace orlin {

namespace {

constexpr size_t kFramesPerRead = 4096;

// Reads, converts and recognises the whole file; the text or the error.
Result<std::string> recognise(platform::SpeechEngine& engine, platform::AudioFiles& files, const std::string& path,
                              const std::string& locale, const std::vector<std::string>& contextualStrings) {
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
  while (true) {
    auto read = reader.value()->read(interleaved, kFramesPerRead);
    if (!read) return read.error();
    if (read.value() == 0) break;
    platform::AudioBuffer buffer{format, platform::SampleType::Float32, interleaved.data(), read.value()};
    samples.clear();
    if (!converter->convert(buffer, samples))
      return PlatformError{"file", 2, "The audio of \"" + path + "\" could not be converted."};
    auto results = stream.value()->feed(samples);
    if (!results) return results.error();
    collect(results.value());
  }
  auto last = stream.value()->finish();
  if (!last) return last.error();
  collect(last.value());
  return text;
}

}  // namespace

void FileTranscriber::transcribe(const std::string& path, const std::string& locale,
                                 const std::vector<std::string>& contextualStrings,
                                 std::function<void(FileTranscription)> completion) const {
  if (!analyzer && (!engine || !engine->serves(locale))) {
    completion({std::nullopt, std::string("no recognizer"), 0});
    return;
  }
  if (!engine || !files) {
    loop->post([completion] { completion({std::nullopt, std::string("no recognizer"), 0}); });
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  std::thread([engine = engine, files = files, loop = loop, trim = analyzer, path, locale, contextualStrings,
               completion = std::move(completion), started] {
    auto text = recognise(*engine, *files, path, locale, contextualStrings);
    FileTranscription outcome;
    if (text) {
      outcome.text = trim ? trimmed(text.value()) : text.value();
      outcome.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    } else {
      outcome.error = text.error().description;
    }
    loop->post([completion, outcome] { completion(outcome); });
  }).detach();
}

}  // namespace orlin
