// "transcribeFile", "locales" and "ensureAssets" through the controller, on a scripted engine
// and in-memory audio files.
#include "app/helper.h"
#include "speech/background_task.h"
#include "speech/speech_commands.h"
#include "tests/speech/fake_speech_engine.h"
#include "tests/speech/pump.h"
#include "tests/support/captured_output.h"
#include "tests/support/fake_audio.h"
#include "tests/support/fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orlin::testing {
namespace {

// Runs the speech commands through a real Helper whose platform parts are fakes. A test sets up
// the fakes, calls start() to build the helper and register the commands, then sends JSON commands
// and reads the replies from out. The fakes are passed by address, so a test can also change them
// after start().
class SpeechCommandsTest : public ::testing::Test {
 protected:
  CapturedOutput out;
  MainLoop loop{std::make_shared<VirtualClock>()};
  FakeSystemInfo systemInfo;
  FakePermissionProbes probes;
  FakeSettingsOpener opener;
  FakeAudioFiles files;
  FakeSpeechEngine engine;
  FakeSpeechEngine modelEngine;  // one whose models are downloaded
  std::unique_ptr<Helper> helper;

  // Must run before request() or helper->handle(), since it creates the helper. Without the
  // engine, both the platform services and the speech commands get a null engine; the model engine
  // is passed only to the commands.
  void start(bool withEngine = true, bool withModelEngine = false) {
    MainLoop::setShared(&loop);
    PlatformServices services;
    services.systemInfo = &systemInfo;
    services.permissionProbes = &probes;
    services.settingsOpener = &opener;
    services.audioFiles = &files;
    services.speechEngine = withEngine ? &engine : nullptr;
    helper = std::make_unique<Helper>(loop, services);
    // A no-op keeps an exit asked for by the helper from ending the whole test process.
    helper->exitProcess = [](int) {};
    // The locale is a callback, so the setting is read when it is called, not fixed at
    // registration.
    addSpeechCommands(helper->commands(), {.loop = &loop,
                                           .engine = services.speechEngine,
                                           .modelEngine = withModelEngine ? &modelEngine : nullptr,
                                           .audioFiles = services.audioFiles,
                                           .locale = [this] { return helper->settings.locale; }});
  }
  // The order matters: background tasks may still use the helper and the fakes, so they are waited
  // for before the helper goes, and the shared loop pointer is cleared before the loop member it
  // points to is destroyed.
  void TearDown() override {
    waitForBackgroundTasks();
    helper.reset();
    MainLoop::setShared(nullptr);
  }
  // Sends the command and waits for its reply.
  Json request(Json command, const Json& rid = "r") {
    command["rid"] = rid;
    helper->handle(command);
    Json reply;
    // Replies are looked up by rid, so requests in one test need different ones; with a repeated
    // rid an earlier reply could end the wait at once. If none comes within 20 s, the null Json is
    // returned.
    pumpUntil(loop, [&] {
      auto replies = out.replies(rid);
      if (replies.empty()) return false;
      reply = replies.back();
      return true;
    });
    return reply;
  }
  // One second of 44.1 kHz stereo audio.
  void addFile(const std::string& path) {
    // The samples are interleaved: 44100 frames of two channels make 88200 floats. Neither the
    // rate nor the channel count matches the 16 kHz mono the engine is fed, so the audio has to be
    // converted on the way.
    FakeAudioFiles::File file{{44100, 2}, std::vector<float>(44100 * 2, 0.1f)};
    files.files[path] = file;
  }
};

TEST_F(SpeechCommandsTest, TranscribeFileRepliesWithTheTrimmedText) {
  start();
  addFile("/speech.wav");
  // The final pieces join to " Hello world. " and lose only the outer spaces; the provisional
  // piece is dropped.
  engine.script("en-US")->at(1, {finalResult(" Hello"), provisional(" ignored")});
  engine.script("en-US")->onFinish(std::vector<platform::SpeechResult>{finalResult(" world. ")});
  Json reply = request({{"cmd", "transcribeFile"}, {"path", "/speech.wav"}, {"contextualStrings", {"Orlin", "Linux"}}});
  EXPECT_EQ(reply["text"], "Hello world.");
  EXPECT_TRUE(reply["error"].is_null());
  EXPECT_TRUE(reply["ms"].is_number_integer());
  ASSERT_EQ(engine.opened().size(), 1u);
  EXPECT_FALSE(engine.opened()[0].volatileResults);  // final results only
  EXPECT_EQ(engine.opened()[0].contextualStrings, (std::vector<std::string>{"Orlin", "Linux"}));
  EXPECT_EQ(engine.opened()[0].locale, "en-US");  // the locale setting
  // The whole second went through at 16 kHz, one channel.
  EXPECT_EQ(engine.script("en-US")->samplesFed(), 16000u);
}

TEST_F(SpeechCommandsTest, TranscribeFileUsesEveryContextualString) {
  start();
  addFile("/a.wav");
  // All 150 strings are equal, so the count of 150 below also shows that repeats are kept, not
  // just that there is no lower cap.
  std::vector<std::string> many(150, "w");
  request({{"cmd", "transcribeFile"}, {"path", "/a.wav"}, {"locale", "de-DE"}, {"contextualStrings", many}});
  ASSERT_EQ(engine.opened().size(), 1u);
  EXPECT_EQ(engine.opened()[0].contextualStrings.size(), 150u);
  EXPECT_EQ(engine.opened()[0].locale, "de-DE");
}

TEST_F(SpeechCommandsTest, TranscribeFileReportsErrors) {
  start();
  addFile("/b.wav");
  engine.openFailures["fr-FR"] = PlatformError{"orlin.speech", 1, "No speech model serves fr-FR."};
  struct Case {
    Json command;
    std::string error;
  };
  // A path that is absent or not a string counts as empty: the second case has none, the third has
  // the number 7, and both errors name "".
  const Case cases[] = {
      {{{"cmd", "transcribeFile"}, {"path", "/missing.wav"}}, "The file \"/missing.wav\" could not be opened."},
      {{{"cmd", "transcribeFile"}}, "The file \"\" could not be opened."},
      {{{"cmd", "transcribeFile"}, {"path", 7}}, "The file \"\" could not be opened."},
      {{{"cmd", "transcribeFile"}, {"path", "/b.wav"}, {"locale", "fr-FR"}}, "No speech model serves fr-FR."},
  };
  int n = 0;
  for (const Case& c : cases) {
    Json reply = request(c.command, "e" + std::to_string(n++));
    EXPECT_TRUE(reply["text"].is_null()) << reply.dump();
    EXPECT_EQ(reply["error"], c.error);
    EXPECT_EQ(reply["ms"], 0);
  }
}

TEST_F(SpeechCommandsTest, TheFileEngineFailingMidwayIsAnError) {
  start();
  addFile("/c.wav");
  engine.script("en-US")->failFeedAt(1, PlatformError{"orlin.speech", 2, "The speech engine failed to process audio."});
  Json reply = request({{"cmd", "transcribeFile"}, {"path", "/c.wav"}});
  EXPECT_TRUE(reply["text"].is_null());
  EXPECT_EQ(reply["error"], "The speech engine failed to process audio.");
}

TEST_F(SpeechCommandsTest, WithoutTheStreamingEngineAnUnservedLanguageHasNoRecognizer) {
  engine.isAvailable = false;
  start();
  addFile("/d.wav");
  // handle() is called directly because request() would run the loop; the reply must already be
  // there when handle() returns.
  helper->handle({{"cmd", "transcribeFile"}, {"path", "/d.wav"}, {"locale", "de-DE"}, {"rid", 1}});
  auto replies = out.replies(1);  // before any task ran
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0]["text"].is_null());
  EXPECT_EQ(replies[0]["error"], "no recognizer");
  EXPECT_EQ(replies[0]["ms"], 0);

  // en-US is still served by the same unavailable engine, and this path hands the text back with
  // its spaces, unlike the streaming path, which trims it.
  engine.script("en-US")->onFinish(std::vector<platform::SpeechResult>{finalResult(" untrimmed ")});
  Json reply = request({{"cmd", "transcribeFile"}, {"path", "/d.wav"}}, 2);
  EXPECT_EQ(reply["text"], " untrimmed ");
}

