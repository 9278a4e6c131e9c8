/*
 * Reduces 16-bit samples to one RMS value per 20 ms frame and keeps the values in two rings, one
 * for the microphone and one for system audio, indexed by meeting time. The window statistics look
 * for the delay at which the microphone envelope best follows the system envelope; they serve the
 * segment report, the live echo test and the slow learning of a coupling gain. That gain in turn
 * decides which microphone frames count as active. One mutex guards the rings and the gain.
 */
#include "meetings/acoustic_monitor.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orlin {

namespace {

// Nearest integer, halves away from zero; non-finite values count as 0.
int64_t nearestFrame(double seconds) {
  // There are 50 frames a second: 0.25 s gives 12.5 and so frame 13. The bounds below keep the
  // result within what llround can return.
  const double x = seconds * 50.0;
  if (!std::isfinite(x)) return 0;
  if (x > 9.0e15) return static_cast<int64_t>(9.0e15);
  if (x < -9.0e15) return static_cast<int64_t>(-9.0e15);
  return std::llround(x);
}

// Half away from zero at `scale` (10^4 or 10^3), in single precision.
float roundTo(float v, float scale) { return std::round(v * scale) / scale; }

}  // namespace

AcousticMonitor::AcousticMonitor() : mic_(std::make_unique<Ring>()), sys_(std::make_unique<Ring>()) {
  // The index -1 matches no frame, so a slot never written reads as absent rather than as silence.
  mic_->idx.fill(-1);
  mic_->val.fill(0.0f);
  sys_->idx.fill(-1);
  sys_->val.fill(0.0f);
}

float AcousticMonitor::frameRms(std::span<const int16_t> samples) {
  if (samples.empty()) return 0.0f;
  float sum = 0.0f;
  for (int16_t s : samples) {
    const float x = static_cast<float>(s) / 32768.0f;
    sum += x * x;
  }
  return std::sqrt(sum / static_cast<float>(samples.size()));
}

float AcousticMonitor::learnedGain(float gain, const WindowStats& s) {
  if (s.pairs >= 20 && s.sysRms >= 0.012f && s.micRms >= 0.002f && s.echoCorr >= 0.68f &&
      s.micRms < 1.6f * s.sysRms) {
    // The gain moves 12% of the way to the measured ratio: from 0.12, with micRms 0.01 and sysRms
    // 0.02, it becomes 0.1056 + 0.06 = 0.1656. The clamp limits what one odd window can do.
    const float r = s.micRms / s.sysRms;
    return 0.88f * gain + 0.12f * std::min(std::max(r, 0.02f), 1.5f);
  }
  return gain;
}

void AcousticMonitor::record(const std::string& kind, double startSec, std::span<const int16_t> samples) {
  if (samples.empty()) return;
  int64_t base = nearestFrame(startSec);
  if (base < 0) base = 0;

  // Per-sample work before the lock.
  thread_local std::vector<float> rms;
  rms.clear();
  // The last frame may be short and is averaged over its own samples: 500 samples give frames of
  // 320 and 180.
  for (size_t first = 0; first < samples.size(); first += kFrameSamples) {
    const size_t n = std::min<size_t>(kFrameSamples, samples.size() - first);
    rms.push_back(frameRms(samples.subspan(first, n)));
  }

  recordFrames(kind, base, rms);
}

void AcousticMonitor::recordFrames(const std::string& kind, int64_t base, std::span<const float> rms) {
  if (rms.empty() || base < 0) return;
  const bool isMic = kind == "mic";
  std::lock_guard guard(lock);
  Ring& ring = isMic ? *mic_ : *sys_;
  for (size_t i = 0; i < rms.size(); ++i) {
    const int64_t f = base + static_cast<int64_t>(i);
    // The mask needs kRing to be a power of two. Frames 1 and 4097 share slot 1; the stored frame
    // number lets has() tell a current value from an overwritten one.
    ring.idx[f & (kRing - 1)] = f;
    ring.val[f & (kRing - 1)] = rms[i];
  }
  if (!isMic) return;
  const int64_t g = base + static_cast<int64_t>(rms.size()) - 1;
  // Learning runs only when a buffer's last frame is a multiple of 10, over the 41 frames ending
  // there.
  if (g >= 40 && g % 10 == 0) couplingGain_ = learnedGain(couplingGain_, statsLocked(g - 40, g));
}

