// Records one dictation at a time from a microphone (or replays a file through the same path):
// measures and converts each buffer, feeds the live transcriber, reports levels (at most one
// every 33 ms), partial texts and the loss of the device, and delivers the result on stop.
// All calls and callbacks are on the main loop's thread, except the capture handler.
#pragma once

#include "audio/devices.h"
#include "audio/mic_failure.h"
#include "audio/recording.h"
#include "audio/sample_sink.h"
#include "platform/audio_engine.h"
#include "platform/error.h"
#include "platform/main_loop.h"
#include "speech/live_transcriber.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orlin {

// Makes the transcriber of each recording (installed by the speech subsystem's wiring).
using TranscriberFactory = std::function<LiveTranscription(const RecorderConfig&)>;

class Recorder {
 public:
  static constexpr size_t kFramesPerBuffer = 512;
  static constexpr size_t kFileFramesPerRead = 4096;

  Recorder(MainLoop& loop, platform::AudioEngine* engine, platform::AudioFiles* files);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Installed by the speech subsystem. `engineName` is what results report for engine "apple".
  // Without a factory, recordings run without a transcriber.
  void setTranscribers(TranscriberFactory factory, std::string engineName);

  // Starts a microphone recording; the error when it could not start.
  std::optional<PlatformError> start(const RecorderConfig& config);
  // Ends the recording; `completion` gets the result exactly once (at once without a
  // transcriber, later on the main thread otherwise).
  void stop(const std::optional<std::string>& audioPath, std::function<void(RecordingResult)> completion);
  // Throws the recording away; keeps the audio at `saveTo` when it holds more than one second.
  std::optional<std::string> cancel(const std::optional<std::string>& saveTo);
  // Replays a whole audio file through the recording path, leaving the recorder active.
  std::optional<PlatformError> startFromFile(const std::string& path, const RecorderConfig& config);

  static MicFailure failure(const PlatformError& error);

  std::function<void(float rms)> onLevel;
  std::function<void(const std::string& text)> onPartial;
  std::function<void(const std::string& deviceName)> onDeviceLost;
  // Diagnostic log lines.
  std::function<void(const std::string& line)> log;

  bool active() const { return active_; }
  const std::string& deviceName() const { return deviceName_; }
  const std::string& deviceTransport() const { return deviceTransport_; }
  const std::string& deviceUID() const { return deviceUID_; }

 private:
  void stopEngine();
  LiveTranscription chooseTranscriber(const RecorderConfig& config);
  void handleBuffer(const platform::AudioBuffer& buffer);
  void checkDeviceLoss();
  std::string engineNameFor(const RecorderConfig& config) const;

  MainLoop& loop_;
  platform::AudioEngine* engine_;
  platform::AudioFiles* files_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

  TranscriberFactory factory_;
  std::string appleEngineName_ = "apple-sfspeech";

  std::unique_ptr<platform::CaptureStream> stream_;
  std::unique_ptr<SampleSink> sink_ = std::make_unique<SampleSink>();
  LiveTranscription live_;
  TimePoint startedAt_;
  RecorderConfig config_;
  std::optional<TimePoint> lastLevelEmit_;  // capture thread only while recording
  bool active_ = false;
  std::string deviceName_, deviceTransport_, deviceUID_;
  int deviceObserver_ = 0;
};

}  // namespace orlin
