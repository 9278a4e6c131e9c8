// In-memory fakes of the audio platform families: devices, capture, files, sound cues, and a
// live transcriber that records what it is fed.
#pragma once

#include "platform/audio_devices.h"
#include "platform/audio_engine.h"
#include "platform/sound_player.h"
#include "speech/live_transcriber.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orlin::testing {

// Plain public fields stand for the state of the sound system: a test sets them, and the overrides
// report them. Changing a field tells nobody; observers run when the test calls notifyChange().
class FakeAudioDevices final : public platform::AudioDevices {
 public:
  std::vector<platform::AudioSourceFacts> sourceList;
  uint32_t defaultSource = 0;
  uint32_t defaultSink = 1;
  std::optional<bool> sinkMuted = false;  // none: no mute control
  int setMuteCalls = 0;

  // A USB microphone "mic-usb" (id 1) and a built-in "mic-internal" (id 2); the USB one is default.
  static FakeAudioDevices twoMicrophones() {
    FakeAudioDevices d;
    d.sourceList = {{1, "mic-usb", "USB Microphone", "usb", "", false, 1},
                    {2, "mic-internal", "Built-in Microphone", "pci", "internal", false, 2}};
    d.defaultSource = 1;
    return d;
  }

  std::vector<platform::AudioSourceFacts> sources() override { return sourceList; }
  uint32_t defaultSourceId() override { return defaultSource; }
  uint32_t defaultSinkId() override { return defaultSink; }
  std::optional<bool> defaultSinkMuted() override { return sinkMuted; }
  bool setDefaultSinkMuted(bool muted) override {
    // Counts attempts, including those refused because there is no mute control.
    ++setMuteCalls;
    if (!sinkMuted) return false;
    sinkMuted = muted;
    return true;
  }
  int addChangeObserver(std::function<void()> observer) override {
    // Tokens count up from 1 and are not reused after a removal, so an old token cannot remove a
    // newer observer.
    observers[next] = std::move(observer);
    return next++;
  }
  void removeChangeObserver(int token) override { observers.erase(token); }
  void notifyChange() {
    // A copy is walked, so an observer may add or remove observers while it runs. One removed
    // during the round is still called in it.
    auto copy = observers;
    for (auto& [t, o] : copy) o();
  }
  // Leaves defaultSource as it is and notifies nobody, so a test can set the new default before it
  // calls notifyChange().
  void removeSource(const std::string& name) {
    std::erase_if(sourceList, [&](const auto& s) { return s.name == name; });
  }

  std::map<int, std::function<void()>> observers;
  int next = 1;
};

// Stands in for the microphone: startCapture() keeps the request, and deliver() calls its callback
// directly on the test's thread, so a buffer has been handled when deliver() returns.
class FakeAudioEngine final : public platform::AudioEngine {
 public:
  platform::AudioFormat format{48000, 2};
  std::optional<PlatformError> formatError;
  std::map<std::string, PlatformError> formatErrorFor;  // by device uid
  std::optional<PlatformError> startError;
  std::vector<std::string> startedUids;
  platform::CaptureRequest current;
  bool running = false;

  Result<platform::AudioFormat> inputFormat(const std::string& uid) override {
    // The general error goes first, then the one for this device, then the common format.
    if (formatError) return *formatError;
    if (auto it = formatErrorFor.find(uid); it != formatErrorFor.end()) return it->second;
    return format;
  }
  Result<std::unique_ptr<platform::CaptureStream>> startCapture(platform::CaptureRequest request) override {
    // A refused start leaves startedUids, current and running untouched, so startedUids lists
    // successful starts.
    if (startError) return *startError;
    startedUids.push_back(request.deviceUid);
    current = std::move(request);
    running = true;
    return std::unique_ptr<platform::CaptureStream>(std::make_unique<Stream>(this));
  }

  // Delivers one float buffer of `frames` frames, every sample equal to `value`.
  void deliver(float value, size_t frames = 512) {
    if (!running || !current.onBuffer) return;
    // Samples are interleaved: 512 frames of 2 channels make 1024 floats. They live until the
    // callback returns, so a receiver that needs them later must copy them.
    std::vector<float> data(frames * static_cast<size_t>(format.channels), value);
    platform::AudioBuffer buffer{format, platform::SampleType::Float32, data.data(), frames};
    current.onBuffer(buffer);
  }