AcousticMonitor::WindowStats AcousticMonitor::statsLocked(int64_t f0, int64_t f1) const {
  const Ring& mic = *mic_;
  const Ring& sys = *sys_;
  const int64_t lo = std::max<int64_t>(f0, 0);
  const int64_t hi = std::max<int64_t>(f1, lo + 1);
  WindowStats s;

  float micSum = 0.0f;
  int micCount = 0;
  for (int64_t f = lo; f <= hi; ++f) {
    if (mic.has(f)) {
      micSum += mic.at(f);
      ++micCount;
    }
  }
  s.micRms = micCount > 0 ? micSum / static_cast<float>(micCount) : 0.0f;

  // An echo reaches the microphone after the system played it, so microphone frame f is paired
  // with the earlier system frame f - lag.
  for (int lag = 0; lag <= kMaxLag; ++lag) {
    int n = 0;
    float sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int64_t f = lo; f <= hi; ++f) {
      if (!mic.has(f) || !sys.has(f - lag)) continue;
      const float x = mic.at(f);
      const float y = sys.at(f - lag);
      ++n;
      sx += x;
      sy += y;
      sxx += x * x;
      syy += y * y;
      sxy += x * y;
    }
    if (n == 0) continue;
    const float nf = static_cast<float>(n);
    const float meanY = sy / nf;
    // Until a lag correlates positively, the one with the loudest system audio is kept; the first
    // positive correlation replaces it and ends this fallback.
    if (s.echoCorr == 0.0f && meanY > s.sysRms) {
      s.bestLag = lag;
      s.pairs = n;
      s.sysRms = meanY;
    }
    // Too few pairs, or a nearly flat envelope below, give no meaningful correlation and would
    // divide by a value near zero.
    if (n < 6) continue;
    const float vy = syy - (sy * sy) / nf;
    const float vx = sxx - (sx * sx) / nf;
    if (vy <= 1e-7f || vx <= 1e-7f) continue;
    const float r = (sxy - sx * sy / nf) / std::sqrt(vy * vx);
    if (r > s.echoCorr) {
      s.bestLag = lag;
      s.pairs = n;
      s.sysRms = meanY;
      s.echoCorr = r;
    }
  }

  // No lag was chosen, for instance because the microphone has no frames here, so the system level
  // is averaged on its own.
  if (s.pairs == 0) {
    float sum = 0.0f;
    int count = 0;
    for (int64_t f = lo; f <= hi; ++f) {
      if (sys.has(f)) {
        sum += sys.at(f);
        ++count;
      }
    }
    s.sysRms = count > 0 ? sum / static_cast<float>(count) : 0.0f;
  }

  // With system audio this quiet there is nothing to echo, so the microphone counts as fully
  // active.
  if (s.sysRms < 0.004f) {
    s.micActiveRatio = 1.0f;
  } else {
    const float gain = std::max(couplingGain_, 0.05f);
    int m = 0, active = 0;
    for (int64_t f = lo; f <= hi; ++f) {
      if (!mic.has(f)) continue;
      const float v = mic.at(f);
      if (v < 0.008f) continue;
      ++m;
      const int64_t at = f - s.bestLag;
      const float w = sys.has(at) ? sys.at(at) : 0.0f;
      // A frame is active when it is well above the echo expected from the system frame: gain 0.12
      // and w 0.1 give a threshold of 0.0258, so 0.03 counts and 0.02 does not.
      if (v > std::max(0.012f, gain * w * 2.15f)) ++active;
    }
    s.micActiveRatio = m > 0 ? static_cast<float>(active) / static_cast<float>(m) : 0.0f;
  }
  return s;
}

Json AcousticMonitor::analyze(int64_t startMs, int64_t endMs) {
  int64_t f0 = startMs / 20;
  if (f0 < 0) f0 = 0;
  const int64_t f1 = endMs / 20;
  // The window reaches at least five frames past its start, so a very short segment still has
  // something to compare: 1000 to 1020 ms uses frames 50 to 55.
  const int64_t hi = std::max(f1, f0 + 5);
  WindowStats s;
  float gain;
  {
    std::lock_guard guard(lock);
    s = statsLocked(f0, hi);
    gain = couplingGain_;
  }
  return Json{
      {"micRms", static_cast<double>(roundTo(s.micRms, 10000.0f))},
      {"sysRms", static_cast<double>(roundTo(s.sysRms, 10000.0f))},
      {"echoCorr", static_cast<double>(roundTo(s.echoCorr, 1000.0f))},
      {"micActiveRatio", static_cast<double>(roundTo(s.micActiveRatio, 1000.0f))},
      {"bestLagMs", static_cast<int64_t>(s.bestLag) * 20},
      {"couplingGain", static_cast<double>(roundTo(gain, 1000.0f))},
  };
}

bool AcousticMonitor::isLiveMicEchoLikely(double wallSec) {
  const int64_t a = nearestFrame(wallSec);
  // Up to frame 14 (0.28 s) there is too little audio to judge. After that the window may begin
  // before the meeting, and statsLocked cuts it at frame 0.
  if (a <= 14) return false;
  WindowStats s;
  {
    std::lock_guard guard(lock);
    s = statsLocked(a - 35, a);
  }
  return s.pairs >= 10 && s.sysRms >= 0.008f && s.echoCorr >= 0.62f && s.micActiveRatio <= 0.22f;
}

float AcousticMonitor::couplingGain() {
  std::lock_guard guard(lock);
  return couplingGain_;
}

}  // namespace orlin
