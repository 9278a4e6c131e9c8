// The on-device speech engine: streams of 16 kHz mono signed 16-bit audio in, provisional
// (volatile) and final results out. Callers never see the engine's own types.
#pragma once

#include "platform/error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orlin::platform {

// A piece of result text (a word with its leading space, when it follows other text), with the
// engine's confidence (0 to 1) where it has one.
struct SpeechRun {
  std::string text;
  std::optional<double> confidence;
};

struct SpeechResult {
  std::vector<SpeechRun> runs;
  bool isFinal = false;
  // Seconds from the first sample fed to the stream. A final result's range covers its words.
  double startSec = 0;
  double endSec = 0;
  // The locale the text is in, where the stream chose among alternates; "" for the stream's own.
  std::string locale;

  std::string text() const {
    std::string out;
    for (const auto& r : runs) out += r.text;
    return out;
  }
};

struct SpeechStreamOptions {
  std::string locale;                          // BCP 47, e.g. "en-US"
  std::vector<std::string> contextualStrings;  // a bias towards these words and phrases
  bool volatileResults = true;                 // report provisional results
  // Other candidate languages: an engine that tells languages apart (chooses()) hears which
  // of them is spoken and names it in each result's `locale`.
  std::vector<std::string> alternateLocales;
};

// One recognition stream. Not thread-safe: one thread feeds it, in order. The texts of its
// final results, concatenated as delivered, read as the whole transcript.
class SpeechStream {
 public:
  virtual ~SpeechStream() = default;
  // Recognises the samples; returns the results they produced (provisional and final).
  virtual Result<std::vector<SpeechResult>> feed(std::span<const int16_t> samples) = 0;
  // Ends the input: returns the final results for all audio fed so far. Call it once.
  virtual Result<std::vector<SpeechResult>> finish() = 0;
};

// How far a model download of ensureAssets() has come.
struct AssetsProgress {
  std::string locale;  // as the caller of ensureAssets() named it
  std::string model;   // the model being downloaded, e.g. "openai/whisper-base"
  int64_t receivedBytes = 0;
  int64_t totalBytes = 0;
  bool done = false;  // the last report of the download
};

class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;
  // Whether the streaming engine is present with at least one installed model.
  virtual bool available() const = 0;
  // Languages the engine can serve, and those whose model is installed (BCP 47).
  virtual std::vector<std::string> supportedLocales() const = 0;
  virtual std::vector<std::string> installedLocales() const = 0;
  // Whether an installed model serves the locale (cheap; no model is loaded).
  virtual bool serves(const std::string& locale) const = 0;
  // Whether one stream can hear which of these locales is spoken (one model serving them all).
  virtual bool choosesAmong(const std::vector<std::string>& locales) const {
    (void)locales;
    return false;
  }
  // Opens a stream; fails when no installed model serves the locale. May take a while when a
  // model has to be loaded: call it off the main thread.
  virtual Result<std::unique_ptr<SpeechStream>> openStream(const SpeechStreamOptions& options) = 0;
  // "unsupported", "installed" or "error: " + a description. An engine that downloads its
  // models does so here, blocking: call it off the main thread.
  virtual std::string ensureAssets(const std::string& locale) = 0;
  // Where an engine that downloads reports its progress, from the downloading thread: a few
  // times a second at most, and once at the end. Set before the first ensureAssets().
  virtual void setAssetsProgressHandler(std::function<void(const AssetsProgress&)> handler) { (void)handler; }
  // The engine's name on the wire ("pocketsphinx", "whisper"); empty when it has none.
  virtual std::string engineName() const { return ""; }
  // The name of the model the engine uses ("openai/whisper-base"); empty when it names none.
  virtual std::string modelName() const { return ""; }
  // Gets the locale's model ready so that the next openStream() starts at once. Blocks while
  // it loads: call it off the main thread. Does nothing where nothing needs loading.
  virtual void prepare(const std::string& locale) { (void)locale; }
};

}  // namespace orlin::platform
