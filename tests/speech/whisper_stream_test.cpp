// The Whisper stream: what passes over a growing recording agree on (table cases), where speech
// starts by level (table cases), and recordings fed as a microphone gives them, with
// whisper-tiny: read speech gives provisional text half a second into it, sentences final while
// the speech goes on, and the final text right; a sentence final before the end is not heard
// again in the rest; a quiet room gives no text at all.
#include "platform/linux/whisper/pass_agreement.h"
#include "platform/linux/whisper/speech_onset.h"
#include "platform/linux/whisper/whisper_stream.h"
#include "tests/speech/speech_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/whisper_tiny.h"
#include "tests/whisper/english_normalizer.h"
#include "tests/whisper/reference_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

namespace orlin::testing {
namespace {

constexpr int kT = 1000;  // the first timestamp token of these cases

TEST(PassAgreement, KeepsWholeSegmentsTwoPassesAgreeOnAndShowsAgreedWords) {
  struct Pass {
    std::vector<int> tokens;
    std::vector<std::string> words;
  };
  struct Case {
    const char* name;
    std::vector<Pass> passes;
    std::vector<int> kept;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"one pass keeps nothing", {{{kT, 1, 2, kT + 50}, {" a", " b"}}}, {}, {" a", " b"}},
      {"two passes keep the segment they agree on, closing timestamp and all",
       {{{kT, 1, 2, kT + 50}, {" a", " b"}}, {{kT, 1, 2, kT + 50}, {" a", " b"}}},
       {kT, 1, 2, kT + 50},
       {" a", " b"}},
      {"timestamps 0.1 s apart agree",
       {{{kT, 1, 2, kT + 50}, {" a", " b"}}, {{kT, 1, 2, kT + 54}, {" a", " b"}}},
       {kT, 1, 2, kT + 54},
       {" a", " b"}},
      {"an open segment is not kept",
       {{{kT, 1, 2}, {" a", " b"}}, {{kT, 1, 2, 3}, {" a", " b", " c"}}},
       {},
       {" a", " b", " c"}},
      {"agreement is cut back to the last segment closed",
       {{{kT, 1, kT + 20, kT + 20, 2, 3}, {" a", " b", " c"}}, {{kT, 1, kT + 20, kT + 20, 2, 4}, {" a", " b", " d"}}},
       {kT, 1, kT + 20},
       {" a", " b", " d"}},
      {"a pass that disagrees keeps what was agreed, and shows only that",
       {{{kT, 1, 2, kT + 50}, {" a", " b"}}, {{kT, 1, 2, kT + 50}, {" a", " b"}}, {{kT, 5, kT + 50}, {" e"}}},
       {kT, 1, 2, kT + 50},
       {" a", " b"}},
      {"two passes in a row that begin otherwise replace what was agreed",
       {{{kT, 1, kT + 20}, {" a"}}, {{kT, 1, kT + 20}, {" a"}}, {{kT, 5, 2, kT + 40}, {" e", " b"}}, {{kT, 5, 2, kT + 40}, {" e", " b"}}},
       {kT, 5, 2, kT + 40},
       {" e", " b"}},
      {"a kept segment whose closing time moves by less than 0.1 s still grows",
       {{{kT, 1, kT + 50, kT + 50, 2}, {" a", " b"}}, {{kT, 1, kT + 50, kT + 50, 2, kT + 90}, {" a", " b"}},
        {{kT, 1, kT + 52, kT + 52, 2, kT + 90}, {" a", " b"}}},
       {kT, 1, kT + 52, kT + 52, 2, kT + 90},
       {" a", " b"}},
      {"agreed words grow while the tail changes",
       {{{kT, 1, 2}, {" a", " b"}}, {{kT, 1, 3}, {" a", " c"}}, {{kT, 1, 3, 4}, {" a", " c", " d"}}},
       {},
       {" a", " c", " d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::PassAgreement agreement(kT);
    for (const auto& pass : c.passes) agreement.take(pass.tokens, std::vector<float>(pass.tokens.size(), 0.5f), pass.words);
    EXPECT_EQ(agreement.keptTokens(), c.kept);
    EXPECT_EQ(agreement.keptProbabilities().size(), c.kept.size());
    EXPECT_EQ(agreement.shownWords(), c.shown);
  }
}

// Gaussian noise at `dbfs` (RMS), `seconds` long; a fixed seed.
std::vector<float> noise(double seconds, double dbfs, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::normal_distribution<float> normal(0.0f, static_cast<float>(std::pow(10.0, dbfs / 20.0)));
  std::vector<float> out(static_cast<size_t>(seconds * 16000));
  for (auto& s : out) s = normal(random);
  return out;
}

// A 300 Hz tone at `dbfs` (RMS), `seconds` long.
std::vector<float> tone(double seconds, double dbfs) {
  const double amplitude = std::sqrt(2.0) * std::pow(10.0, dbfs / 20.0);
  std::vector<float> out(static_cast<size_t>(seconds * 16000));
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * 300.0 * double(i) / 16000.0));
  return out;
}

std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<float> mixed(std::vector<float> a, const std::vector<float>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] += b[i];
  return a;
}

