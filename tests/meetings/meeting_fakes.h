// In-memory fakes of the audio engine, the system audio and the speech engine for the meeting
// logic tests.
#pragma once

#include "platform/audio_engine.h"
#include "platform/speech_engine.h"
#include "platform/system_audio.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace orlin::testing {

// A buffer of 16-bit samples in a given format, kept alive with its data.
struct OwnedBuffer {
  // The buffer points into this vector, so the samples must not be resized once the object is
  // built.
  std::vector<int16_t> samples;
  platform::AudioBuffer buffer;
  OwnedBuffer(std::vector<int16_t> s, double rate = 16000, int channels = 1) : samples(std::move(s)) {
    buffer.format = {rate, channels};
    buffer.type = platform::SampleType::Int16;
    buffer.data = samples.data();
    // Frames count samples per channel: 320 samples in two channels are 160 frames. The channel
    // count must not be zero.
    buffer.frames = samples.size() / static_cast<size_t>(channels);
  }
  // A copy's buffer would still point at the first object's samples. Deleting the copy also leaves
  // no implicit move, so the object has to stay where it was made.
  OwnedBuffer(const OwnedBuffer&) = delete;
};

// Shares one flag with the engine that made it. Stopping or destroying the stream clears the flag,
// after which the engine's deliver drops its buffers. Stopping twice does no harm.
class FakeCaptureStream final : public platform::CaptureStream {
 public:
  explicit FakeCaptureStream(std::shared_ptr<std::atomic<bool>> running) : running_(std::move(running)) {}
  ~FakeCaptureStream() override { stop(); }
  void stop() override { *running_ = false; }

 private:
  std::shared_ptr<std::atomic<bool>> running_;
};

class FakeAudioEngine final : public platform::AudioEngine {
 public:
  platform::AudioFormat format{48000, 1};
  bool formatFails = false;
  // Only the presence of a uid counts, so an entry whose value is false fails as well.
  std::map<std::string, bool> unknownDevices;  // uids that fail
  std::optional<PlatformError> startError;
  platform::CaptureRequest request;
  // Shared ownership lets a stream outlive the engine and still clear a valid flag. All streams of
  // one engine use the same flag, so ending an earlier one also silences a later one.
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
  int starts = 0;

  Result<platform::AudioFormat> inputFormat(const std::string& uid) override {
    if (formatFails || unknownDevices.count(uid)) return PlatformError{"test", 1, "no such device"};
    return format;
  }
  Result<std::unique_ptr<platform::CaptureStream>> startCapture(platform::CaptureRequest r) override {
    // Counted before the error check, so failed attempts are included. A failed start leaves the
    // earlier request and flag as they were.
    ++starts;
    if (startError) return *startError;
    request = std::move(r);
    *running = true;
    return std::unique_ptr<platform::CaptureStream>(std::make_unique<FakeCaptureStream>(running));
  }

  // Delivers a buffer as the capture thread would (here on the calling thread).
  void deliver(const platform::AudioBuffer& b) {
    // Runs the callback before returning, so a test can check its effects straight after the call.
    if (*running && request.onBuffer) request.onBuffer(b);
  }
};

// Keeps the callbacks given to start so that a test can call them directly to play audio or report
// a failure. They are empty before a successful start and after stop, and calling an empty
// std::function throws.
class FakeTap final : public platform::SystemAudioTap {
 public:
  std::optional<PlatformError> error;
  std::function<void(const platform::AudioBuffer&)> onBuffer;
  std::function<void(const PlatformError&)> onFailure;
  int stops = 0;
  std::optional<PlatformError> start(std::function<void(const platform::AudioBuffer&)> cb,
                                     std::function<void(const PlatformError&)> failed) override {
    if (error) return error;
    onBuffer = std::move(cb);
    onFailure = std::move(failed);
    return std::nullopt;
  }
  void stop() override {
    ++stops;
    onBuffer = nullptr;
    onFailure = nullptr;
  }
};

class FakeSystemAudio final : public platform::SystemAudio {
 public:
  bool supported = true;
  std::optional<PlatformError> tapError;
  // Not owned: it points at the newest tap and is valid only while whoever called makeTap keeps
  // that tap.
  FakeTap* lastTap = nullptr;
  std::optional<std::vector<platform::AudioProcessUser>> clients = std::vector<platform::AudioProcessUser>{};
  bool anyRunning = true;
  std::atomic<int> clientQueries{0};  // questions may come from several threads

