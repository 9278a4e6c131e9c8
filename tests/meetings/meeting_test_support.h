// A meetings controller on fakes, in virtual time, with the host channel captured.
#pragma once

#include "meetings/meetings.h"
#include "tests/meetings/meeting_fakes.h"
#include "tests/support/captured_output.h"

#include <chrono>
#include <thread>

namespace orlin::testing {

// An audio file in memory (interleaved float samples).
class MemoryAudioFile final : public platform::AudioFileReader {
 public:
  // channels must not be zero, as lengthFrames divides by it.
  MemoryAudioFile(std::vector<float> samples, double rate, int channels)
      : samples_(std::move(samples)), format_{rate, channels} {}
  platform::AudioFormat format() const override { return format_; }
  int64_t lengthFrames() const override { return static_cast<int64_t>(samples_.size()) / format_.channels; }
  int64_t position() const override { return pos_; }
  // Gives fewer frames than asked near the end, and zero with an empty buffer once everything is
  // read. pos_ counts frames, not samples.
  Result<size_t> read(std::vector<float>& out, size_t frames) override {
    const size_t left = static_cast<size_t>(lengthFrames() - pos_);
    const size_t n = std::min(frames, left);
    // Frames become sample offsets by the channel count: 50 stereo frames from position 100 are
    // samples 200 to 299.
    out.assign(samples_.begin() + pos_ * format_.channels, samples_.begin() + (pos_ + static_cast<int64_t>(n)) * format_.channels);
    pos_ += static_cast<int64_t>(n);
    return n;
  }

 private:
  std::vector<float> samples_;
  platform::AudioFormat format_;
  int64_t pos_ = 0;
};

class MemoryAudioFiles final : public platform::AudioFiles {
 public:
  std::map<std::string, std::pair<std::vector<float>, double>> files;  // path -> (mono samples, rate)
  // Each open copies the samples into a reader of its own that starts at frame 0, so a path can be
  // opened repeatedly. A path not in the map fails with code 2.
  Result<std::unique_ptr<platform::AudioFileReader>> open(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return PlatformError{"file", 2, "No such file or directory"};
    return std::unique_ptr<platform::AudioFileReader>(
        std::make_unique<MemoryAudioFile>(it->second.first, it->second.second, 1));
  }
  // Fills the file with one constant value: 0.5 s at 16000 gives 8000 samples. Adding a path again
  // replaces its audio.
  void add(const std::string& path, double secondsLong, double rate = 16000, float value = 0.1f) {
    files[path] = {std::vector<float>(static_cast<size_t>(secondsLong * rate), value), rate};
  }
};

struct MeetingHarness {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  MainLoop loop{clock};
  CapturedOutput out;
  FakeAudioEngine engine;
  FakeSystemAudio system;
  FakeSpeechEngine speech;
  MemoryAudioFiles files;
  std::vector<std::string> cues;
  std::unique_ptr<Meetings> meetings;
  static constexpr int kOwnPid = 1000;
  static constexpr int kParentPid = 999;

  // `audioInBackground`: the audio system is asked on threads of its own, as in the helper.
  explicit MeetingHarness(bool audioInBackground = false) {
    MeetingServices s;
    s.audioQueriesInBackground = audioInBackground;
    s.loop = &loop;
    s.audioEngine = &engine;
    s.audioFiles = &files;
    s.systemAudio = &system;
    s.speechEngine = &speech;
    // No preference, "auto" and "default" all resolve to no particular device. Any other string
    // becomes device 7 with that string as its uid, so "gone-mic" is named "Mic gone-mic".
    s.resolveMic = [](const std::optional<std::string>& p) -> std::optional<InputDevice> {
      if (p && *p != "auto" && *p != "default") return InputDevice{7, *p, "Mic " + *p, "usb", false};
      return std::nullopt;
    };
    // Read through `this` at each call, so a test can change hasInputs after construction.
    s.hasInputDevices = [this] { return hasInputs; };
    s.locale = [] { return std::string("en-GB"); };
    s.micPreference = [] { return std::optional<std::string>("auto"); };
    s.playCue = [this](const std::string& c) { cues.push_back(c); };
    s.ownPid = kOwnPid;
    s.parentPid = kParentPid;
    meetings = std::make_unique<Meetings>(std::move(s));
  }
  // The controller goes first, while the loop and the fakes it points to still exist. The loop is
  // then drained so that work left in the queue runs before those members are destroyed.
  ~MeetingHarness() {
    meetings.reset();
    loop.runUntilIdle();
  }

  bool hasInputs = true;

  void send(Json m) {
    meetings->handle(m);
    loop.runUntilIdle();
  }
  // Overwrites any rid in the message and returns the latest reply with that rid, or a null Json
  // if none has come. Use a new rid for each request whose replies must be told apart.
  Json request(Json m, int rid = 1) {
    m["rid"] = rid;
    send(m);
    auto r = out.replies(rid);
    return r.empty() ? Json() : r.back();
  }
  // Runs posted work (from worker threads too) until `done` or a generous real-time bound.
  bool pumpUntil(const std::function<bool()>& done, double realSeconds = 10) {
    // Measured on the real clock because worker threads do not follow virtual time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (std::chrono::steady_clock::now() < until) {
      loop.runUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Work posted during the last sleep still counts before the final verdict.
    loop.runUntilIdle();
    return done();
  }
  std::vector<Json> events(const std::string& name) { return out.events(name); }
  bool stopped() { return !out.events("meetingStopped").empty(); }
  // Returns the newest stop event, or a null Json when the wait runs out.
  Json waitStopped(double realSeconds = 10) {
    pumpUntil([this] { return stopped(); }, realSeconds);
    auto e = out.events("meetingStopped");
    return e.empty() ? Json() : e.back();
  }
  // A buffer from the microphone as the capture thread would deliver it.
  void micBuffer(size_t frames48k, int16_t value = 3000) {
    // Mono at 48 kHz, so 4800 frames are 0.1 s.
    OwnedBuffer b(std::vector<int16_t>(frames48k, value), 48000, 1);
    engine.deliver(b.buffer);
  }
};

}  // namespace orlin::testing
