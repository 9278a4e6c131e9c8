#include "speech/recognition_worker.h"

#include "speech/background_task.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace orlin {

namespace {
// At most this much queued audio goes to the engine at once, so a cancel is seen soon.
constexpr size_t kLongestBatch = 16000;
}  // namespace

struct RecognitionWorker::State {
  platform::SpeechEngine& engine;
  platform::SpeechStreamOptions options;
  Callbacks callbacks;

  std::mutex mutex;  // the queue and the flags below
  std::condition_variable wake;
  std::deque<std::vector<int16_t>> queue;
  bool inputClosed = false;

  std::atomic<bool> cancelled{false};
  std::mutex callbackMutex;  // held while a callback runs, so cancel() can wait it out

  State(platform::SpeechEngine& e, platform::SpeechStreamOptions o, Callbacks c)
      : engine(e), options(std::move(o)), callbacks(std::move(c)) {}

  template <typename F>
  void call(F&& f) {
    std::lock_guard lock(callbackMutex);
    if (!cancelled) f();
  }

  // The next batch of queued audio (all of it, joined), or false once the input is closed and
  // drained, or on cancel.
  bool next(std::vector<int16_t>& batch) {
    std::unique_lock lock(mutex);
    wake.wait(lock, [&] { return !queue.empty() || inputClosed || cancelled; });
    if (cancelled) return false;
    if (queue.empty()) return false;
    batch = std::move(queue.front());
    queue.pop_front();
    while (!queue.empty() && batch.size() < kLongestBatch) {
      batch.insert(batch.end(), queue.front().begin(), queue.front().end());
      queue.pop_front();
    }
    return true;
  }
};

RecognitionWorker::RecognitionWorker(platform::SpeechEngine& engine, platform::SpeechStreamOptions options,
                                     Callbacks callbacks)
    : state_(std::make_shared<State>(engine, std::move(options), std::move(callbacks))) {
  runInBackground([state = state_] { run(state); });
}

RecognitionWorker::~RecognitionWorker() {
  // The callback mutex is not taken: this may run on the recognition thread, inside a callback
  // that let go of the worker's owner. A callback already running finishes on its own.
  {
    std::lock_guard lock(state_->mutex);
    state_->inputClosed = true;
    state_->queue.clear();
    state_->cancelled = true;
  }
  state_->wake.notify_all();
}

void RecognitionWorker::feed(std::span<const int16_t> samples) {
  if (samples.empty()) return;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->inputClosed || state_->cancelled) return;
    state_->queue.emplace_back(samples.begin(), samples.end());
  }
  state_->wake.notify_one();
}

void RecognitionWorker::endAudio() {
  {
    std::lock_guard lock(state_->mutex);
    state_->inputClosed = true;
  }
  state_->wake.notify_one();
}

void RecognitionWorker::cancel() {
  {
    std::lock_guard lock(state_->mutex);
    state_->inputClosed = true;
    state_->queue.clear();
  }
  {
    std::lock_guard lock(state_->callbackMutex);
    state_->cancelled = true;
  }
  state_->wake.notify_all();
}

void RecognitionWorker::run(const std::shared_ptr<State>& state) {
  std::vector<int16_t> batch;
  auto opened = state->engine.openStream(state->options);
  if (!opened) {
    state->call([&] {
      if (state->callbacks.onStartFailed) state->callbacks.onStartFailed(opened.error());
    });
    while (state->next(batch)) {
    }
  } else {
    std::unique_ptr<platform::SpeechStream> stream = std::move(opened.value());
    bool resultsFailed = false;
    while (state->next(batch)) {
      if (resultsFailed) continue;
      auto results = stream->feed(batch);
      if (!results) {
        resultsFailed = true;
        state->call([&] {
          if (state->callbacks.onResultsFailed) state->callbacks.onResultsFailed(results.error());
        });
      } else if (!results.value().empty()) {
        state->call([&] {
          if (state->callbacks.onResults) state->callbacks.onResults(results.value());
        });
      }
    }
    if (state->cancelled) return;
    if (!resultsFailed) {
      auto last = stream->finish();
      if (!last) {
        state->call([&] {
          if (state->callbacks.onFinalizeFailed) state->callbacks.onFinalizeFailed(last.error());
        });
      } else if (!last.value().empty()) {
        state->call([&] {
          if (state->callbacks.onResults) state->callbacks.onResults(last.value());
        });
      }
    }
  }
  // The stream (and its decoder) is released before the end is announced.
  state->call([&] {
    if (state->callbacks.onEnded) state->callbacks.onEnded();
  });
}

}  // namespace orlin