  bool tapSupported() const override { return supported; }
  std::unique_ptr<platform::SystemAudioTap> makeTap() override {
    auto tap = std::make_unique<FakeTap>();
    // The error is copied when the tap is made, so tapError must be set before makeTap. Later
    // changes reach only later taps.
    tap->error = tapError;
    lastTap = tap.get();
    return tap;
  }
  // Runs in each question, before it is answered (a server that is slow or stalls).
  std::function<void()> onQuery;
  std::optional<std::vector<platform::AudioProcessUser>> recordingClients() override {
    ++clientQueries;
    // The hook runs after the count and before clients is read, so it can block the caller or
    // change the answer. Only the counter is atomic, so a test must not change clients while
    // another thread asks.
    if (onQuery) onQuery();
    return clients;
  }
  bool anyInputRunning() override { return anyRunning; }
};

// A speech engine whose streams answer from a script. Thread-safe for one worker per stream.
class FakeSpeechEngine final : public platform::SpeechEngine {
 public:
  // Streams read the script through the engine without a lock, so set it before they run. A
  // callback left empty yields an empty list of results.
  struct Script {
    // Results for the n-th feed (0-based) of a stream, given the samples fed so far.
    std::function<std::vector<platform::SpeechResult>(size_t feedIndex, size_t samplesSoFar)> onFeed;
    std::function<Result<std::vector<platform::SpeechResult>>(size_t samplesSoFar)> onFinish;
    std::optional<PlatformError> feedError;
  };
  bool isAvailable = true;
  std::optional<PlatformError> openError;
  Script script;

  // Guards only the list of opened streams. The two counters are atomic and can be read while
  // workers run.
  std::mutex mutex;
  std::vector<platform::SpeechStreamOptions> opened;
  std::atomic<size_t> totalFed{0};
  std::atomic<int> finishes{0};

  bool available() const override { return isAvailable; }
  std::vector<std::string> supportedLocales() const override { return {"en-US"}; }
  std::vector<std::string> installedLocales() const override { return {"en-US"}; }
  std::string ensureAssets(const std::string&) override { return "installed"; }
  bool serves(const std::string&) const override { return true; }

  Result<std::unique_ptr<platform::SpeechStream>> openStream(const platform::SpeechStreamOptions& options) override {
    {
      std::lock_guard guard(mutex);
      // Recorded before the error check, so refused attempts are listed too.
      opened.push_back(options);
    }
    if (openError) return *openError;
    // The stream keeps a reference to this engine, so the engine must outlive it.
    return std::unique_ptr<platform::SpeechStream>(std::make_unique<Stream>(*this));
  }

 private:
  class Stream final : public platform::SpeechStream {
   public:
    explicit Stream(FakeSpeechEngine& e) : engine_(e) {}
    Result<std::vector<platform::SpeechResult>> feed(std::span<const int16_t> samples) override {
      // A scripted error comes before the counting, so refused samples show in neither total.
      if (engine_.script.feedError) return *engine_.script.feedError;
      fed_ += samples.size();
      engine_.totalFed += samples.size();
      if (!engine_.script.onFeed) return std::vector<platform::SpeechResult>{};
      // The sample count already includes this feed: two feeds of 160 samples call the script with
      // (0, 160) and then (1, 320).
      return engine_.script.onFeed(feeds_++, fed_);
    }
    Result<std::vector<platform::SpeechResult>> finish() override {
      ++engine_.finishes;
      if (!engine_.script.onFinish) return std::vector<platform::SpeechResult>{};
      return engine_.script.onFinish(fed_);
    }

   private:
    FakeSpeechEngine& engine_;
    size_t fed_ = 0;
    size_t feeds_ = 0;
  };
};

// Builds a result whose whole text is a single run, with the run's optional second part absent.
inline platform::SpeechResult speech(const std::string& text, bool final, double start = 0, double end = 0) {
  platform::SpeechResult r;
  r.runs.push_back({text, std::nullopt});
  r.isFinal = final;
  r.startSec = start;
  r.endSec = end;
  return r;
}

}  // namespace orlin::testing
