// The Whisper stream: what passes over a growing recording agree on (table cases), and a
// recording of read speech fed as a microphone gives it, with whisper-tiny: provisional text
// from the first second on, sentences final while the speech goes on, and the final text right;
// a sentence final before the end is not heard again in the rest.
#include "platform/linux/whisper/pass_agreement.h"
#include "platform/linux/whisper/whisper_stream.h"
#include "tests/speech/speech_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/whisper_tiny.h"
#include "tests/whisper/english_normalizer.h"
#include "tests/whisper/reference_data.h"

#include <gtest/gtest.h>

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
  EXPECT_TRUE(std::is_sorted(finalTimes.begin(), finalTimes.end()));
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
