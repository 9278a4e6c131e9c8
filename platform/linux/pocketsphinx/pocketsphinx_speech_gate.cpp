#include "platform/linux/pocketsphinx/pocketsphinx_speech_gate.h"

#include <cmath>

namespace orlin::platform {

namespace {

constexpr size_t kLeadSamples = (SpeechGate::kLeadFrames + SpeechGate::kOnsetFrames) * SpeechGate::kFrame;

// The frame's mean power in dB relative to full scale; digital silence is -120.
double energyDb(std::span<const int16_t> frame) {
  double sum = 0;
  for (int16_t s : frame) sum += static_cast<double>(s) * s;
  const double power = sum / static_cast<double>(frame.size()) / (32768.0 * 32768.0);
  return 10.0 * std::log10(power + 1e-12);
}

}  // namespace

void SpeechGate::append(std::vector<Step>& out, std::span<const int16_t> samples) {
  if (samples.empty()) return;
  if (out.empty() || out.back().kind != Step::Audio) out.push_back({Step::Audio, 0, {}});
  out.back().samples.insert(out.back().samples.end(), samples.begin(), samples.end());
}

double SpeechGate::background(double energyDb) {
  while (!quietest_.empty() && quietest_.back().second >= energyDb) quietest_.pop_back();
  quietest_.emplace_back(frames_, energyDb);
  while (quietest_.front().first <= frames_ - static_cast<int64_t>(kBackgroundFrames)) quietest_.pop_front();
  return quietest_.front().second;
}

std::vector<SpeechGate::Step> SpeechGate::push(std::span<const int16_t> samples) {
  std::vector<Step> out;
  size_t at = 0;
  if (!partial_.empty()) {
    const size_t take = std::min(kFrame - partial_.size(), samples.size());
    partial_.insert(partial_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
    at = take;
    if (partial_.size() < kFrame) return out;
    frame(partial_, out);
    partial_.clear();
  }
  for (; at + kFrame <= samples.size(); at += kFrame) frame(samples.subspan(at, kFrame), out);
  partial_.assign(samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end());
  return out;
}

std::vector<SpeechGate::Step> SpeechGate::flush() {
  std::vector<Step> out;
  if (inSpeech_) {
    append(out, partial_);
    out.push_back({Step::End, 0, {}});
    inSpeech_ = false;
  }
  partial_.clear();
  return out;
}

void SpeechGate::frame(std::span<const int16_t> samples, std::vector<Step>& out) {
  const double db = energyDb(samples);
  // Every frame counts towards the background, the quiet ones most of all: a background taken
  // only from frames loud enough to be speech stood at the first word's own level, and the gate
  // opened late, after it ("we need to buy milk" heard as "need to buy milk").
  const double floor = background(db);
  const bool loud = db >= kQuietestSpeechDb && db >= floor + kAboveBackgroundDb;
  ++frames_;
  if (inSpeech_) {
    append(out, samples);
    ++utteranceFrames_;
    quietRun_ = loud ? 0 : quietRun_ + 1;
    if (quietRun_ >= kHangoverFrames || utteranceFrames_ >= kLongestUtteranceFrames) {
      out.push_back({Step::End, 0, {}});
      inSpeech_ = false;
      loudRun_ = 0;
      leadStart_ = frames_ * static_cast<int64_t>(kFrame);
    }
    return;
  }
  lead_.insert(lead_.end(), samples.begin(), samples.end());
  while (lead_.size() > kLeadSamples) {
    lead_.pop_front();
    ++leadStart_;
  }
  loudRun_ = loud ? loudRun_ + 1 : 0;
  if (loudRun_ < kOnsetFrames) return;
  inSpeech_ = true;
  quietRun_ = 0;
  utteranceFrames_ = lead_.size() / kFrame;
  out.push_back({Step::Start, leadStart_, {}});
  std::vector<int16_t> lead(lead_.begin(), lead_.end());
  append(out, lead);
  lead_.clear();
}

}  // namespace orlin::platform
