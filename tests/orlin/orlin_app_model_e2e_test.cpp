// The speech model at the desktop app's first start, on a private desktop with the built helper:
// fetched from a loopback stand-in of the hub with its progress in one notification that updates
// in place, then dictation on Whisper, where two dictations in a row read as two sentences; on
// sway, with the progress as the status icon's title on swaybar's tray too; and
// with no network, dictation on PocketSphinx all the same and a notice that says why the model
// could not be fetched and how to try again.
#include "tests/orlin/orlin_app_desktop.h"
#include "tests/orlin/orlin_app_on_sway.h"
#include "tests/orlin/status_tray.h"
#include "tests/orlin/terminal_target.h"
#include "tests/support/hub_stand_in.h"
#include "tests/support/notification_server.h"
#include "tests/support/whisper_tiny.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <tuple>

namespace orlin::testing {
namespace {

using Notification = NotificationServer::Notification;

// The download's progress in one notice from the first word to the last (`ready`): each update
// takes the place of the one before.
void expectProgressInOneNotice(const NotificationServer& notifications, const Notification& ready, const std::string& model) {
  const auto all = notifications.notifications();
  const auto first = std::find_if(all.begin(), all.end(), [](const Notification& n) {
    return n.summary == "Orlin is downloading its speech model";
  });
  ASSERT_NE(first, all.end());
  EXPECT_NE(first->body.find("Dictation uses the basic engine until the model has downloaded."), std::string::npos)
      << first->body;
  int updates = 0;
  for (auto n = first + 1; n != all.end(); ++n) {
    if (n->summary.find("speech model") == std::string::npos) continue;
    EXPECT_EQ(n->replacesId, first->id) << n->summary;
    updates += n->summary.find(" %)") != std::string::npos;
  }
  EXPECT_GE(updates, 2) << "progress was not shown while downloading";
  EXPECT_EQ(ready.replacesId, first->id);
  EXPECT_NE(ready.body.find("Dictation now uses " + model + "."), std::string::npos) << ready.body;
}

TEST_F(OrlinAppE2E, TheFirstStartFetchesTheModelWithProgressThenTwoDictationsReadAsTwoSentences) {
  std::string error;
  ASSERT_TRUE(ensureWhisperTiny(&error)) << error;
  NotificationServer notifications(x->sessionBusAddress());
  ASSERT_TRUE(notifications.ok());
  HubStandIn hub(sharedModelsFolder());  // serves the build tree's copy of whisper-tiny
  hub.setRate(80 << 20);                 // about two seconds for the weights
  auto app = startApp(config("[speech]\nmodel = \"" + std::string(kWhisperTiny) + "\"\n"),
                      {{"HF_ENDPOINT", hub.endpoint()}});
  ASSERT_TRUE(app->waitForLog("the speech model openai/whisper-tiny is installed; dictation uses it", 60)) << app->log();
  const auto ready = waitForNotice(notifications, "Orlin's speech model is ready", 10);
  ASSERT_TRUE(ready) << app->log();

  expectProgressInOneNotice(notifications, *ready, kWhisperTiny);

  // Whisper's capitals and punctuation, with its leading space, joined to the text before.
  ChildProcess zenity = entry();
  ASSERT_TRUE(dictate(*app)) << app->log();
  ASSERT_TRUE(dictate(*app)) << app->log();
  const std::string typed = entryText(zenity);
  std::cout << "typed: " << typed;
  EXPECT_TRUE(std::regex_match(typed, std::regex("[A-Z][^\n]*[.!?] [A-Z][^\n]*[.!?]\n"))) << typed;
  EXPECT_EQ(typed.find("  "), std::string::npos) << typed;
  // whisper-tiny mishears espeak's voice now and then ("But wherever it's nice today.").
  EXPECT_GE(wordsFound(typed, kSentence), 2) << typed;

  auto models = app->cli({"models"});
  ASSERT_TRUE(models);
  EXPECT_TRUE(std::regex_search(*models, std::regex("openai/whisper-tiny +15[0-9] MB   in use"))) << *models;
}

// The same on sway: the progress also as the status icon's title (the tooltip) on swaybar's tray,
// which is read as the host reads it all through the download; then dictation on Whisper.
TEST(OrlinAppModelOnSway, TheFirstStartFetchesTheModelWithProgressInTheNoticeAndTheIconsTitle) {
  std::string error;
  ASSERT_TRUE(ensureWhisperTiny(&error)) << error;
  SwayDesktop desktop({.config = kSwaybarWithATray, .sessionBus = true, .busForEveryUser = true});
  ASSERT_TRUE(desktop.ready(error)) << error;
  TrayReader tray(desktop.busAddress());
  ASSERT_TRUE(tray.ok());
  ASSERT_TRUE(eventually([&] { return tray.hostRunning(); }, 20)) << "swaybar's tray did not register";
  NotificationServer notifications(desktop.busAddress());
  ASSERT_TRUE(notifications.ok());
  HubStandIn hub(sharedModelsFolder());
  hub.setRate(80 << 20);

  std::mutex mutex;
  std::vector<std::string> titles;  // each title the icon had, in turn
  std::atomic<bool> watching = true;
  std::thread watcher([&] {
    while (watching) {
      if (const auto item = tray.firstItem()) {
        const std::string title = tray.text(item->service, item->path, "org.kde.StatusNotifierItem", "Title");
        std::lock_guard lock(mutex);
        if (!title.empty() && (titles.empty() || titles.back() != title)) titles.push_back(title);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  auto app = desktop.startApp(SwayDesktop::settings("[speech]\nmodel = \"" + std::string(kWhisperTiny) + "\"\n"),
                              {{"HF_ENDPOINT", hub.endpoint()}});
  const bool installed = app->waitForLog("the speech model openai/whisper-tiny is installed; dictation uses it", 60).has_value();
  const auto ready = waitForNotice(notifications, "Orlin's speech model is ready", 10);
  const bool idle = eventually([&] {
    std::lock_guard lock(mutex);
    return !titles.empty() && titles.back() == "Orlin";
  });
  watching = false;
  watcher.join();
  ASSERT_TRUE(installed && ready) << app->log();
  expectProgressInOneNotice(notifications, *ready, kWhisperTiny);
  std::string seen;
  for (const auto& t : titles) seen += t + "\n";
  EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](const std::string& t) {
    return std::regex_match(t, std::regex("Orlin: downloading openai/whisper-tiny, [0-9]+ % \\([0-9.]+ MB of 1[0-9]{2} MB\\)"));
  })) << seen;
  EXPECT_TRUE(idle) << seen;

  // Whisper's capitals and punctuation, into foot.
  TempDir dir;
  chmod(dir.path().c_str(), 0777);
  const std::string file = dir.path() + "/typed";
  ChildProcess term = desktop.open({"foot", "--title=Terminal target", "sh", "-c", catAsTyped(file)}, "Terminal target");
  ASSERT_TRUE(desktop.dictate(*app)) << app->log();
  const std::string inserted = latest(*app).finalText;
  const std::string typed = fileTextOnce(file, [&](const std::string& t) { return t == inserted; });
  EXPECT_EQ(typed, inserted);
  EXPECT_TRUE(std::regex_match(typed, std::regex("[A-Z][^\n]*[.!?]"))) << typed;
  EXPECT_GE(wordsFound(typed, kSentence), 2) << typed;
}

TEST_F(OrlinAppE2E, WithoutNetworkDictationUsesPocketSphinxAndTheNoticeSaysWhyTheModelIsMissing) {
  NotificationServer notifications(x->sessionBusAddress());
  ASSERT_TRUE(notifications.ok());
  auto app = startApp(config(), {{"HF_ENDPOINT", "http://127.0.0.1:1"}});  // nothing listens there
  const auto failed = waitForNotice(notifications, "Orlin could not fetch its speech model", 30);
  ASSERT_TRUE(failed) << app->log();
  EXPECT_NE(failed->body.find("openai/whisper-base.en: No network"), std::string::npos) << failed->body;
  EXPECT_NE(failed->body.find("Dictation uses the basic engine meanwhile."), std::string::npos) << failed->body;
  EXPECT_NE(failed->body.find("orlin models get openai/whisper-base.en"), std::string::npos) << failed->body;

  ChildProcess zenity = entry();
  ASSERT_TRUE(dictate(*app)) << app->log();
  const std::string typed = entryText(zenity);
  EXPECT_GE(wordsFound(typed, kSentence), 3) << typed;
  EXPECT_EQ(typed.find('.'), std::string::npos) << "PocketSphinx gives no punctuation: " << typed;

  auto models = app->cli({"models"});
  ASSERT_TRUE(models);
  EXPECT_NE(models->find("The model in use, openai/whisper-base.en, is not downloaded yet"), std::string::npos) << *models;

  // Another model in the settings: it applies at the next start, and the notice says how to get it.
  app->writeConfig(config("[speech]\nmodel = \"openai/whisper-small\"\n"));
  const auto changed = waitForNotice(notifications, "Orlin's speech model changes at its next start", 10);
  ASSERT_TRUE(changed) << app->log();
  EXPECT_EQ(changed->body, "Start Orlin again to use openai/whisper-small. To download it now: orlin models get "
                           "openai/whisper-small.");
}

// `orlin models get NAME` through a helper it starts: progress lines (not a terminal), then
// "installed"; a name the hub does not have says so and ends with status 1.
TEST(OrlinModelsGet, DownloadsThroughAHelperWithProgressAndSaysWhyItCannot) {
  TempDir home, hubFolder;
  HubStandIn::writeCheckpoint(hubFolder.path(), "test/whisper-fake", 4 << 20);
  HubStandIn hub(hubFolder.path());
  hub.setRate(4 << 20);  // about a second
  auto run = [&](const std::string& name, std::string& err) {
    ChildProcess::Options o;
    o.env = {{"HOME", home.path()},           {"XDG_CONFIG_HOME", home.path() + "/config"},
             {"XDG_DATA_HOME", home.path() + "/data"}, {"XDG_RUNTIME_DIR", home.path()},
             {"HF_ENDPOINT", hub.endpoint()}, {"ORLIN_HELPER", ORLIN_HELPER_BINARY}};
    o.pipeStdout = true;
    o.pipeStderr = true;
    ChildProcess child({ORLIN_APP_BINARY, "models", "get", name}, o);
    std::string out;
    std::tie(out, err) = child.readOutputAndError(60);
    return std::make_pair(child.wait(10), out);
  };
  std::string err;
  const auto [status, out] = run("test/whisper-fake", err);
  EXPECT_EQ(status, 0) << out << err;
  EXPECT_EQ(out, "test/whisper-fake is installed.\n") << err;
  EXPECT_NE(err.find("Downloading test/whisper-fake\n"), std::string::npos) << err;
  EXPECT_NE(err.find("%  4 MB of 4 MB\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("[orlin-helper]"), std::string::npos) << "the helper's own log stays out of the way";
  EXPECT_TRUE(std::filesystem::exists(home.path() + "/data/orlin/models/test/whisper-fake/model.safetensors"));

  const auto [missingStatus, missingOut] = run("test/not-there", err);
  EXPECT_EQ(missingStatus, 1);
  EXPECT_NE(err.find("orlin: test/not-there could not be fetched: "), std::string::npos) << err;
}

}  // namespace
}  // namespace orlin::testing