TEST_F(SpeechCommandsTest, LocalesAreSortedLists) {
  engine.supported = {"fr-FR", "en-US", "de-DE"};
  engine.installed = {"en-US", "de-DE"};
  start();
  Json reply = request({{"cmd", "locales"}});
  EXPECT_EQ(reply["supported"], Json({"de-DE", "en-US", "fr-FR"}));
  EXPECT_EQ(reply["installed"], Json({"de-DE", "en-US"}));
}

TEST_F(SpeechCommandsTest, EnsureAssetsRepliesWithTheEnginesStatus) {
  engine.assetStatus = {{"en-US", "installed"}, {"de-DE", "error: The speech model for de-DE is missing."}};
  start();
  EXPECT_EQ(request({{"cmd", "ensureAssets"}}, 1)["status"], "installed");  // the locale setting
  EXPECT_EQ(request({{"cmd", "ensureAssets"}, {"locale", "de-DE"}}, 2)["status"],
            "error: The speech model for de-DE is missing.");
  EXPECT_EQ(request({{"cmd", "ensureAssets"}, {"locale", "ja-JP"}}, 3)["status"], "unsupported");
}

// An engine without a model is no streaming engine ("speechAnalyzer" false): the commands answer
// at once in the older recognizer's form.
TEST_F(SpeechCommandsTest, AnEngineWithoutAModelAnswersAsTheOlderRecognizer) {
  engine.isAvailable = false;
  // The underscore form must come out as fr-FR, and the list is sorted as well.
  engine.supported = {"fr_FR", "en-US"};
  engine.installed = {};
  start();
  helper->handle({{"cmd", "ensureAssets"}, {"rid", 1}});
  helper->handle({{"cmd", "locales"}, {"rid", 2}});
  ASSERT_EQ(out.replies(1).size(), 1u);  // before any background work ran
  ASSERT_EQ(out.replies(2).size(), 1u);
  EXPECT_EQ(out.replies(1)[0]["status"], "legacy");
  EXPECT_EQ(out.replies(2)[0]["supported"], Json({"en-US", "fr-FR"}));
  EXPECT_EQ(out.replies(2)[0]["installed"], Json::array());
}

