// Energy envelopes of a meeting's microphone and system audio in 20 ms frames, compared to tell
// the user's own speech from the call audio the microphone picks up (echo). Capture threads
// record into it; the main thread asks about stretches of meeting time. It measures only.
#pragma once

#include "host/message.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace orlin {

class AcousticMonitor {
 public:
  static constexpr int kRing = 4096;          // frames kept per stream (81.92 s)
  static constexpr int kFrameSamples = 320;   // 20 ms at 16 kHz
  static constexpr int kMaxLag = 13;          // frames (260 ms)

  struct WindowStats {
    float micRms = 0;
    float sysRms = 0;
    float echoCorr = 0;
    float micActiveRatio = 0;
    int bestLag = 0;
    int pairs = 0;
  };

  AcousticMonitor();

  // Stores the frames of one 16 kHz mono buffer of stream `kind` ("mic", else system audio)
  // whose first sample lies at meeting time `startSec`. Any thread.
  void record(const std::string& kind, double startSec, std::span<const int16_t> samples);
  // The locked half of `record`: stores frame RMS values numbered from `base` and, for the
  // microphone, runs the coupling learning step.
  void recordFrames(const std::string& kind, int64_t base, std::span<const float> rms);

  // Statistics over frames f0..f1; the caller holds `lock`.
  WindowStats statsLocked(int64_t f0, int64_t f1) const;

  // The six numbers reported with a segment from `startMs` to `endMs` of meeting time.
  Json analyze(int64_t startMs, int64_t endMs);

  // Whether the microphone's last 0.72 s up to meeting time `wallSec` looks like echo.
  bool isLiveMicEchoLikely(double wallSec);

  float couplingGain();

  // The coupling gain after one learning step from window `s` (unchanged when `s` does not
  // qualify).
  static float learnedGain(float gain, const WindowStats& s);

  // Frame RMS in single precision.
  static float frameRms(std::span<const int16_t> samples);

  mutable std::mutex lock;

 private:
  struct Ring {
    std::array<int64_t, kRing> idx;
    std::array<float, kRing> val;
    bool has(int64_t f) const { return f >= 0 && idx[f & (kRing - 1)] == f; }
    float at(int64_t f) const { return val[f & (kRing - 1)]; }
  };
  std::unique_ptr<Ring> mic_;
  std::unique_ptr<Ring> sys_;
  float couplingGain_ = 0.12f;
};

}  // namespace orlin
