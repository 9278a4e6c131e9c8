#include "platform/linux/whisper/speech_onset.h"

#include <algorithm>
#include <cmath>

namespace orlin::platform {

namespace {
constexpr double kDigitalSilence = 1e-10;   // -100 dBFS as a mean square
constexpr double kLoudAfterSilence = 1e-4;  // -40 dBFS
}

SpeechOnset::SpeechOnset(double riseDb, double floorDbfs)
    : rise_(std::pow(10.0, riseDb / 10.0)), floor_(std::pow(10.0, floorDbfs / 10.0)) {}

void SpeechOnset::feed(std::span<const float> samples) {
  for (float s : samples) {
    sum_ += double(s) * s;
    ++fed_;
    if (++inFrame_ == kFrame) frameEnded();
  }
}

void SpeechOnset::frameEnded() {
  const double level = sum_ / double(kFrame);
  sum_ = 0;
  inFrame_ = 0;
  if (!recent_.empty()) {
    const double quietest = *std::min_element(recent_.begin(), recent_.end());
    // Over digital silence only a sound as loud as speech is taken for it: a microphone opens
    // into its own hiss after a few buffers of zeros.
    const bool risen = quietest < kDigitalSilence ? level > kLoudAfterSilence : level > floor_ && level > rise_ * quietest;
    if (risen) lastRise_ = fed_ - kFrame;
  }
  recent_.push_back(level);
  if (recent_.size() > kMemoryFrames) recent_.pop_front();
}

}  // namespace orlin::platform
