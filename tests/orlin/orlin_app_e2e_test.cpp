// The built desktop app on a private desktop: Xvfb with openbox, a session bus with AT-SPI,
// PulseAudio with a virtual microphone. The push-to-talk keys are held with xdotool while
// speech plays into the microphone, and the words must stand in a focused zenity entry.
#include "tests/orlin/orlin_app_desktop.h"
#include "tests/polish/model_server.h"
#include "tests/support/notification_server.h"
#include "tests/support/pulse_server.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <csignal>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace orlin::testing {
namespace {

TEST_F(OrlinAppE2E, HeldShortcutDictatesIntoTheFocusedEntryAndBadSettingsAreRejected) {
  auto app = startApp(config("keep_audio = true\n"));
  // Two broken files: each is reported with its line, and the last good settings stay.
  size_t from = app->logSize();
  app->writeConfig("[shortcuts]\npush_to_talk = [\"ctrl\", \"opt\"\n[audio]\n");
  auto syntax = app->waitForLog("; keeping the previous settings", 10, from);
  ASSERT_TRUE(syntax) << app->log();
  EXPECT_NE(app->log().find("config.toml line 3: "), std::string::npos) << app->log();
  from = app->logSize();
  app->writeConfig("[shortcuts]\n\npush_to_talk = [\"ctrl\", \"hyperr\"]\n");
  ASSERT_TRUE(app->waitForLog("; keeping the previous settings", 10, from)) << app->log();
  EXPECT_NE(app->log().find("config.toml line 3: unknown shortcut name \"hyperr\" in push_to_talk", from),
            std::string::npos)
      << app->log();

  ChildProcess zenity = entry();
  ASSERT_TRUE(dictate(*app)) << app->log();
  const std::string typed = entryText(zenity);
  // The entry holds what the helper heard, begun with a capital as the field's start, and the
  // history has it with the app's name.
  const Latest heard = latest(*app);
  ASSERT_FALSE(heard.heard.empty()) << app->log();
  EXPECT_EQ(typed, atFieldStart(heard.heard) + "\n");
  EXPECT_EQ(heard.finalText, atFieldStart(heard.heard));
  auto history = app->cli({"history", "5"});
  ASSERT_TRUE(history);
  EXPECT_NE(history->find("Zenity"), std::string::npos) << *history;
  EXPECT_NE(history->find("audio: " + app->env().at("XDG_DATA_HOME") + "/orlin/audio/"), std::string::npos) << *history;
  // The spoken words stand in the entry; a word or two may be misheard (accuracy in detail is the
  // speech tests' business).
  std::cout << "heard: " << heard.heard << " (" << wordsFound(typed, kSentence) << " of 5 words)\n";
  EXPECT_GE(wordsFound(typed, kSentence), 3) << typed;
}

TEST_F(OrlinAppE2E, PolishedTextIsInsertedAndWithoutAServerTheRawTextWithANotice) {
  {
    ModelServer model(ModelServer::Script::normal);
    auto app = startApp(config("[polish]\nenabled = true\nserver = \"" + model.address() + "\"\n"));
    ChildProcess zenity = entry();
    ASSERT_TRUE(dictate(*app)) << app->log();
    const std::string typed = entryText(zenity);
    const Latest heard = latest(*app);
    ASSERT_FALSE(heard.heard.empty()) << app->log();
    EXPECT_EQ(typed, atFieldStart(ModelServer::polished(heard.heard)) + "\n");
    EXPECT_EQ(heard.finalText, atFieldStart(ModelServer::polished(heard.heard)));
    ASSERT_FALSE(model.requests("/v1/chat/completions").empty());
  }
  {
    NotificationServer notifications(x->sessionBusAddress());
    ASSERT_TRUE(notifications.ok());
    const std::string down = "http://127.0.0.1:" + std::to_string(ModelServer::closedPort());
    auto app = startApp(config("[polish]\nenabled = true\nserver = \"" + down + "\"\n"));
    ChildProcess zenity = entry();
    ASSERT_TRUE(dictate(*app)) << app->log();
    const std::string typed = entryText(zenity);
    const Latest heard = latest(*app);
    ASSERT_FALSE(heard.heard.empty()) << app->log();
    EXPECT_EQ(typed, atFieldStart(heard.heard) + "\n");
    // The desktop's notification service shows why (after the notice at start that the model is
    // not ready).
    std::optional<NotificationServer::Notification> failed;
    for (size_t count = 1; !failed && notifications.waitForCount(count, 20); ++count) {
      const auto shown = notifications.notifications()[count - 1];
      if (shown.summary.rfind("Orlin: polishing failed (", 0) == 0) failed = shown;
    }
    ASSERT_TRUE(failed) << app->log();
    EXPECT_EQ(failed->appName, "Orlin");
    EXPECT_NE(failed->summary.find("the text was typed as heard"), std::string::npos) << failed->summary;
    EXPECT_NE(failed->body.find("[polish]"), std::string::npos) << failed->body;
    EXPECT_EQ(app->log().find("[orlin] Orlin: polishing failed ("), std::string::npos) << app->log();
  }
}

TEST_F(OrlinAppE2E, CommandModeReplacesTheSelectionAndWithoutANotificationServiceSaysWhyOnStandardError) {
  // The model answers with the selection it was given, in capitals.
  ModelServer model([](const ModelServer::Request& r) {
    if (r.path != "/v1/chat/completions") return ModelServer::scripted(ModelServer::Script::normal)(r);
    const std::string body = r.body;
    const bool selected = body.find("Selected text:\\nalpha beta") != std::string::npos;
    return ModelServer::chatAnswer(selected ? "ALPHA BETA" : "no selection");
  });
  {
    auto app = startApp(config("[polish]\nserver = \"" + model.address() + "\"\n"));
    ChildProcess zenity = entry();
    ASSERT_EQ(runIn(x->env(), {"xdotool", "type", "--delay", "20", "alpha beta"}), 0);
    ASSERT_EQ(runIn(x->env(), {"xdotool", "key", "ctrl+a"}), 0);
    ASSERT_TRUE(dictate(*app, true)) << app->log();
    EXPECT_EQ(entryText(zenity), "ALPHA BETA\n") << app->log();
    ASSERT_FALSE(model.requests("/v1/chat/completions").empty());
    EXPECT_NE(model.requests("/v1/chat/completions").back().body.find("Instruction: "), std::string::npos);
  }
  {
    // With the model gone the selection stays; no notification service runs on the bus now, so
    // the notice goes to standard error.
    const std::string down = "http://127.0.0.1:" + std::to_string(ModelServer::closedPort());
    auto app = startApp(config("[polish]\nserver = \"" + down + "\"\n"));
    ChildProcess zenity = entry();
    ASSERT_EQ(runIn(x->env(), {"xdotool", "type", "--delay", "20", "alpha beta"}), 0);
    ASSERT_EQ(runIn(x->env(), {"xdotool", "key", "ctrl+a"}), 0);
    const size_t from = app->logSize();
    ASSERT_EQ(runIn(x->env(), {"xdotool", "keydown", "Control_L", "keydown", "Shift_L"}), 0);
    ASSERT_TRUE(app->waitForLog("recording (command)", 10, from)) << app->log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(pulse->playIntoMicrophone(speech->path() + "/speech.wav"));
    runIn(x->env(), {"xdotool", "keyup", "Shift_L", "keyup", "Control_L"});
    ASSERT_TRUE(app->waitForLog("[orlin] Orlin: the command could not be carried out (", 60, from)) << app->log();
    EXPECT_NE(app->log().find("Nothing was changed.", from), std::string::npos) << app->log();
    EXPECT_EQ(entryText(zenity), "alpha beta\n");
  }
}

TEST_F(OrlinAppE2E, MeetingNotesThroughTheCommandLineHoldTheSegmentsInOrder) {
  const std::string first = speech->path() + "/first.wav", second = speech->path() + "/second.wav";
  ASSERT_TRUE(makeDictationWav("please send the weekly report to the whole team", first));
  ASSERT_TRUE(makeDictationWav("the quarterly numbers look very good for the project", second));
  auto app = startApp(config());
  int status = -1;
  auto started = app->cli({"meeting", "start"}, 30, &status);
  ASSERT_TRUE(started) << status << app->log();
  EXPECT_NE(started->find("started"), std::string::npos);
  EXPECT_FALSE(app->cli({"meeting", "start"}, 30));  // one meeting at a time

  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_TRUE(pulse->playIntoMicrophone(first));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(pulse->playToSpeakers(second));
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));

  auto stopped = app->cli({"meeting", "stop"}, 120, &status);
  ASSERT_TRUE(stopped) << status << app->log();
  const std::string prefix = "Meeting notes: ";
  ASSERT_EQ(stopped->rfind(prefix, 0), 0u) << *stopped;
  const std::string path = stopped->substr(prefix.size(), stopped->find('\n') - prefix.size());
  EXPECT_EQ(path.rfind(app->documentsDir() + "/Meeting ", 0), 0u) << path;
  std::ifstream in(path);
  std::stringstream notes;
  notes << in.rdbuf();
  const std::string md = notes.str();
  const auto mine = md.find("You:**"), theirs = md.find("Others:**");
  ASSERT_NE(mine, std::string::npos) << md << app->log();
  ASSERT_NE(theirs, std::string::npos) << md;
  EXPECT_LT(mine, theirs) << md;
  // Recognition accuracy varies with the machine's load; the words are shown, not judged.
  std::cout << md;
  EXPECT_FALSE(app->cli({"meeting", "stop"}, 30));
}

