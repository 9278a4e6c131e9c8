// Files transcribed by Whisper through the built helper, with whisper-tiny from the build tree's
// shared model store: a 60 s recording in 30 s windows, a German sentence in its language, and a
// silent file that gives no words.
#include "tests/speech/speech_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/helper_process.h"
#include "tests/support/whisper_tiny.h"
#include "tests/whisper/english_normalizer.h"
#include "tests/whisper/reference_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

namespace orlin::testing {
namespace {

std::vector<int16_t> pcm(const std::vector<float>& samples) {
  std::vector<int16_t> out;
  for (float s : samples) out.push_back(static_cast<int16_t>(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
  return out;
}

class WhisperFileEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!ensureWhisperTiny(&error)) GTEST_SKIP() << "whisper-tiny could not be had: " << error;
  }
  HelperProcess start() {
    return HelperProcess({{"ORLIN_SPEECH_MODELS", sharedModelsFolder()}, {"ORLIN_SPEECH_MODEL", kWhisperTiny}});
  }
  TempDir dir;
};

TEST_F(WhisperFileEndToEnd, ASixtySecondRecordingIsWrittenDownWindowByWindow) {
  // The LibriVox recordings one after another with a second's pause, until a minute is full.
  std::vector<float> samples;
  std::string said;
  while (samples.size() < 60 * 16000) {
    for (const auto& clip : whisperReferenceClips()) {
      if (clip.kind != "librivox" || samples.size() >= 60 * 16000) continue;
      const auto s = clip.samples();
      samples.insert(samples.end(), s.begin(), s.end());
      samples.insert(samples.end(), 16000, 0.0f);
      said += clip.text + " ";
    }
  }
  ASSERT_TRUE(writeWav(dir.path() + "/minute.wav", pcm(samples)));

  auto helper = start();
  auto ready = helper.waitForEvent("ready", 20);
  ASSERT_TRUE(ready);
  auto reply = helper.request({{"cmd", "transcribeFile"}, {"path", dir.path() + "/minute.wav"}, {"locale", "en-US"}}, "f", 240);
  ASSERT_TRUE(reply) << helper.stderrText();
  ASSERT_TRUE((*reply)["text"].is_string()) << reply->dump();
  EXPECT_TRUE((*reply)["error"].is_null());
  const std::string text = (*reply)["text"];
  // The recordings' own figure for tiny is 7 % (tests/whisper); the joins add a little.
  EXPECT_LE(englishWordErrors(said, text).rate(), 0.10) << text;
  EXPECT_EQ(text.front(), 'A') << "no leading space: " << text;
  EXPECT_GT((*reply)["ms"].get<int>(), 0);
}

TEST_F(WhisperFileEndToEnd, SpeechIsHeardInTheLocalesLanguageAndSilenceGivesNoWords) {
  ASSERT_TRUE(writeWav(dir.path() + "/silence.wav", std::vector<int16_t>(3 * 16000, 0)));
  auto helper = start();
  ASSERT_TRUE(helper.waitForEvent("ready", 20));
  auto german = helper.request(
      {{"cmd", "transcribeFile"}, {"path", whisperReferenceClip("german").path}, {"locale", "de-DE"}}, "g", 120);
  ASSERT_TRUE(german) << helper.stderrText();
  ASSERT_TRUE((*german)["text"].is_string()) << german->dump();
  EXPECT_NE((*german)["text"].get<std::string>().find("Termin"), std::string::npos) << (*german)["text"];
  auto silence = helper.request({{"cmd", "transcribeFile"}, {"path", dir.path() + "/silence.wav"}}, "s", 120);
  ASSERT_TRUE(silence);
  EXPECT_EQ((*silence)["text"], "");
  EXPECT_TRUE((*silence)["error"].is_null());
}

}  // namespace
}  // namespace orlin::testing