 private:
  struct Stream final : platform::CaptureStream {
    explicit Stream(FakeAudioEngine* e) : engine(e) {}
    ~Stream() override { stop(); }
    void stop() override {
      // Clearing the pointer makes a second stop do nothing, so destroying a stream already
      // stopped does not end a capture started since. A stream not yet stopped needs the engine
      // alive.
      if (engine) engine->running = false;
      engine = nullptr;
    }
    FakeAudioEngine* engine;
  };
};

// Serves sound files from a map by exact path. A reader refers to the map's entry without copying
// it, so the entry must stay while the reader is in use; adding other files does not disturb it.
class FakeAudioFiles final : public platform::AudioFiles {
 public:
  struct File {
    platform::AudioFormat format;
    std::vector<float> interleaved;
  };
  std::map<std::string, File> files;

  Result<std::unique_ptr<platform::AudioFileReader>> open(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return PlatformError{"file", 2, "The file \"" + path + "\" could not be opened."};
    return std::unique_ptr<platform::AudioFileReader>(std::make_unique<Reader>(it->second));
  }

 private:
  struct Reader final : platform::AudioFileReader {
    explicit Reader(const File& f) : file(f) {}
    platform::AudioFormat format() const override { return file.format; }
    int64_t lengthFrames() const override {
      // Frames, not samples: 1000 floats in 2 channels are 500 frames.
      return static_cast<int64_t>(file.interleaved.size()) / file.format.channels;
    }
    int64_t position() const override { return pos; }
    Result<size_t> read(std::vector<float>& out, size_t frames) override {
      // The last read is cut to what is left: at frame 400 of 500, asking for 512 gives 100
      // frames, floats 800 to 999 in stereo. The next read returns 0 and empties `out`.
      const size_t n = std::min<size_t>(frames, static_cast<size_t>(lengthFrames() - pos));
      const size_t c = static_cast<size_t>(file.format.channels);
      out.assign(file.interleaved.begin() + pos * c, file.interleaved.begin() + (pos + n) * c);
      pos += static_cast<int64_t>(n);
      return n;
    }
    const File& file;
    int64_t pos = 0;
  };
};

// Loads just the paths listed in `playable`, null for others, and records plays and stops. Its
// sounds point back to it, so it has to outlive them.
class FakeSoundPlayer final : public platform::SoundPlayer {
 public:
  std::vector<std::string> playable;  // paths that load
  // (path, volume) of every play, in order.
  std::vector<std::pair<std::string, float>> played;
  int stops = 0;

  std::unique_ptr<platform::Sound> load(const std::string& path) override {
    for (const auto& p : playable)
      if (p == path) return std::make_unique<FakeSound>(this, path);
    return nullptr;
  }
  std::vector<std::string> playedPaths() const {
    std::vector<std::string> out;
    for (auto& [p, v] : played) out.push_back(p);
    return out;
  }

 private:
  struct FakeSound final : platform::Sound {
    FakeSound(FakeSoundPlayer* p, std::string path) : player(p), path(std::move(path)) {}
    void playFromStart(float volume) override {
      // Each play counts a stop as well: two plays and one explicit stop leave `stops` at 3.
      stop();
      player->played.emplace_back(path, volume);
    }
    void stop() override { ++player->stops; }
    FakeSoundPlayer* player;
    std::string path;
  };
};

// Counts samples without keeping them and holds the completion until the test calls deliver().
// cancel() just sets its flag and leaves a pending completion in place.
class FakeTranscriber final : public LiveTranscriber {
 public:
  size_t samplesFed = 0;
  bool cancelled = false;
  Completion pending;
  void feed(std::span<const int16_t> samples) override { samplesFed += samples.size(); }
  void finish(Completion completion) override { pending = std::move(completion); }
  void cancel() override { cancelled = true; }
  // Delivers the final text (as the engine would, later, on the main thread).
  void deliver(const std::string& text) {
    // Taken out and cleared before the call, so the completion may itself call finish() and its
    // new completion is kept. A second deliver() without a new finish() does nothing.
    auto c = std::move(pending);
    pending = nullptr;
    if (c) c(text);
  }
};

}  // namespace orlin::testing
