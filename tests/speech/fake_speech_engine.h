// A scripted speech engine: each stream answers with results planned by the number of samples
// fed so far, can fail where the test says, and can hold feed() or finish() until released.
#pragma once

#include "platform/speech_engine.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orlin::testing {

// One run with no confidence; the false marks the result as still open to change, where the
// finalResult() helpers pass true.
inline platform::SpeechResult provisional(const std::string& text) { return {{{text, std::nullopt}}, false, 0, 0}; }
inline platform::SpeechResult finalResult(std::vector<platform::SpeechRun> runs) { return {std::move(runs), true, 0, 0}; }
// Shorthand for a final result of a single run; without a second argument the run carries no
// confidence, the same as in provisional().
inline platform::SpeechResult finalResult(const std::string& text, std::optional<double> confidence = std::nullopt) {
  return {{{text, confidence}}, true, 0, 0};
}

// What one locale's streams do. Shared between the test and the recognition thread.
class StreamScript {
 public:
  // Results given once `samples` samples in total have been fed.
  void at(size_t samples, std::vector<platform::SpeechResult> results) {
    std::lock_guard lock(mutex_);
    // Steps are kept in the order they were added and feed() looks only at the front one, so add
    // them by rising sample count. After at(3200, ...) a step at 1600 would wait behind it until
    // 3200 samples are in.
    planned_.push_back({samples, std::move(results)});
  }
  void failFeedAt(size_t samples, PlatformError error) {
    std::lock_guard lock(mutex_);
    // A later call replaces the earlier failure. feed() does not clear it, so once the count is
    // reached the calls after it fail as well.
    feedFailure_ = std::make_pair(samples, std::move(error));
  }
  void onFinish(Result<std::vector<platform::SpeechResult>> outcome) {
    std::lock_guard lock(mutex_);
    finish_ = std::move(outcome);
  }
  void holdFeed(bool hold) { setHold(holdFeed_, hold); }
  void holdFinish(bool hold) { setHold(holdFinish_, hold); }

  size_t samplesFed() {
    std::lock_guard lock(mutex_);
    return fed_;
  }
  bool finishCalled() {
    std::lock_guard lock(mutex_);
    return finishCalled_;
  }
  bool finishReturned() {
    std::lock_guard lock(mutex_);
    return finishReturned_;
  }

  // Counts the samples first, then decides between the failure and the planned results, so the
  // call that reaches a step's count already returns that step's results.
  Result<std::vector<platform::SpeechResult>> feed(std::span<const int16_t> samples) {
    std::unique_lock lock(mutex_);
    // The wait gives up mutex_ while it sleeps, so the test can still plan results, read the
    // counters or lift the hold.
    changed_.wait(lock, [&] { return !holdFeed_; });
    fed_ += samples.size();
    // The failure goes before any results that are due; those stay in planned_.
    if (feedFailure_ && fed_ >= feedFailure_->first) return feedFailure_->second;
    std::vector<platform::SpeechResult> out;
    // One large call can pass several steps. With steps at 1600 and 3200, feeding 3200 samples at
    // once returns both in order, while two calls of 1600 return one each.
    while (!planned_.empty() && planned_.front().first <= fed_) {
      auto& r = planned_.front().second;
      out.insert(out.end(), r.begin(), r.end());
      planned_.erase(planned_.begin());
    }
    return out;
  }
  Result<std::vector<platform::SpeechResult>> finish() {
    std::unique_lock lock(mutex_);
    // Set and announced before the hold is looked at, so waitForFinishCall() can return while
    // finish() is still held.
    finishCalled_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holdFinish_; });
    finishReturned_ = true;
    return finish_;
  }
  // Blocks without a time limit until some stream of this locale calls finish(); returns at once
  // if that has already happened.
  void waitForFinishCall() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finishCalled_; });
  }

 private:
  void setHold(bool& flag, bool hold) {
    {
      // The flag changes under the mutex so that a waiter cannot miss it between testing its
      // condition and going to sleep.
      std::lock_guard lock(mutex_);
      flag = hold;
    }
    // One condition variable serves the feed hold, the finish hold and waitForFinishCall(), so all
    // waiters are woken and each tests its own condition.
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<size_t, std::vector<platform::SpeechResult>>> planned_;
  std::optional<std::pair<size_t, PlatformError>> feedFailure_;
  // Unless onFinish() says otherwise, finish() succeeds with no further results.
  Result<std::vector<platform::SpeechResult>> finish_ = std::vector<platform::SpeechResult>{};
  bool holdFeed_ = false, holdFinish_ = false, finishCalled_ = false, finishReturned_ = false;
  // Runs on over all streams of the locale: a second stream starts from the first one's total, not
  // from 0.
  size_t fed_ = 0;
};

