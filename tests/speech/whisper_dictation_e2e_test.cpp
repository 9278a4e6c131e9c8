// A dictation through the built helper with whisper-tiny from the build tree's shared store,
// spoken into a private PulseAudio server's virtual microphone: "ready" names Whisper, the
// provisional text grows while the recording runs, and the transcript is the recording's text.
#include "tests/support/helper_process.h"
#include "tests/support/pulse_server.h"
#include "tests/support/whisper_tiny.h"
#include "tests/whisper/english_normalizer.h"
#include "tests/whisper/reference_data.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

class WhisperDictationEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!ensureWhisperTiny(&error)) GTEST_SKIP() << "whisper-tiny could not be had: " << error;
    ASSERT_TRUE(pulse.ok()) << pulse.error();
  }
  std::map<std::string, std::string> env() const {
    auto e = pulse.env();
    e["ORLIN_SPEECH_MODELS"] = sharedModelsFolder();
    e["ORLIN_SPEECH_MODEL"] = kWhisperTiny;
    return e;
  }
  PulseServer pulse;
};

TEST_F(WhisperDictationEndToEnd, PartialTextGrowsAndTheTranscriptIsWhatWasSaid) {
  HelperProcess helper(env());
  const auto& clip = whisperReferenceClip("librivox_0870");  // 7.1 s of read speech
  auto ready = helper.waitForEvent("ready", 20);
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["speechEngine"], "whisper");
  EXPECT_EQ((*ready)["speechModel"], kWhisperTiny);
  ASSERT_TRUE(pulse.waitForMicrophone());
  ASSERT_TRUE(helper.request({{"cmd", "configure"}, {"engine", "apple"}, {"hotkeysEnabled", false}}, "c", 20));
  auto started = helper.request({{"cmd", "start"}, {"mode", "dictation"}}, "s", 20);
  ASSERT_TRUE(started);
  ASSERT_EQ((*started)["ok"], true) << started->dump();
  auto playing = pulse.startPlayingIntoMicrophone(clip.path);
  // The partial text while the recording is spoken, until the speech has been heard whole.
  std::vector<std::string> partials;
  const size_t words = normalizedEnglishWords(clip.text).size();
  helper.waitFor(
      [&](const Json& e) {
        if (e["event"] == "partial" && e["text"].is_string()) partials.push_back(e["text"]);
        return !partials.empty() && normalizedEnglishWords(partials.back()).size() + 2 >= words;
      },
      30);
  ASSERT_TRUE(helper.request({{"cmd", "stop"}}, "t", 20));
  auto transcript = helper.waitForEvent("transcript", 60);
  ASSERT_TRUE(transcript) << helper.stderrText();
  EXPECT_EQ((*transcript)["engine"], "apple-speechanalyzer");
  EXPECT_EQ((*transcript)["language"], "en-US");
  const std::string text = (*transcript)["text"];
  EXPECT_LE(englishWordErrors(clip.text, text).rate(), 0.15) << text;
  // Passes every 0.5 s of audio: several partials, and the last of them holds more words.
  ASSERT_GE(partials.size(), 3u) << helper.stderrText();
  EXPECT_GT(normalizedEnglishWords(partials.back()).size(), normalizedEnglishWords(partials.front()).size());
}

// English with German as the other candidate: one model hears which is spoken, once, and the
// transcript says German.
TEST_F(WhisperDictationEndToEnd, TheCandidateLanguageSpokenWins) {
  HelperProcess helper(env());
  ASSERT_TRUE(helper.waitForEvent("ready", 20));
  ASSERT_TRUE(pulse.waitForMicrophone());
  ASSERT_TRUE(helper.request({{"cmd", "configure"}, {"engine", "apple"}, {"hotkeysEnabled", false}, {"locale", "en-US"},
                              {"altLanguages", {"de-DE"}}},
                             "c", 20));
  for (const char* clip : {"german", "dictation_dentist"}) {
    SCOPED_TRACE(clip);
    auto started = helper.request({{"cmd", "start"}, {"mode", "dictation"}}, std::string("s") + clip, 20);
    ASSERT_TRUE(started);
    ASSERT_EQ((*started)["ok"], true) << started->dump();
    ASSERT_TRUE(pulse.playIntoMicrophone(whisperReferenceClip(clip).path));
    ASSERT_TRUE(helper.request({{"cmd", "stop"}}, std::string("t") + clip, 20));
    auto transcript = helper.waitForEvent("transcript", 60);
    ASSERT_TRUE(transcript) << helper.stderrText();
    const std::string text = (*transcript)["text"];
    if (std::string(clip) == "german") {
      EXPECT_EQ((*transcript)["language"], "de-DE") << text;
      EXPECT_NE(text.find("möchte morgen"), std::string::npos) << text;  // tiny mishears "Termin" through the microphone
    } else {
      EXPECT_EQ((*transcript)["language"], "en-US") << text;
      // tiny has heard "an antist" for "the dentist" here under load: the words, mostly.
      EXPECT_LE(englishWordErrors(whisperReferenceClip(clip).text, text).rate(), 0.35) << text;
    }
  }
}

}  // namespace
}  // namespace orlin::testing
