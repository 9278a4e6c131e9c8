#include "meetings/segment_transcriber.h"

#include "host/io.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <algorithm>
#include <deque>
#include <mutex>

namespace orlin {

struct SegmentTranscriber::Shared {
  MainLoop* loop = nullptr;
  // Main thread only.
  std::function<void(const std::string&, double, double)> onFinal;
  std::function<void(const std::string&)> onVolatile;
  // Guarded by mutex.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::vector<int16_t>> input;
  bool ended = false;
  bool cancelled = false;
  std::function<void()> completion;
  // Read on the main thread to drop results that come after a cancel.
  std::atomic<bool> silenced{false};
  // Set under mutex when the worker has returned.
  bool workerDone = false;
};

namespace {

// At most this much queued audio is fed at once (5 s), so that a cancel is seen soon.
constexpr size_t kLongestFeedSamples = 80000;

std::string trimmed(const std::string& s) {
  const char* space = " \t\n\r\f\v";
  const size_t first = s.find_first_not_of(space);
  if (first == std::string::npos) return "";
  const size_t last = s.find_last_not_of(space);
  return s.substr(first, last - first + 1);
}

}  // namespace

SegmentTranscriber::SegmentTranscriber(platform::SpeechEngine& engine, MainLoop& loop, std::string locale,
                                       std::vector<std::string> contextualStrings, ServerText serverText)
    : shared_(std::make_shared<Shared>()) {
  shared_->loop = &loop;
  worker_ = std::thread([shared = shared_, &engine, locale = std::move(locale), cs = std::move(contextualStrings),
                         serverText = std::move(serverText)]() mutable {
    run(shared, engine, std::move(locale), std::move(cs), std::move(serverText));
    {
      std::lock_guard guard(shared->mutex);
      shared->workerDone = true;
    }
    shared->wake.notify_all();
  });
}

SegmentTranscriber::~SegmentTranscriber() {
  cancel();
  if (!worker_.joinable()) return;
  bool done;
  {
    std::unique_lock lock(shared_->mutex);
    done = shared_->wake.wait_for(lock, std::chrono::seconds(2), [this] { return shared_->workerDone; });
  }
  // An engine stuck in a call must not hold the main thread: the worker then owns what it uses.
  if (done) {
    worker_.join();
  } else {
    worker_.detach();
  }
}

void SegmentTranscriber::setOnFinal(std::function<void(const std::string&, double, double)> onFinal) {
  shared_->onFinal = std::move(onFinal);
}

void SegmentTranscriber::setOnVolatile(std::function<void(const std::string&)> onVolatile) {
  shared_->onVolatile = std::move(onVolatile);
}

void SegmentTranscriber::feed(std::span<const int16_t> samples) {
  {
    std::lock_guard guard(shared_->mutex);
    if (shared_->ended) return;
    shared_->input.emplace_back(samples.begin(), samples.end());
  }
  shared_->wake.notify_all();
}

void SegmentTranscriber::finish(std::function<void()> completion) {
  {
    std::lock_guard guard(shared_->mutex);
    if (shared_->ended) return;
    shared_->ended = true;
    shared_->completion = std::move(completion);
  }
  shared_->wake.notify_all();
}

void SegmentTranscriber::cancel() {
  {
    std::lock_guard guard(shared_->mutex);
    shared_->ended = true;
    shared_->cancelled = true;
    shared_->input.clear();
    shared_->completion = nullptr;
  }
  shared_->silenced = true;
  shared_->wake.notify_all();
}

void SegmentTranscriber::run(std::shared_ptr<Shared> shared, platform::SpeechEngine& engine, std::string locale,
                             std::vector<std::string> contextualStrings, ServerText serverText) {
  std::weak_ptr<Shared> weak = shared;
  std::string lastVolatile;
  // The audio not yet handed to the server, on the stream clock: recent[0] is stream sample
  // recentStart. Only kept when a server is asked.
  std::deque<int16_t> recent;
  int64_t recentStart = 0;
  constexpr double kRate = 16000.0;
  auto keep = [&](std::span<const int16_t> samples) {
    if (!serverText) return;
    recent.insert(recent.end(), samples.begin(), samples.end());
    const auto longest = static_cast<size_t>(kLongestKeptSec * kRate);
    if (recent.size() > longest) {
      const size_t drop = recent.size() - longest;
      recent.erase(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(drop));
      recentStart += static_cast<int64_t>(drop);
    }
  };
  // The server's text for the segment from s to e seconds, or none.
  auto served = [&](double s, double e) -> std::optional<std::string> {
    if (!serverText) return std::nullopt;
    const int64_t end = recentStart + static_cast<int64_t>(recent.size());
    const int64_t from = std::clamp<int64_t>(static_cast<int64_t>((s - kClipMarginSec) * kRate), recentStart, end);
    const int64_t to = std::clamp<int64_t>(static_cast<int64_t>((e + kClipMarginSec) * kRate), from, end);
    std::vector<int16_t> clip(recent.begin() + (from - recentStart), recent.begin() + (to - recentStart));
    // What lies before this segment's end is done with.
    const int64_t done = std::clamp<int64_t>(static_cast<int64_t>((e - kClipMarginSec) * kRate), recentStart, end);
    recent.erase(recent.begin(), recent.begin() + (done - recentStart));
    recentStart = done;
    if (clip.empty()) return std::nullopt;
    auto text = serverText(clip, locale, contextualStrings);
    if (text) *text = trimmed(*text);
    return text;
  };

  // Results go to the main loop in the order they were read; nothing after a cancel.
  auto deliver = [&](const std::vector<platform::SpeechResult>& results) {
    for (const auto& result : results) {
      std::string text = trimmed(result.text());
      if (result.isFinal) {
        lastVolatile.clear();
        const double s = std::isfinite(result.startSec) ? result.startSec : 0.0;
        const double e = std::isfinite(result.endSec) ? result.endSec : s;
        if (!text.empty()) {
          if (auto better = served(s, e)) text = std::move(*better);
        }
        shared->loop->post([weak, text, s, e] {
          auto sh = weak.lock();
          if (!sh || sh->silenced) return;
          if (!text.empty() && sh->onFinal) sh->onFinal(text, s, e);
          if (sh->onVolatile) sh->onVolatile("");
        });
      } else {
        if (text == lastVolatile) continue;
        lastVolatile = text;
        shared->loop->post([weak, text] {
          auto sh = weak.lock();
          if (!sh || sh->silenced) return;
          if (sh->onVolatile) sh->onVolatile(text);
        });
      }
    }
  };

  platform::SpeechStreamOptions options;
  options.locale = locale;
  if (contextualStrings.size() > kMaxContextualStrings) contextualStrings.resize(kMaxContextualStrings);
  options.contextualStrings = std::move(contextualStrings);
  options.volatileResults = true;
  std::unique_ptr<platform::SpeechStream> stream;
  std::string startError;
  {
    auto opened = engine.openStream(options);
    if (opened) {
      stream = std::move(opened.value());
    } else {
      startError = opened.error().description;
      IO::log("meeting analyzer start failed: " + startError);
    }
  }
  bool resultsEnded = false;
  std::vector<std::vector<int16_t>> queued;

  for (;;) {
    std::vector<int16_t> samples;
    bool haveSamples = false;
    std::function<void()> completion;
    {
      std::unique_lock lock(shared->mutex);
      shared->wake.wait(lock, [&] { return shared->cancelled || shared->ended || !shared->input.empty(); });
      if (shared->cancelled) return;
      if (!shared->input.empty()) {
        // All that queued while the engine was busy goes in at once (joined below, outside the
        // lock), so that a slow recognition hears it in one go instead of falling further behind
        // buffer by buffer.
        size_t taken = 0;
        while (!shared->input.empty() && taken < kLongestFeedSamples) {
          taken += shared->input.front().size();
          queued.push_back(std::move(shared->input.front()));
          shared->input.pop_front();
        }
        haveSamples = true;
      } else {
        completion = std::move(shared->completion);
      }
    }
    if (haveSamples) {
      samples = std::move(queued.front());
      for (size_t i = 1; i < queued.size(); ++i) samples.insert(samples.end(), queued[i].begin(), queued[i].end());
      queued.clear();
      if (!stream || resultsEnded) continue;
      keep(samples);
      auto results = stream->feed(samples);
      if (!results) {
        IO::log("meeting transcriber results ended: " + results.error().description);
        resultsEnded = true;
        continue;
      }
      deliver(results.value());
      continue;
    }
    // The input has ended and everything queued was fed.
    if (!stream) {
      IO::log("meeting finalize failed: " + startError);
    } else if (!resultsEnded) {
      auto results = stream->finish();
      if (results) {
        deliver(results.value());
      } else {
        IO::log("meeting finalize failed: " + results.error().description);
      }
    }
    stream.reset();
    if (completion) {
      shared->loop->post([weak, completion = std::move(completion)] {
        auto sh = weak.lock();
        if (!sh || sh->silenced) return;
        completion();
      });
    }
    return;
  }
}

}  // namespace orlin
