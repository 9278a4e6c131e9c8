// The built helper with the real speech engine: file transcription, the language lists, the
// model check, and a dictation spoken into a private PulseAudio server's virtual microphone.
#include "tests/speech/speech_fixtures.h"
#include "tests/support/helper_process.h"
#include "tests/support/hub_stand_in.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orlin::testing {
namespace {

class SpeechEndToEnd : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path(const std::string& name) { return dir.path() + "/" + name; }
};

TEST_F(SpeechEndToEnd, FileTranscriptionLanguagesAndAssets) {
  const std::string sentence = "we will meet at the office on monday";
  ASSERT_TRUE(makeSpeechWav(path("speech.wav"), {sentence}));
  ASSERT_TRUE(makeQuietWav(path("quiet.wav"), 2.0));

  // No Whisper model is installed: files go to PocketSphinx; the languages are an English-only
  // Whisper model's.
  HelperProcess helper({{"ORLIN_SPEECH_MODELS", path("store")}, {"ORLIN_SPEECH_MODEL", "openai/whisper-tiny.en"}});
  auto ready = helper.waitForEvent("ready", 20);
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["speechAnalyzer"], true);

  auto reply = helper.request({{"cmd", "transcribeFile"}, {"path", path("speech.wav")}}, "f", 60);
  ASSERT_TRUE(reply);
  ASSERT_TRUE((*reply)["text"].is_string()) << reply->dump();
  EXPECT_TRUE((*reply)["error"].is_null());
  // Measured here: 0 word errors of 8; allow one.
  EXPECT_LE(wordErrorRate(sentence, (*reply)["text"]), 1.0 / 8.0) << (*reply)["text"];
  EXPECT_GT((*reply)["ms"].get<int>(), 0);

  reply = helper.request({{"cmd", "transcribeFile"}, {"path", path("quiet.wav")}}, "q", 60);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["text"], "");
  EXPECT_TRUE((*reply)["error"].is_null());

  reply = helper.request({{"cmd", "transcribeFile"}, {"path", path("missing.wav")}}, "m", 30);
  ASSERT_TRUE(reply);
  EXPECT_TRUE((*reply)["text"].is_null());
  ASSERT_TRUE((*reply)["error"].is_string());
  EXPECT_NE((*reply)["error"].get<std::string>().find("missing.wav"), std::string::npos);
  EXPECT_EQ((*reply)["ms"], 0);

  reply = helper.request({{"cmd", "locales"}}, "l", 30);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["supported"], Json({"en", "en-US"}));
  EXPECT_EQ((*reply)["installed"], Json::array());
  reply = helper.request({{"cmd", "ensureAssets"}, {"locale", "ja-JP"}}, "b", 30);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["status"], "unsupported");
}

// With a Whisper model installed, files in its languages go to it; one that does not load (these
// weights are random bytes) leaves them to PocketSphinx.
TEST_F(SpeechEndToEnd, AWhisperModelThatDoesNotLoadLeavesFilesToPocketSphinx) {
  const std::string sentence = "we will meet at the office on monday";
  ASSERT_TRUE(makeSpeechWav(path("speech.wav"), {sentence}));
  HubStandIn::writeCheckpoint(path("store"), "openai/whisper-tiny", 4096);
  HelperProcess helper({{"ORLIN_SPEECH_MODELS", path("store")}, {"ORLIN_SPEECH_MODEL", "openai/whisper-tiny"}});
  ASSERT_TRUE(helper.waitForEvent("ready", 20));
  auto locales = helper.request({{"cmd", "locales"}}, "l", 30);
  ASSERT_TRUE(locales);
  EXPECT_EQ((*locales)["installed"].size(), 100u);
  for (const char* rid : {"f1", "f2"}) {
    auto reply = helper.request({{"cmd", "transcribeFile"}, {"path", path("speech.wav")}}, rid, 60);
    ASSERT_TRUE(reply);
    ASSERT_TRUE((*reply)["text"].is_string()) << reply->dump();
    EXPECT_LE(wordErrorRate(sentence, (*reply)["text"]), 1.0 / 8.0) << (*reply)["text"];
  }
  EXPECT_NE(helper.stderrText().find("the speech model openai/whisper-tiny does not load"), std::string::npos);
}

// "speechAnalyzer" follows the PocketSphinx model folder the test makes: empty, then holding the
// packaged model. The language lists and model checks answer from the Whisper engine either way.
TEST_F(SpeechEndToEnd, SpeechCommandsFollowTheModelFolder) {
  const std::string models = path("models");
  std::filesystem::create_directories(models);
  for (const bool withModel : {false, true}) {
    SCOPED_TRACE(withModel ? "with the model" : "without a model");
    if (withModel) std::filesystem::create_directory_symlink("/usr/share/pocketsphinx/model/en-us", models + "/en-us");
    HelperProcess helper({{"ORLIN_POCKETSPHINX_MODELS", models},
                          {"ORLIN_SPEECH_MODELS", path("store")},
                          {"ORLIN_SPEECH_MODEL", "openai/whisper-tiny.en"}});
    auto ready = helper.waitForEvent("ready", 20);
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)["speechAnalyzer"], withModel);
    EXPECT_EQ((*ready)["speechEngine"], "pocketsphinx");
    auto assets = helper.request({{"cmd", "ensureAssets"}, {"locale", "de-DE"}}, "a", 30);
    ASSERT_TRUE(assets);
    EXPECT_EQ((*assets)["status"], "unsupported");
    auto locales = helper.request({{"cmd", "locales"}}, "l", 30);
    ASSERT_TRUE(locales);
    EXPECT_EQ((*locales)["supported"], Json({"en", "en-US"}));
    EXPECT_EQ((*locales)["installed"], Json::array());
  }
}

TEST_F(SpeechEndToEnd, ADictationSpokenIntoTheMicrophoneEndsInItsTranscript) {
  const std::string sentence = "the weather is nice today";
  ASSERT_TRUE(makeSpeechWav(path("dictation.wav"), {sentence}, 0));
  PulseServer pulse;
  ASSERT_TRUE(pulse.ok()) << pulse.error();
  HelperProcess helper(pulse.env());
  ASSERT_TRUE(helper.waitForEvent("ready", 20));
  ASSERT_TRUE(pulse.waitForMicrophone());
  ASSERT_TRUE(helper.request({{"cmd", "configure"}, {"engine", "apple"}, {"hotkeysEnabled", false}}, "c", 20));
  auto started = helper.request({{"cmd", "start"}, {"mode", "dictation"}}, "s", 20);
  ASSERT_TRUE(started);
  ASSERT_EQ((*started)["ok"], true) << started->dump();
  ASSERT_TRUE(pulse.playIntoMicrophone(path("dictation.wav")));
  // Recognition runs while the user speaks: partial text comes before the recording stops.
  ASSERT_TRUE(helper.waitForEvent("partial", 30));
  ASSERT_TRUE(helper.request({{"cmd", "stop"}}, "t", 20));
  auto transcript = helper.waitForEvent("transcript", 60);
  ASSERT_TRUE(transcript);
  EXPECT_EQ((*transcript)["engine"], "apple-speechanalyzer");
  EXPECT_EQ((*transcript)["language"], "en-US");
  // Measured here: 0 word errors of 5 on an idle machine; under load the live decoder has also
  // heard "to date" for "today" (two errors by word count), so two are allowed.
  EXPECT_LE(wordErrorRate(sentence, (*transcript)["text"]), 0.4) << (*transcript)["text"];
  EXPECT_GE((*transcript)["asrMs"].get<int>(), 0);
}

}  // namespace
}  // namespace orlin::testing