class FakeSpeechEngine final : public platform::SpeechEngine {
 public:
  bool isAvailable = true;
  std::vector<std::string> supported = {"de-DE", "en-US"};
  std::vector<std::string> installed = {"en-US"};
  std::map<std::string, PlatformError> openFailures;  // by locale
  std::map<std::string, std::string> assetStatus;     // by locale; "unsupported" otherwise
  std::vector<platform::AssetsProgress> assetsProgress;  // reported by every ensureAssets()
  std::string name, model;                            // engineName(), modelName()
  std::function<void(const std::string& locale)> onPrepare;

  std::shared_ptr<StreamScript> script(const std::string& locale) {
    std::lock_guard lock(mutex_);
    // Made on first request, by the test or by openStream(), whichever comes first, so the test
    // can plan a locale's results before its stream exists.
    auto& s = scripts_[locale];
    if (!s) s = std::make_shared<StreamScript>();
    return s;
  }
  std::vector<platform::SpeechStreamOptions> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

  bool available() const override { return isAvailable; }
  std::vector<std::string> supportedLocales() const override { return supported; }
  std::vector<std::string> installedLocales() const override { return installed; }
  bool serves(const std::string& locale) const override {
    return std::find(installed.begin(), installed.end(), locale) != installed.end();
  }
  Result<std::unique_ptr<platform::SpeechStream>> openStream(const platform::SpeechStreamOptions& options) override {
    {
      std::lock_guard lock(mutex_);
      // Recorded before the failure is looked up, so opened() also lists the attempts that failed.
      opened_.push_back(options);
      if (auto it = openFailures.find(options.locale); it != openFailures.end()) return it->second;
    }
    // Outside the block above because script() locks the same mutex, which is not recursive;
    // calling it with the lock held would deadlock.
    return std::unique_ptr<platform::SpeechStream>(std::make_unique<Stream>(script(options.locale)));
  }
  std::string ensureAssets(const std::string& locale) override {
    // The reports arrive on the caller's thread, before the status is returned.
    for (const auto& p : assetsProgress)
      if (progressHandler_) progressHandler_(p);
    auto it = assetStatus.find(locale);
    return it == assetStatus.end() ? "unsupported" : it->second;
  }
  void prepare(const std::string& locale) override {
    if (onPrepare) onPrepare(locale);
  }
  void setAssetsProgressHandler(std::function<void(const platform::AssetsProgress&)> handler) override {
    progressHandler_ = std::move(handler);
  }
  std::string engineName() const override { return name; }
  std::string modelName() const override { return model; }

 private:
  std::function<void(const platform::AssetsProgress&)> progressHandler_;
  struct Stream final : platform::SpeechStream {
    // Shares ownership of the script, so a stream can still feed and finish after the engine is
    // gone.
    explicit Stream(std::shared_ptr<StreamScript> s) : script(std::move(s)) {}
    Result<std::vector<platform::SpeechResult>> feed(std::span<const int16_t> samples) override {
      return script->feed(samples);
    }
    Result<std::vector<platform::SpeechResult>> finish() override { return script->finish(); }
    std::shared_ptr<StreamScript> script;
  };
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<StreamScript>> scripts_;
  std::vector<platform::SpeechStreamOptions> opened_;
};

}  // namespace orlin::testing