TEST(SpeechOnset, RisesOverTheNoiseAreSpeechAndSteadyNoiseIsNot) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    std::optional<double> rise;  // the first rise, in seconds; nullopt for none
  };
  const std::vector<Case> cases = {
      {"steady noise", noise(3, -40), std::nullopt},
      {"loud steady noise", noise(3, -20), std::nullopt},
      {"digital silence, then steady noise", joined({std::vector<float>(16000), noise(2, -50)}), std::nullopt},
      {"a sound 20 dB over the noise", mixed(noise(2, -45), joined({std::vector<float>(24000), tone(0.5, -25)})), 1.5},
      {"a sound too faint to be speech", mixed(noise(2, -80), joined({std::vector<float>(24000), tone(0.5, -60)})), std::nullopt},
      {"a sound after digital silence", joined({std::vector<float>(16000), tone(0.5, -25)}), 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SpeechOnset onset;
    std::optional<double> first;
    // Fed in the microphone's buffers.
    for (size_t at = 0; at < c.samples.size(); at += 512) {
      onset.feed({c.samples.data() + at, std::min<size_t>(512, c.samples.size() - at)});
      if (!first && onset.lastRise()) first = double(*onset.lastRise()) / 16000.0;
    }
    if (!c.rise) {
      EXPECT_FALSE(first) << *first;
    } else {
      ASSERT_TRUE(first);
      EXPECT_NEAR(*first, *c.rise, 0.021);
    }
  }
}