// What went wrong is told once, in the desktop's notifications: a dictation from a muted
// microphone, a dictation with no window in front (its text is then on the clipboard), and a
// helper that was killed and started again.
TEST_F(OrlinAppE2E, AMutedMicrophoneTextWithNowhereToLandAndAKilledHelperAreEachTold) {
  NotificationServer notifications(x->sessionBusAddress());
  ASSERT_TRUE(notifications.ok());
  auto app = startApp(config());
  auto shownWith = [&](const std::string& summary, double seconds) { return waitForNotice(notifications, summary, seconds); };
  auto count = [&](const std::string& summary) {
    const auto all = notifications.notifications();
    return std::count_if(all.begin(), all.end(), [&](const auto& n) { return n.summary.find(summary) != std::string::npos; });
  };
  auto holdWhileSpeaking = [&] {
    const size_t from = app->logSize();
    runIn(x->env(), {"xdotool", "keydown", "Control_L", "keydown", "Alt_L"});
    EXPECT_TRUE(app->waitForLog("recording (dictation)", 10, from)) << app->log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(pulse->playIntoMicrophone(speech->path() + "/speech.wav"));
    runIn(x->env(), {"xdotool", "keyup", "Alt_L", "keyup", "Control_L"});
    return from;
  };

  pulse->pactl({"set-source-mute", PulseServer::kMicrophone, "1"});
  holdWhileSpeaking();
  auto muted = shownWith("is muted", 30);
  pulse->pactl({"set-source-mute", PulseServer::kMicrophone, "0"});
  ASSERT_TRUE(muted) << app->log();
  EXPECT_EQ(muted->summary, std::string("Nothing was heard \u2014 the microphone ") + PulseServer::kMicrophoneName + " is muted");

  // No window on the desktop: the words stay on the clipboard.
  const size_t from = holdWhileSpeaking();
  ASSERT_TRUE(app->waitForLog("[orlin] inserted", 60, from)) << app->log();
  auto nowhere = shownWith("no place to type", 10);
  ASSERT_TRUE(nowhere) << app->log();
  ChildProcess::Options o;
  o.env = x->env();
  o.pipeStdout = true;
  ChildProcess clip({"xclip", "-selection", "clipboard", "-o"}, o);
  EXPECT_GE(wordsFound(readAll(clip, 10), kSentence), 3);

  // The helper is killed: it is started again, and the user told once.
  std::ifstream children("/proc/" + std::to_string(app->process().pid()) + "/task/" +
                         std::to_string(app->process().pid()) + "/children");
  pid_t helper = 0;
  children >> helper;
  ASSERT_GT(helper, 0);
  const size_t before = app->logSize();
  kill(helper, SIGKILL);
  auto restarted = shownWith("helper stopped and was started again", 10);
  ASSERT_TRUE(restarted) << app->log();
  EXPECT_NE(restarted->body.find("signal"), std::string::npos) << restarted->body;
  ASSERT_TRUE(app->waitForLog("settings applied; the shortcuts work", 30, before)) << app->log();
  EXPECT_EQ(count("is muted"), 1);
  EXPECT_EQ(count("no place to type"), 1);
  EXPECT_EQ(count("helper stopped and was started again"), 1);
}

