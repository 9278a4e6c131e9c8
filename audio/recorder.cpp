/*
 * Runs a recording from start to result. Capture buffers go through the sample sink, which
 * measures and converts them, and the converted audio goes on to the live transcriber. Levels and
 * device checks raised during capture are posted to the main loop. stop() gathers the result from
 * the sink and, if there is a transcriber, waits for its final text; cancel() drops both. Each
 * start replaces the sink, so the engine must be stopped before sink_ is touched.
 */
#include "audio/recorder.h"

#include "audio/wav.h"

#include <chrono>

namespace orlin {

namespace {

constexpr const char* kDomain = "orlin";
constexpr double kLevelInterval = 0.033;

int64_t millisSince(TimePoint then, TimePoint now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count();
}

}  // namespace

Recorder::Recorder(MainLoop& loop, platform::AudioEngine* engine, platform::AudioFiles* files)
    : loop_(loop), engine_(engine), files_(files), startedAt_(loop.now()) {}

Recorder::~Recorder() {
  *alive_ = false;
  stopEngine();
  if (live_.transcriber) live_.transcriber->cancel();
}

void Recorder::setTranscribers(TranscriberFactory factory, std::string engineName) {
  factory_ = std::move(factory);
  appleEngineName_ = std::move(engineName);
}

std::string Recorder::engineNameFor(const RecorderConfig& config) const {
  return config.engine == "apple" ? appleEngineName_ : "none";
}

// Without a factory the result holds no transcriber. The partial text callback checks both the
// token and its value, so it does nothing once the recorder is being destroyed.
LiveTranscription Recorder::chooseTranscriber(const RecorderConfig& config) {
  LiveTranscription live;
  if (factory_) live = factory_(config);
  if (live.transcriber) {
    live.transcriber->onPartial = [this, alive = std::weak_ptr(alive_)](const std::string& text) {
      auto token = alive.lock();
      if (token && *token && onPartial) onPartial(text);
    };
  }
  return live;
}

std::optional<PlatformError> Recorder::start(const RecorderConfig& config) {
  stopEngine();
  config_ = config;
  sink_ = std::make_unique<SampleSink>();
  startedAt_ = loop_.now();
  deviceName_.clear();
  deviceTransport_.clear();
  deviceUID_.clear();

  // Stays empty when the chosen device gives no format; the engine is then asked with an empty uid
  // instead of the start failing here.
  std::string captureUid;
  if (auto device = Devices::resolve(config.deviceUID); device && engine_) {
    auto format = engine_->inputFormat(device->uid);
    if (!format) {
      if (log) log("could not select input device " + device->name + ": " + std::to_string(format.error().code));
    } else {
      captureUid = device->uid;
    }
    deviceName_ = device->name;
    deviceTransport_ = device->transport;
    deviceUID_ = device->uid;
  }

  if (Devices::inputs().empty()) return PlatformError{kDomain, 1, "No microphone is connected."};
  std::optional<platform::AudioFormat> format;
  if (engine_) {
    if (auto f = engine_->inputFormat(captureUid)) format = f.value();
  }
  // Written as a negated comparison so that a NaN sample rate is refused too.
  if (!format || !(format->sampleRate > 0) || format->channels == 0)
    return PlatformError{kDomain, 1, "No microphone input is available."};

  if (live_.transcriber) live_.transcriber->cancel();
  live_ = config.engine == "apple" ? chooseTranscriber(config) : LiveTranscription{};

  platform::CaptureRequest request;
  request.deviceUid = captureUid;
  request.framesPerBuffer = kFramesPerBuffer;
  request.onBuffer = [this](const platform::AudioBuffer& buffer) { handleBuffer(buffer); };
  request.onFailure = [this, alive = std::weak_ptr(alive_)](const PlatformError&) {
    loop_.post([this, alive] {
      auto token = alive.lock();
      if (token && *token) checkDeviceLoss();
    });
  };
  // Reset before capture starts, since from then on the capture thread uses this field. An empty
  // value makes the first buffer report its level at once.
  lastLevelEmit_.reset();
  auto started = engine_->startCapture(std::move(request));
  if (!started) return started.error();
  // Success with a null stream is a failure too. Code 3 is reported as busy by failure(), unless
  // no input is left.
  if (!started.value()) return PlatformError{kDomain, 3, "The microphone could not be started."};
  stream_ = std::move(started.value());
  active_ = true;
  if (auto* devices = Devices::platform()) {
    deviceObserver_ = devices->addChangeObserver([this, alive = std::weak_ptr(alive_)] {
      loop_.post([this, alive] {
        auto token = alive.lock();
        if (token && *token) checkDeviceLoss();
      });
    });
  }
  return std::nullopt;
}

// Runs on the capture thread, so onLevel is reached only through a posted task.
void Recorder::handleBuffer(const platform::AudioBuffer& buffer) {
  const float level = sink_->level(buffer);
  // The conversion comes first in the condition, so the sink gets the buffer even when there is no
  // transcriber.
  if (auto converted = sink_->convert(buffer); converted && live_.transcriber) live_.transcriber->feed(*converted);
  const TimePoint now = loop_.now();
  if (!lastLevelEmit_ || toSeconds(now - *lastLevelEmit_) > kLevelInterval) {
    lastLevelEmit_ = now;
    loop_.post([this, alive = std::weak_ptr(alive_), level] {
      auto token = alive.lock();
      if (token && *token && onLevel) onLevel(level);
    });
  }
}

// Any device change or capture failure leads here; the loss is reported only if the recorded
// device's uid is no longer listed.
void Recorder::checkDeviceLoss() {
  if (!active_ || deviceUID_.empty()) return;
  for (const auto& device : Devices::inputs())
    if (device.uid == deviceUID_) return;
  if (onDeviceLost) onDeviceLost(deviceName_);
}

void Recorder::stopEngine() {
  if (deviceObserver_ != 0) {
    if (auto* devices = Devices::platform()) devices->removeChangeObserver(deviceObserver_);
    deviceObserver_ = 0;
  }
  if (stream_) {
    stream_->stop();
    stream_.reset();
  }
}

void Recorder::stop(const std::optional<std::string>& audioPath, std::function<void(RecordingResult)> completion) {
  RecordingResult result;
  // Taken before the engine stops, so the time spent shutting down is not counted as recording.
  result.durationMs = millisSince(startedAt_, loop_.now());
  stopEngine();
  active_ = false;
  // The sink's audio is at 16000 frames a second: 24000 voiced frames give 1500 ms.
  result.speechMs = sink_->voicedFrames() * 1000 / 16000;
  if (audioPath && !sink_->samples().empty()) {
    // A failed write is only logged; the result is still delivered, without an audio path.
    if (auto error = Wav::write(sink_->samples(), 16000, *audioPath)) {
      if (log) log("wav write failed: " + error->description);
    } else {
      result.audioPath = *audioPath;
    }
  }
  result.peakLevel = sink_->peak();
  sink_ = std::make_unique<SampleSink>();
  result.engine = engineNameFor(config_);

  if (!live_.transcriber) {
    live_ = {};
    if (completion) completion(std::move(result));
    return;
  }
  // Moved out of the member so that a new start() before the final text arrives does not cancel
  // this transcriber.
  LiveTranscription live = std::move(live_);
  live_ = {};
  const TimePoint asked = loop_.now();
  MainLoop* loop = &loop_;
  const std::string locale = config_.locale;
  auto transcriber = live.transcriber;
  // Captures the loop pointer and copies, not this, so the callback does not depend on the
  // recorder still existing.
  transcriber->finish([live, loop, asked, locale, result, completion](const std::string& text) mutable {
    const std::string chosen = live.chosenLanguage ? live.chosenLanguage() : "";
    result.language = chosen.empty() ? locale : chosen;
    result.text = text;
    result.asrMs = millisSince(asked, loop->now());
    // Releases the callback's own hold on the transcriber, so the two cannot keep each other alive
    // if the transcriber stores the callback.
    live = {};
    if (completion) completion(std::move(result));
  });
}

std::optional<std::string> Recorder::cancel(const std::optional<std::string>& saveTo) {
  stopEngine();
  if (live_.transcriber) live_.transcriber->cancel();
  live_ = {};
  active_ = false;
  auto sink = std::move(sink_);
  sink_ = std::make_unique<SampleSink>();
  if (!saveTo) return std::nullopt;
  // 16000 samples are exactly one second and are dropped; 16001 are kept.
  if (sink->samples().size() < 16001) return std::nullopt;
  if (Wav::write(sink->samples(), 16000, *saveTo)) return std::nullopt;
  return saveTo;
}

// Reads the whole file before returning, calling onLevel directly for each buffer with no rate
// limit. The factory is asked whatever the engine setting, while start() asks it only for "apple".
std::optional<PlatformError> Recorder::startFromFile(const std::string& path, const RecorderConfig& config) {
  stopEngine();
  config_ = config;
  sink_ = std::make_unique<SampleSink>();
  startedAt_ = loop_.now();
  if (live_.transcriber) live_.transcriber->cancel();
  live_ = chooseTranscriber(config);
  if (!files_) return PlatformError{"file", 1, "Audio files cannot be read."};
  auto opened = files_->open(path);
  if (!opened) return opened.error();
  auto& reader = *opened.value();
  active_ = true;
  std::vector<float> frames;
  const platform::AudioFormat format = reader.format();
  // A negative length means the end is not known in advance; reading then goes on until a read
  // returns no frames.
  while (reader.lengthFrames() < 0 || reader.position() < reader.lengthFrames()) {
    auto read = reader.read(frames, kFileFramesPerRead);
    if (!read) return read.error();
    if (read.value() == 0) break;
    platform::AudioBuffer buffer;
    buffer.format = format;
    buffer.type = platform::SampleType::Float32;
    buffer.data = frames.data();
    buffer.frames = read.value();
    const float level = sink_->level(buffer);
    if (auto converted = sink_->convert(buffer); converted && live_.transcriber) live_.transcriber->feed(*converted);
    if (onLevel) onLevel(level);
  }
  return std::nullopt;
}

MicFailure Recorder::failure(const PlatformError& error) {
  if (error.domain == kDomain && error.code == 1) return MicFailure::noDevice;
  // With no inputs left, the answer is noDevice whatever the error says, so this comes before the
  // busy test.
  if (Devices::inputs().empty()) return MicFailure::noDevice;
  if (error.domain == kDomain || error.domain == "pulseaudio") return MicFailure::busy;
  return MicFailure::unknown;
}

}  // namespace orlin