std::vector<int16_t> pcm(const std::vector<float>& samples) {
  std::vector<int16_t> out;
  for (float s : samples) out.push_back(static_cast<int16_t>(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
  return out;
}

TEST(WhisperStreamWithTiny, AQuietRoomGivesNoText) {
  std::string error;
  const auto folder = ensureWhisperTiny(&error);
  if (!folder) GTEST_SKIP() << error;
  auto model = whisper::Model::load(*folder);
  for (double level : {-60.0, -45.0, -30.0}) {
    SCOPED_TRACE(level);
    const auto samples = pcm(noise(4, level, 3));
    platform::WhisperStream stream(model, 2, "en", {}, true);
    std::string shown;
    for (size_t at = 0; at < samples.size(); at += 512) {
      auto results = stream.feed({samples.data() + at, std::min<size_t>(512, samples.size() - at)});
      ASSERT_TRUE(results);
      for (const auto& r : results.value()) shown += r.text();
    }
    auto last = stream.finish();
    ASSERT_TRUE(last);
    for (const auto& r : last.value()) shown += r.text();
    EXPECT_EQ(shown, "");
  }
}

TEST(WhisperStreamWithTiny, TheFirstWordsShowHalfASecondIntoTheSpeech) {
  std::string error;
  const auto folder = ensureWhisperTiny(&error);
  if (!folder) GTEST_SKIP() << error;
  auto model = whisper::Model::load(*folder);
  const auto clips = whisperReferenceClips();
  const auto clip = std::find_if(clips.begin(), clips.end(), [](const auto& c) { return c.kind == "librivox"; });
  ASSERT_NE(clip, clips.end());
  // The recording starts with speech; in front of it, a room's noise for a time that puts the
  // start of speech between the passes a fixed cadence would make.
  const auto speech = clip->samples();
  platform::SpeechOnset alone;
  alone.feed(speech);
  ASSERT_TRUE(alone.lastRise());
  for (double lead : {1.3, 1.7}) {
    SCOPED_TRACE(lead);
    const auto samples = pcm(joined({noise(lead, -55, 5), mixed(speech, noise(double(speech.size()) / 16000.0, -55, 6))}));
    platform::SpeechOnset onset;
    std::optional<double> speechAt, shownAt;
    platform::WhisperStream stream(model, 2, "en", {}, true);
    for (size_t at = 0; at < samples.size() && !shownAt; at += 512) {
      const size_t n = std::min<size_t>(512, samples.size() - at);
      std::vector<float> part;
      for (size_t i = at; i < at + n; ++i) part.push_back(float(samples[i]) / 32768.0f);
      onset.feed(part);
      if (!speechAt && onset.lastRise()) speechAt = double(*onset.lastRise()) / 16000.0;
      auto results = stream.feed({samples.data() + at, n});
      ASSERT_TRUE(results);
      for (const auto& r : results.value())
        if (!r.runs.empty()) shownAt = double(at + n) / 16000.0;
    }
    ASSERT_TRUE(speechAt);
    ASSERT_TRUE(shownAt);
    EXPECT_GE(*speechAt, lead - 0.05);  // the noise alone opened nothing
    // The first pass comes 0.5 s into the speech (a buffer late at most), and heard words.
    EXPECT_NEAR(*shownAt - *speechAt, 0.5, 0.033);
  }
}

TEST(WhisperStreamWithTiny, ReadSpeechBecomesFinalSentenceBySentenceWhileItIsSpoken) {
  std::string error;
  const auto folder = ensureWhisperTiny(&error);
  if (!folder) GTEST_SKIP() << error;
  auto model = whisper::Model::load(*folder);
  // The first three LibriVox recordings with a second's pause after each (16 s).
  std::vector<int16_t> samples;
  std::string said;
  int recordings = 0;
  for (const auto& clip : whisperReferenceClips()) {
    if (clip.kind != "librivox" || recordings++ == 3) continue;
    for (float s : clip.samples()) samples.push_back(static_cast<int16_t>(s * 32768.0f));
    samples.insert(samples.end(), 16000, 0);
    said += clip.text + " ";
  }
  platform::WhisperStream stream(model, 2, "en", {}, true);
  std::string finals;
  std::vector<double> finalTimes;
  double firstProvisional = -1;
  size_t finalsWhileSpeaking = 0, longestShown = 0;
  for (size_t at = 0; at < samples.size(); at += 512) {
    const size_t n = std::min<size_t>(512, samples.size() - at);
    auto results = stream.feed({samples.data() + at, n});
    ASSERT_TRUE(results) << results.error().description;
    for (const auto& r : results.value()) {
      if (r.isFinal) {
        finals += r.text();
        finalTimes.push_back(r.startSec);
        finalTimes.push_back(r.endSec);
        ++finalsWhileSpeaking;
      } else {
        if (firstProvisional < 0 && !r.runs.empty()) firstProvisional = double(at + n) / 16000.0;
        longestShown = std::max(longestShown, (finals + r.text()).size());
      }
    }
  }
  auto last = stream.finish();
  ASSERT_TRUE(last);
  for (const auto& r : last.value()) {
    finals += r.text();
    finalTimes.push_back(r.startSec);
    finalTimes.push_back(r.endSec);
  }
  EXPECT_GE(firstProvisional, 0.0);
  EXPECT_LE(firstProvisional, 1.1);  // the first passes, from 0.5 s on, heard a word or two
  EXPECT_GE(finalsWhileSpeaking, 2u);  // sentences became final before the end
  EXPECT_GT(longestShown, said.size() / 2);
  EXPECT_LE(englishWordErrors(said, finals).rate(), 0.10) << finals;
  EXPECT_NE(finals.front(), ' ');
  // In order, but for rounding: a settled segment's end (its place plus its timestamp) and the
  // next one's start (the samples let go) may differ in the last bit.
  EXPECT_TRUE(std::is_sorted(finalTimes.begin(), finalTimes.end(), [](double a, double b) { return a < b - 1e-9; }));
  EXPECT_GE(finalTimes.front(), 0.0);
  EXPECT_LE(finalTimes.back(), double(samples.size()) / 16000.0);
}

// A sentence that settles before the dictation ends, the speech over: its audio is let go where
// the speech goes quiet. tiny's end timestamp came half a second early here, and the rest of the
// last word, heard again at the end, became words of its own ("nice today. Thank you.", "today.
// today."). Each lead-in puts the passes elsewhere against the speech.
TEST(WhisperStreamWithTiny, TheEndOfASettledSentenceIsNotHeardAgain) {
  std::string error;
  const auto folder = ensureWhisperTiny(&error);
  if (!folder) GTEST_SKIP() << error;
  auto model = whisper::Model::load(*folder);
  TempDir dir;
  ASSERT_TRUE(makeSpeechWav(dir.path() + "/said.wav", {"the weather is nice today"}));
  ASSERT_TRUE(makeQuietWav(dir.path() + "/quiet.wav", 2));
  const auto speech = readSamples(dir.path() + "/said.wav"), quiet = readSamples(dir.path() + "/quiet.wav");
  for (double lead : {0.4, 0.5, 0.8, 1.5}) {
    SCOPED_TRACE(lead);
    std::vector<int16_t> samples(quiet.begin(), quiet.begin() + static_cast<long>(lead * 16000));
    samples.insert(samples.end(), speech.begin(), speech.end());
    // Half a second more of the quiet: wherever the passes fall, one hears a second after the end.
    samples.insert(samples.end(), quiet.begin(), quiet.begin() + 8000);
    platform::WhisperStream stream(model, 2, "en", {}, true);
    std::string settled;
    for (size_t at = 0; at < samples.size(); at += 512) {
      auto results = stream.feed({samples.data() + at, std::min<size_t>(512, samples.size() - at)});
      ASSERT_TRUE(results);
      for (const auto& r : results.value())
        if (r.isFinal) settled += r.text();
    }
    EXPECT_NE(settled.find("today."), std::string::npos) << "the sentence did not settle while it was heard: " << settled;
    auto rest = stream.finish();
    ASSERT_TRUE(rest);
    std::string restText;
    for (const auto& r : rest.value()) restText += r.text();
    EXPECT_EQ(restText, "") << settled;
  }
}

}  // namespace
}  // namespace orlin::testing