// With the default settings a recording is marked as a person notices it: the helper plays the
// sound theme's cues (a playback stream of its own on the audio server at the start, another at
// the stop), and an indicator shows at the top of the screen from "recording" to "stopped",
// without taking the keyboard from the entry being typed into.
TEST_F(OrlinAppE2E, CuesAndTheIndicatorMarkARecordingAndTheFocusStays) {
  std::string settings = config();
  settings.replace(settings.find("sounds = false"), 14, "sounds = true");
  auto app = startApp(settings);
  ASSERT_TRUE(app->waitForLog("a recording indicator shows at the top of the screen while Orlin listens (X11)", 5))
      << app->log();
  ChildProcess zenity = entry();
  auto xdotool = [&](const std::vector<std::string>& args) {
    ChildProcess::Options q;
    q.env = x->env();
    q.pipeStdout = true;
    q.pipeStderr = true;
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess run(argv, q);
    return readAll(run, 5);
  };
  const std::string focused = xdotool({"getwindowfocus"});
  auto indicatorShown = [&] { return !xdotool({"search", "--onlyvisible", "--name", "Orlin is listening"}).empty(); };
  EXPECT_FALSE(indicatorShown());

  ChildProcess::Options o;
  o.env = env();
  o.pipeStdout = true;
  o.quiet = true;
  ChildProcess events({"pactl", "subscribe"}, o);
  std::string seen;
  auto newStreams = [&](double seconds) {
    seen += events.readOutput(seconds);
    size_t count = 0;
    for (size_t at = seen.find("'new' on sink-input"); at != std::string::npos; at = seen.find("'new' on sink-input", at + 1))
      ++count;
    return count;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // subscribed
  const size_t from = app->logSize();
  runIn(x->env(), {"xdotool", "keydown", "Control_L", "keydown", "Alt_L"});
  ASSERT_TRUE(app->waitForLog("recording (dictation)", 10, from)) << app->log();
  const auto recording = std::chrono::steady_clock::now();
  bool shown = indicatorShown();
  while (!shown && std::chrono::steady_clock::now() - recording < std::chrono::seconds(2)) shown = indicatorShown();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - recording);
  ASSERT_TRUE(shown) << app->log();
  std::cout << "indicator seen " << after.count() << " ms after the app logged \"recording\"\n";
  EXPECT_EQ(xdotool({"getwindowfocus"}), focused);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(newStreams(0.3), 1u) << seen;
  runIn(x->env(), {"xdotool", "keyup", "Alt_L", "keyup", "Control_L"});
  ASSERT_TRUE(app->waitForLog("recording stopped", 10, from)) << app->log();
  size_t streams = 0;
  for (int i = 0; i < 20 && streams < 2; ++i) streams = newStreams(0.1);
  EXPECT_EQ(streams, 2u) << seen;
  EXPECT_FALSE(indicatorShown());
  EXPECT_EQ(xdotool({"getwindowfocus"}), focused);
  runIn(x->env(), {"xdotool", "key", "Escape"});
}

}  // namespace
}  // namespace orlin::testing
