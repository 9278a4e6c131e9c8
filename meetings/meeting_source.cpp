#include "meetings/meeting_source.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlin {

MeetingSource::MeetingSource(std::string kind_, std::string speaker_, Now now)
    : kind(std::move(kind_)), speaker(std::move(speaker_)), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
}

MeetingSource::~MeetingSource() {
  transcriber.reset();
  closeAudio();
}

void MeetingSource::keepAudio(const std::string& path) {
  rawPath_ = path;
  // A file already at the path may be the only copy of an interrupted meeting's audio: never
  // reuse it, take the next free name instead ("m.wav.mic-2.raw", ...).
  const std::string suffix = ".raw";
  const bool rawName = path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  const std::string stem = rawName ? path.substr(0, path.size() - suffix.size()) : path;
  int fd = -1;
  for (int n = 1; n <= kMaxRawNameTries; ++n) {
    const std::string candidate = n == 1 ? path : stem + "-" + std::to_string(n) + (rawName ? suffix : "");
    fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      rawPath_ = candidate;
      break;
    }
    if (errno != EEXIST) break;
  }
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  std::lock_guard guard(lock_);
  if (raw_ >= 0) ::close(raw_);
  raw_ = fd;
}

void MeetingSource::push(const platform::AudioBuffer& buffer, TimePoint meetingStart) {
  auto converted = converter_.convert(buffer);
  if (!converted) return;
  const std::vector<int16_t>& samples = *converted;

  const double since = std::max(0.0, toSeconds(now_() - meetingStart));
  const double dur = static_cast<double>(samples.size()) / MonoConverter::kRate;
  const double pushedBefore = seconds();

  // The time line.
  double offset = this->offset();
  if (!started()) {
    started_.store(true, std::memory_order_relaxed);
    offset = fixedOffset ? *fixedOffset : std::max(0.0, since - dur);
    offset_.store(offset, std::memory_order_relaxed);
    anchor(pushedBefore, offset);
  } else if (!fixedOffset) {
    if (std::fabs(since - (offset + pushedBefore + dur)) > 0.25) {
      offset = std::max(0.0, since - pushedBefore - dur);
      offset_.store(offset, std::memory_order_relaxed);
      anchor(pushedBefore, offset);
    }
  }
  // The monitor places the buffer where the time line does, as the segments made of it are
  // placed, so that a segment's measures come from its own audio.
  const double startSec = offset + pushedBefore;

  level_.store(MonoConverter::rms(samples), std::memory_order_relaxed);
  if (auto m = monitor.lock()) m->record(kind, startSec, samples);
  seconds_.store(pushedBefore + dur, std::memory_order_relaxed);
  if (transcriber) transcriber->feed(samples);

  std::lock_guard guard(lock_);
  if (raw_ < 0) return;
  // Samples are little-endian on every platform this builds for.
  const char* bytes = reinterpret_cast<const char*>(samples.data());
  size_t left = samples.size() * sizeof(int16_t);
  while (left > 0) {
    const ssize_t n = ::write(raw_, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int expected = 0;
      rawWriteError_.compare_exchange_strong(expected, n < 0 ? errno : ENOSPC, std::memory_order_relaxed);
      break;
    }
    bytes += n;
    left -= static_cast<size_t>(n);
  }
}

void MeetingSource::anchor(double pushedBefore, double offset) {
  std::lock_guard guard(timeLineLock_);
  timeLine_.emplace_back(pushedBefore, offset);
  if (timeLine_.size() > kMaxTimeLineAnchors) timeLine_.pop_front();
}

double MeetingSource::meetingTime(double streamSec) const {
  std::lock_guard guard(timeLineLock_);
  if (timeLine_.empty()) return offset() + streamSec;
  // The last placing made before that audio was pushed (the oldest one kept for older audio).
  auto placing = std::upper_bound(timeLine_.begin(), timeLine_.end(), streamSec,
                                  [](double t, const std::pair<double, double>& a) { return t < a.first; });
  if (placing != timeLine_.begin()) --placing;
  return placing->second + streamSec;
}

void MeetingSource::closeAudio() {
  std::lock_guard guard(lock_);
  if (raw_ >= 0) ::close(raw_);
  raw_ = -1;
}

void MeetingSource::finish(std::function<void()> completion) {
  if (transcriber) {
    transcriber->finish(std::move(completion));
  } else if (completion) {
    completion();
  }
}

void MeetingSource::cancel() {
  if (transcriber) transcriber->cancel();
}

}  // namespace orlin
