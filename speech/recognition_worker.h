// Runs one speech stream on its own recognition thread. Audio handed in by feed() waits in an
// unbounded queue, so the capture thread never waits for the engine; the engine's results come
// back through the callbacks, on the recognition thread. Opening the stream (which may load a
// model) happens on that thread too.
#pragma once

#include "platform/speech_engine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace orlin {

class RecognitionWorker {
 public:
  // Every callback runs on the recognition thread; none runs once cancel() has returned.
  struct Callbacks {
    std::function<void(const PlatformError&)> onStartFailed;     // the stream could not be opened
    std::function<void(const std::vector<platform::SpeechResult>&)> onResults;
    std::function<void(const PlatformError&)> onResultsFailed;   // no results come after this
    std::function<void(const PlatformError&)> onFinalizeFailed;  // finishing the stream failed
    std::function<void()> onEnded;  // after endAudio(): every result has been delivered
  };

  RecognitionWorker(platform::SpeechEngine& engine, platform::SpeechStreamOptions options, Callbacks callbacks);
  // Cancels and waits for the thread (unless called on that thread, which then ends by itself).
  ~RecognitionWorker();
  RecognitionWorker(const RecognitionWorker&) = delete;
  RecognitionWorker& operator=(const RecognitionWorker&) = delete;

  // Any thread. Ignored after endAudio() or cancel().
  void feed(std::span<const int16_t> samples);
  // No more audio: the stream is finished once the queue is recognised, then onEnded runs.
  void endAudio();
  // Stops at once: queued audio is dropped and no callback runs any more.
  void cancel();

 private:
  struct State;
  static void run(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace orlin
