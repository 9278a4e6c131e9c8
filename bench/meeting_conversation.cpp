#include "bench/meeting_conversation.h"

#include "tests/speech/natural_voice_corpus.h"
#include "tests/speech/speech_fixtures.h"
#include "tests/whisper/reference_data.h"

#include <algorithm>
#include <cmath>

namespace orlin::bench {

namespace {

using testing::NaturalSet;

constexpr double kRate = 16000;
constexpr const char* kMicVoice = "en_US-john-medium";
constexpr double kMicFloorRms = 65;  // as the faint noise of the natural-voice sets, about -54 dBFS

struct Recording {
  std::string text;
  std::vector<int16_t> samples;
};

// The same numbers in [0, 1) every run.
class Dice {
 public:
  double roll() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state_ >> 11) / static_cast<double>(1ull << 53);
  }
  double between(double low, double high) { return low + (high - low) * roll(); }

 private:
  uint64_t state_ = 0x6f726c696e;
};

void shuffle(std::vector<Recording>& v, Dice& dice) {
  for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[static_cast<size_t>(dice.roll() * double(i))]);
}

// Each side's recordings in the order they are said. A short conversation takes only the first
// sentences of the held-out set.
bool recordings(bool shortOne, Dice& dice, std::vector<Recording>& mine, std::vector<Recording>& theirs) {
  for (NaturalSet set : {NaturalSet::HeldOut, NaturalSet::Training}) {
    if (set == NaturalSet::Training && shortOne) break;
    auto sentences = testing::naturalVoiceSet(set, shortOne ? 36 : 0);
    if (sentences.empty()) return false;
    for (auto& s : sentences) (s.voice == kMicVoice ? mine : theirs).push_back({s.text, std::move(s.samples)});
  }
  shuffle(mine, dice);
  shuffle(theirs, dice);
  // The LibriVox recordings among the call's, one in eight.
  size_t at = 3;
  for (const auto& clip : testing::whisperReferenceClips()) {
    if (clip.kind != "librivox" || at > theirs.size()) continue;
    auto samples = testing::readSamples(clip.path);
    if (samples.empty()) continue;
    theirs.insert(theirs.begin() + static_cast<long>(at), {clip.text, std::move(samples)});
    at += 8;
  }
  return !mine.empty() && !theirs.empty();
}

void addInto(std::vector<int16_t>& track, size_t at, const std::vector<int16_t>& samples) {
  if (track.size() < at + samples.size()) track.resize(at + samples.size(), 0);
  for (size_t i = 0; i < samples.size(); ++i)
    track[at + i] = static_cast<int16_t>(std::clamp(int{track[at + i]} + int{samples[i]}, -32768, 32767));
}

std::vector<int16_t> noiseFloor(size_t count, Dice& dice) {
  std::vector<int16_t> out(count);
  const double scale = kMicFloorRms * std::sqrt(3.0);  // uniform noise of that RMS
  for (auto& v : out) v = static_cast<int16_t>(std::lround(dice.between(-scale, scale)));
  return out;
}

}  // namespace

std::string Conversation::textOf(bool fromMic) const {
  std::string text;
  for (const auto& turn : turns)
    if (turn.mic == fromMic) text += (text.empty() ? "" : " ") + turn.text;
  return text;
}

Conversation makeConversation(double seconds) {
  Dice dice;
  std::vector<Recording> mine, theirs;
  if (!recordings(seconds < 120, dice, mine, theirs)) return {};
  Conversation c;
  std::vector<int16_t> mic, call;
  size_t said[2] = {0, 0};       // recordings used, by side (call, mic)
  double lastEnd[2] = {0, 0};    // when each side's last turn ended
  double t = 1.0;
  bool fromMic = true;
  while (t < seconds) {
    ConversationTurn turn;
    turn.mic = fromMic;
    t = std::max(t, lastEnd[fromMic] + 0.5);  // a side does not cut into its own turn
    turn.startSec = t;
    const int sentences = 1 + static_cast<int>(dice.roll() * 3);
    for (int i = 0; i < sentences; ++i) {
      const auto& pool = fromMic ? mine : theirs;
      const Recording& r = pool[said[fromMic]++ % pool.size()];
      addInto(fromMic ? mic : call, static_cast<size_t>(t * kRate), r.samples);
      t += static_cast<double>(r.samples.size()) / kRate;
      turn.text += (turn.text.empty() ? "" : " ") + r.text;
      if (i + 1 < sentences) t += dice.between(0.1, 0.6);
    }
    turn.endSec = lastEnd[fromMic] = t;
    c.turns.push_back(turn);
    const double next = dice.roll();
    if (next < 0.2)
      t = std::max(turn.startSec + 1.0, t - dice.between(0.8, 2.5));  // the other side cuts in
    else if (next < 0.27)
      t += dice.between(5, 8);  // nobody speaks for a while
    else
      t += dice.between(0.3, 2.0);
    fromMic = !fromMic;
  }
  const size_t length = static_cast<size_t>((std::max(lastEnd[0], lastEnd[1]) + 1.0) * kRate);
  c.mic = noiseFloor(length, dice);
  addInto(c.mic, 0, mic);
  c.call = std::move(call);
  c.call.resize(length, 0);
  return c;
}

}  // namespace orlin::bench
