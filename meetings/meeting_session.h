// One meeting being recorded: its sources (the microphone "mic" and the call audio "system"),
// the shared acoustic monitor, the microphone capture and the system audio tap; turns the
// transcribers' results into "meetingSegment" and "meetingPartial" events, and mixes the kept
// audio into one WAV file at the end. Main thread, except `mixAudio`.
#pragma once

#include "meetings/acoustic_monitor.h"
#include "meetings/meeting_services.h"
#include "meetings/meeting_source.h"
#include "platform/error.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orlin {

namespace MeetingErrors {
inline constexpr const char* kDomain = "orlin.meeting";
PlatformError noMicrophone();         // 1 "No microphone is connected."
PlatformError noMicrophoneInput();    // 1 "No microphone input is available."
PlatformError noSystemAudio();        // 2 "Capturing call audio needs macOS 14.2 or later."
PlatformError micNotOpened();         // 3 "The microphone could not be opened."
PlatformError micNotStarted();        // 4 "The microphone could not be started."
}  // namespace MeetingErrors

class MeetingSession {
 public:
  MeetingSession(std::string id, MeetingServices services);
  ~MeetingSession();
  MeetingSession(const MeetingSession&) = delete;
  MeetingSession& operator=(const MeetingSession&) = delete;

  const std::string id;
  const TimePoint startedAt;
  const std::shared_ptr<AcousticMonitor> monitor;
  std::vector<std::shared_ptr<MeetingSource>> sources;
  std::optional<std::string> audioPath;
  double maxSec = 7200;
  bool stopWhenCallEnds = true;
  bool simulated = false;
  std::atomic<bool> stopping{false};  // read by the real-time simulation thread
  std::vector<TimerHandle> timers;
  std::vector<TimerHandle> limitTimers;
  bool callSeen = false;
  std::optional<TimePoint> quietSince;
  // A question to the audio system for the end of the call is on its way.
  bool callQueryPending = false;
  std::string locale = "en-US";
  std::vector<std::string> contextualStrings;
  bool keepAudio = false;

  // A source on the meeting's clock.
  std::shared_ptr<MeetingSource> makeSource(const std::string& kind, const std::string& speaker) const;
  // Attaches the monitor, starts the raw file when audio is kept, wires a transcriber.
  void prepare(const std::shared_ptr<MeetingSource>& source);
  // Starts the source's raw file next to `audioPath`, under a fresh name if that one is taken.
  void keepSourceAudio(MeetingSource& source) const;
  void wire(const std::shared_ptr<MeetingSource>& source, const std::string& locale,
            const std::vector<std::string>& contextualStrings);
  std::shared_ptr<MeetingSource> source(const std::string& kind) const;
  // Undoes a source whose capture failed: cancels it and deletes its raw file.
  void discard(const std::shared_ptr<MeetingSource>& source);

  // Each adds its source and starts its capture, or returns the meeting error.
  std::optional<PlatformError> startMic(const std::optional<std::string>& micPreference);
  std::optional<PlatformError> startSystem();
  // Stops every timer and capture path and closes the raw files.
  void stopCapture();
  // Any thread, after stopCapture: mixes the raw files into `path` and deletes them. When the
  // mix cannot be written whole, none is returned, the raw files stay and a log line says where.
  std::optional<std::string> mixAudio(const std::string& path) const;
  // The raw files of the sources that are on the disk now.
  std::vector<std::string> rawPaths() const;

  // Called on the main thread when the capture of every source has ended on its own (the audio
  // server went away); a capture that ends alone leaves the meeting running on the others.
  std::function<void()> onCapturesLost;
  // Main thread: the capture of the `kind` source ended on its own.
  void captureEnded(const std::string& kind);

  // Seconds from startedAt to now on the meeting's clock.
  double elapsed() const;
  // The meeting's length as "meetingStopped" reports it, set when the stop measures it. Segments
  // reported later stay within it; before it, within the time since the start (the audio
  // pushed so far for a simulated meeting).
  void setLengthMs(int64_t ms) { *lengthMs_ = ms; }

 private:
  std::optional<PlatformError> startMicCapture(const std::shared_ptr<MeetingSource>& source,
                                               const std::optional<std::string>& micPreference);
  // A capture-thread callback that reports the end of the `kind` capture on the main thread.
  std::function<void()> captureEndedHandler(const std::string& kind);
  MeetingServices services_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<std::optional<int64_t>> lengthMs_ = std::make_shared<std::optional<int64_t>>();
  std::set<std::string> lostCaptures_;
  bool rawErrorsLogged_ = false;
  std::unique_ptr<platform::CaptureStream> engine_;
  std::unique_ptr<platform::SystemAudioTap> tap_;
};

}  // namespace orlin