TEST_F(SpeechCommandsTest, WithoutAnyEngine) {
  start(false);
  EXPECT_EQ(request({{"cmd", "ensureAssets"}}, 1)["status"], "legacy");
  Json locales = request({{"cmd", "locales"}}, 2);
  EXPECT_EQ(locales["supported"], Json::array());
  EXPECT_EQ(locales["installed"], Json::array());
  // The file exists, so the error can only come from the missing engine, not from opening the
  // file.
  addFile("/e.wav");
  EXPECT_EQ(request({{"cmd", "transcribeFile"}, {"path", "/e.wav"}}, 3)["error"], "no recognizer");
}

// The engine whose models are downloaded answers the language lists and the downloads, also
// before any of its models is installed; files go to it in the languages its model serves.
TEST_F(SpeechCommandsTest, TheModelEngineAnswersLanguagesDownloadsAndFilesItServes) {
  modelEngine.isAvailable = false;
  modelEngine.supported = {"en", "en-US", "de"};
  modelEngine.installed = {};
  modelEngine.assetStatus = {{"de-DE", "installed"}};
  modelEngine.assetsProgress = {{"de-DE", "openai/whisper-tiny", 0, 300, false},
                                {"de-DE", "openai/whisper-tiny", 300, 300, true}};
  start(true, true);
  Json locales = request({{"cmd", "locales"}}, 1);
  EXPECT_EQ(locales["supported"], Json({"de", "en", "en-US"}));
  EXPECT_EQ(locales["installed"], Json::array());
  EXPECT_EQ(request({{"cmd", "ensureAssets"}, {"locale", "de-DE"}}, 2)["status"], "installed");
  auto progress = out.events("assetsProgress");
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[1]["locale"], "de-DE");
  EXPECT_EQ(progress[1]["model"], "openai/whisper-tiny");
  EXPECT_EQ(progress[1]["receivedBytes"], 300);
  EXPECT_EQ(progress[1]["totalBytes"], 300);
  // A line in the log for each report.
  auto logs = out.logLines();
  // Exactly two, one per report, so no other log line up to here may name the model.
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](const std::string& l) { return l.find("openai/whisper-tiny") != std::string::npos; }), 2);
  EXPECT_EQ(request({{"cmd", "ensureAssets"}, {"locale", "ja-JP"}}, 3)["status"], "unsupported");

  // The model engine now has de-DE installed. The next file names de-DE and goes to it; the one
  // after names no language, falls back to the en-US setting, which is not installed here, and
  // goes to the other engine.
  modelEngine.installed = {"de-DE"};
  modelEngine.isAvailable = true;
  addFile("/f.wav");
  modelEngine.script("de-DE")->onFinish(std::vector<platform::SpeechResult>{finalResult(" Guten Tag. ")});
  engine.script("en-US")->onFinish(std::vector<platform::SpeechResult>{finalResult(" Good day. ")});
  EXPECT_EQ(request({{"cmd", "transcribeFile"}, {"path", "/f.wav"}, {"locale", "de-DE"}}, 4)["text"], "Guten Tag.");
  EXPECT_EQ(request({{"cmd", "transcribeFile"}, {"path", "/f.wav"}}, 5)["text"], "Good day.");
  EXPECT_EQ(modelEngine.opened().size(), 1u);
  EXPECT_EQ(engine.opened().size(), 1u);

  // A model that does not load stops serving: the file goes to the dictation engine.
  modelEngine.onPrepare = [this](const std::string&) { modelEngine.installed = {}; };
  engine.script("de-DE")->onFinish(std::vector<platform::SpeechResult>{finalResult(" Guten Morgen. ")});
  EXPECT_EQ(request({{"cmd", "transcribeFile"}, {"path", "/f.wav"}, {"locale", "de-DE"}}, 6)["text"], "Guten Morgen.");
  EXPECT_EQ(modelEngine.opened().size(), 1u);
}

}  // namespace
}  // namespace orlin::testing
