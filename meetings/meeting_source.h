// One audio source of a meeting ("mic" or "system"): converts each captured buffer to 16 kHz
// mono, places it on the meeting's time line, measures its level, and hands the samples to the
// acoustic monitor, the segment transcriber and, when the audio is kept, a raw file.
#pragma once

#include "meetings/acoustic_monitor.h"
#include "meetings/mono_converter.h"
#include "meetings/segment_transcriber.h"
#include "platform/audio_engine.h"
#include "platform/main_loop.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace orlin {

class MeetingSource {
 public:
  using Now = std::function<TimePoint()>;

  // `now` is the clock of the time line (the main loop's clock).
  MeetingSource(std::string kind, std::string speaker, Now now);
  ~MeetingSource();
  MeetingSource(const MeetingSource&) = delete;
  MeetingSource& operator=(const MeetingSource&) = delete;

  const std::string kind;
  const std::string speaker;

  // Set before the capture starts; then read only.
  std::unique_ptr<SegmentTranscriber> transcriber;
  std::weak_ptr<AcousticMonitor> monitor;
  std::optional<double> fixedOffset;
  // Main thread only: the last partial text reported for this source.
  std::string partial;

  // Starts keeping the audio in a new headerless raw file (0600). An existing file is never
  // opened: the next free name "<stem>-2.raw", "<stem>-3.raw", ... is taken instead, and
  // rawPath() names the file in use.
  void keepAudio(const std::string& path);
  static constexpr int kMaxRawNameTries = 1000;
  const std::optional<std::string>& rawPath() const { return rawPath_; }
  // The error of the first raw write that failed (the file then misses audio), or 0.
  int rawWriteError() const { return rawWriteError_.load(std::memory_order_relaxed); }

  // One captured buffer, on the capture thread.
  void push(const platform::AudioBuffer& buffer, TimePoint meetingStart);

  void closeAudio();
  // Finishes the transcriber, then calls `completion` on the main loop (at once without one).
  void finish(std::function<void()> completion);
  void cancel();

  // The meeting time of a moment of this source's audio, given in seconds of audio pushed
  // before it (the transcriber's stream clock), on the time line that placed that audio: a
  // re-based time line moves only the audio pushed after the re-base. Any thread.
  double meetingTime(double streamSec) const;
  static constexpr size_t kMaxTimeLineAnchors = 4096;

  // Readable from any thread while the capture thread writes them.
  double offset() const { return offset_.load(std::memory_order_relaxed); }
  double seconds() const { return seconds_.load(std::memory_order_relaxed); }
  float level() const { return level_.load(std::memory_order_relaxed); }
  bool started() const { return started_.load(std::memory_order_relaxed); }

 private:
  Now now_;
  MonoConverter converter_;
  std::optional<std::string> rawPath_;
  std::mutex lock_;  // guards raw_
  int raw_ = -1;
  std::atomic<double> offset_{0};
  std::atomic<double> seconds_{0};
  std::atomic<float> level_{0};
  std::atomic<bool> started_{false};
  std::atomic<int> rawWriteError_{0};
  // (seconds pushed before, offset) from each placing of the time line, oldest first.
  mutable std::mutex timeLineLock_;
  std::deque<std::pair<double, double>> timeLine_;
  void anchor(double pushedBefore, double offset);
};

}  // namespace orlin
