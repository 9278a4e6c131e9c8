// Runs one speech stream on its own recognition thread. Audio handed in by feed() waits in an
// unbounded queue, so the capture thread never waits for the engine; the engine's results come
// back through the callbacks, on the recognition thread. Opening the stream (which may load a
// model) happens on that thread too. Nothing ever waits for that thread: cancelling or dropping
// the worker tells it to drop its queue and stop, and it ends on its own as soon as the engine
// call in progress returns (it is a background task: waitForBackgroundTasks() waits for it).
// The engine must outlive the thread.
#pragma once

#include "platform/speech_engine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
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
  // Cancels without waiting; any thread, including the recognition thread in a callback.
  ~RecognitionWorker();
  RecognitionWorker(const RecognitionWorker&) = delete;
  RecognitionWorker& operator=(const RecognitionWorker&) = delete;

  // Any thread. Ignored after endAudio() or cancel().
  void feed(std::span<const int16_t> samples);
  // No more audio: the stream is finished once the queue is recognised, then onEnded runs.
  void endAudio();
  // Stops at once: queued audio is dropped and no callback runs any more. Waits only for a
  // callback in progress (callbacks never wait). Not from a callback.
  void cancel();

 private:
  struct State;
  static void run(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace orlin
