// The built app against a stand-in helper that misbehaves, and against hostile peers and files:
// it must keep running, say what happened, and lose nothing it was given.
#include "tests/orlin/orlin_app_process.h"
#include "tests/support/session_bus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

namespace orlin::testing {
namespace {

class StandInHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    feed_ = dir_.path() + "/feed";
    ASSERT_EQ(mkfifo(feed_.c_str(), 0600), 0);
    feedFd_ = open(feed_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feedFd_, 0);
  }
  void TearDown() override {
    if (feedFd_ >= 0) close(feedFd_);
  }

  // The app with the stand-in helper behaving as `behaviours` says; no desktop, no session bus
  // (notices go to standard error).
  std::unique_ptr<OrlinAppProcess> startApp(const std::string& behaviours, const std::string& config = "",
                                            const std::function<void(const std::string&)>& prepare = {},
                                            bool waitUntilConfigured = true) {
    std::map<std::string, std::string> env{{"ORLIN_HELPER", ORLIN_STAND_IN_HELPER},
                                           {"ORLIN_STAND_IN", behaviours},
                                           {"ORLIN_STAND_IN_FEED", feed_},
                                           {"ORLIN_STAND_IN_LOG", dir_.path() + "/commands.log"},
                                           {"ORLIN_REPLY_TIMEOUT", "2"},
                                           {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                                           {"DISPLAY", ""},
                                           {"WAYLAND_DISPLAY", ""}};
    auto app = std::make_unique<OrlinAppProcess>(env, config, prepare);
    EXPECT_TRUE(app->started());
    if (waitUntilConfigured) EXPECT_TRUE(app->waitForLog("settings applied; the shortcuts work", 20)) << app->log();
    return app;
  }

  // Writes to the helper's standard output through the stand-in.
  void feed(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(feedFd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  }

  // The app still runs and answers on its control socket.
  static void expectAlive(OrlinAppProcess& app) {
    EXPECT_EQ(app.process().wait(0), -1) << "the app ended\n" << app.log();
    int status = -1;
    app.cli({"meeting", "stop"}, 10, &status);
    EXPECT_EQ(status, 1) << app.log();  // "No meeting is being recorded."
  }

  static long statusField(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
  }

  TempDir dir_;
  std::string busAddress_ = "unix:path=" + dir_.path() + "/no-bus";
  std::string feed_;
  int feedFd_ = -1;
};

TEST_F(StandInHelperTest, LinesWithFieldsOfTheWrongTypeAreIgnored) {
  auto app = startApp("");
  const size_t from = app->logSize();
  feed("{\"event\":5}\n"
       "[1,2]\n\"text\"\nnot json at all\n"
       "{\"event\":\"ready\",\"version\":7,\"permissions\":[],\"localPolish\":null}\n"
       "{\"event\":\"hotkeys\",\"running\":\"no\",\"listenOnly\":1}\n"
       "{\"event\":\"recording\",\"mode\":null}\n"
       "{\"event\":\"cancelled\",\"reason\":{}}\n"
       "{\"event\":\"error\",\"reason\":1,\"message\":[],\"device\":false}\n"
       "{\"event\":\"micLost\",\"device\":{\"a\":1}}\n"
       "{\"event\":\"permissions\",\"microphone\":7,\"accessibility\":\"no\"}\n"
       "{\"event\":\"transcript\",\"text\":5,\"context\":\"x\",\"mode\":[]}\n"
       "{\"event\":\"meetingStarted\",\"meetingId\":3}\n"
       "{\"event\":\"meetingSegment\",\"meetingId\":3,\"startMs\":\"x\",\"endMs\":1e300,\"text\":null}\n"
       "{\"event\":\"meetingStopped\",\"meetingId\":null,\"durationMs\":\"long\"}\n"
       "{\"event\":\"reply\",\"id\":\"1\",\"ok\":\"yes\"}\n"
       "{\"event\":\"recording\",\"mode\":\"after the odd lines\"}\n");
  ASSERT_TRUE(app->waitForLog("recording (after the odd lines)", 10, from)) << app->log();
  EXPECT_NE(app->log().find("ignored a line that is not a JSON object from the helper", from), std::string::npos);
  expectAlive(*app);
}

TEST_F(StandInHelperTest, APeerThatGoesAwayDoesNotEndTheApp) {
  {
    // The helper closes its input: the app's next command meets a closed pipe.
    auto app = startApp("close-input", "", {}, false);
    ASSERT_TRUE(app->waitForLog("the helper stopped answering (it closed its input); starting it again", 20))
        << app->log();
    EXPECT_EQ(app->process().wait(0), -1) << app->log();
  }
  // A control client that leaves before its (late) answer.
  auto app = startApp("slow-replies");
  const std::string socketPath = app->env().at("XDG_RUNTIME_DIR") + "/orlin/control.sock";
  for (int i = 0; i < 3; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string request = i == 0 ? "meeting start\n" : "meeting stop\n";
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    close(fd);  // Ctrl+C on the command
    app->cli({"meeting", "stop"}, 10);  // waits until the app has answered the one that left
  }
  EXPECT_EQ(app->process().wait(0), -1) << app->log();
  int status = -1;
  app->cli({"meeting", "start"}, 10, &status);  // still answering
  EXPECT_TRUE(status == 0 || status == 1) << app->log();
}

TEST_F(StandInHelperTest, HelperEndingDuringAMeetingLeavesTheNotesAndTheAppReady) {
  auto app = startApp("die-on-meeting-stop");
  // The helper ends on its own in the middle of the meeting.
  ASSERT_TRUE(app->cli({"meeting", "start"}, 20)) << app->log();
  const size_t from = app->logSize();
  feed("!exit\n");
  ASSERT_TRUE(app->waitForLog("the helper ended", 10, from)) << app->log();
  ASSERT_TRUE(app->waitForLog("settings applied; the shortcuts work", 20, from)) << app->log();
  int status = -1;
  auto none = app->cli({"meeting", "stop"}, 10, &status);
  EXPECT_EQ(status, 1) << app->log();  // that meeting is over, its notes written
  std::vector<std::string> notes;
  for (const auto& e : std::filesystem::directory_iterator(app->documentsDir())) notes.push_back(e.path());
  ASSERT_EQ(notes.size(), 1u) << app->log();
  std::stringstream first;
  first << std::ifstream(notes[0]).rdbuf();
  EXPECT_NE(first.str().find("first words from me"), std::string::npos) << first.str();
  EXPECT_NE(first.str().find("an answer from the others"), std::string::npos) << first.str();

  // A new meeting starts; the helper ends after acknowledging the stop, before "meetingStopped".
  auto started = app->cli({"meeting", "start"}, 20, &status);
  ASSERT_TRUE(started) << status << app->log();
  auto stopped = app->cli({"meeting", "stop"}, 20, &status);
  ASSERT_TRUE(stopped) << status << app->log();
  const std::string prefix = "Meeting notes: ";
  ASSERT_EQ(stopped->rfind(prefix, 0), 0u) << *stopped;
  std::stringstream second;
  second << std::ifstream(stopped->substr(prefix.size(), stopped->find('\n') - prefix.size())).rdbuf();
  EXPECT_NE(second.str().find("an answer from the others"), std::string::npos) << second.str();
  ASSERT_TRUE(app->waitForLog("settings applied; the shortcuts work", 20, from + 1)) << app->log();
}

TEST_F(StandInHelperTest, AHungHelperIsRestartedWithANoticeAndDoesNotHoldTheAppAtItsEnd) {
  auto app = startApp("mute", "", {}, false);
  // The app's first request after "ready" asks for accessibility; a mute helper never answers it.
  ASSERT_TRUE(app->waitForLog("the helper stopped answering (no reply to \"requestAccessibility\" in time); starting it again", 20))
      << app->log();
  ASSERT_TRUE(app->waitForLog("Orlin's helper stopped answering", 5)) << app->log();
  const size_t from = app->logSize();
  ASSERT_TRUE(app->waitForLog("helper ready", 20, from)) << app->log();  // the next one
  // The helper reads nothing: a long insert fills its input pipe, then the app is told to end.
  feed("{\"event\":\"transcript\",\"mode\":\"dictation\",\"text\":\"" + std::string(300000, 'a') + "\"}\n" +
       "{\"event\":\"stopped\"}\n");
  ASSERT_TRUE(app->waitForLog("recording stopped", 10, from)) << app->log();
  const auto asked = std::chrono::steady_clock::now();
  kill(app->process().pid(), SIGTERM);
  EXPECT_EQ(app->process().wait(15), 0) << app->log();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
}

TEST_F(StandInHelperTest, ANotificationServerThatNeverAnswersDoesNotHoldTheAppAtItsEnd) {
  // The desktop's bus starts the notification server on demand, and the server never answers.
  SessionBus bus = SessionBus::withSilentService(dir_.path(), "org.freedesktop.Notifications");
  ASSERT_TRUE(bus.ok());
  busAddress_ = bus.address();
  auto app = startApp("");
  const size_t from = app->logSize();
  feed("{\"event\":\"micLost\",\"device\":\"first\"}\n"
       "{\"event\":\"micLost\",\"device\":\"second\"}\n"
       "{\"event\":\"micLost\",\"device\":\"third\"}\n"
       "{\"event\":\"recording\",\"mode\":\"after the notices\"}\n");
  ASSERT_TRUE(app->waitForLog("recording (after the notices)", 10, from)) << app->log();
  // The notices wait for the server while the app is told to end: it ends at once all the same,
  // and writes what it could not show.
  const auto asked = std::chrono::steady_clock::now();
  kill(app->process().pid(), SIGTERM);
  EXPECT_EQ(app->process().wait(5), 0) << app->log();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  for (const std::string device : {"first", "second", "third"})
    EXPECT_NE(app->log().find("The microphone " + device + " went away", from), std::string::npos) << app->log();
}

TEST_F(StandInHelperTest, OutputWithoutLineFeedsIsDroppedWithinABoundedInbox) {
  auto app = startApp("");
  const pid_t pid = app->process().pid();
  const long before = statusField(pid, "VmHWM");
  ASSERT_GT(before, 0);
  const size_t from = app->logSize();
  const std::string chunk(1 << 20, 'x');
  for (int i = 0; i < 32; ++i) feed(chunk);
  feed("\n{\"event\":\"recording\",\"mode\":\"after the flood\"}\n");
  ASSERT_TRUE(app->waitForLog("recording (after the flood)", 60, from)) << app->log();
  EXPECT_NE(app->log().find("ignored a line longer than 1024 KiB from the helper", from), std::string::npos);
  const long after = statusField(pid, "VmHWM");
  EXPECT_LT(after - before, 12 * 1024) << "kB of peak memory for 32 MiB without a line feed";
  expectAlive(*app);
}

TEST_F(StandInHelperTest, SettingsFileThatIsNotARegularFileOrIsEmptyIsNotUsed) {
  // A FIFO at the start: the app neither blocks nor replaces it.
  auto app = startApp("", "", [](const std::string& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); });
  EXPECT_NE(app->log().find("config.toml is not a regular file; using the default settings"), std::string::npos)
      << app->log();
  struct stat st {};
  ASSERT_EQ(lstat(app->configFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  struct Case {
    std::string name;
    std::function<void(const std::string& file)> make;
    std::string said;
  };
  const std::vector<Case> cases{
      {"a link to /dev/zero", [](const std::string& f) { std::filesystem::create_symlink("/dev/zero", f); },
       "config.toml is not a regular file; keeping the previous settings"},
      {"a FIFO", [](const std::string& f) { mkfifo(f.c_str(), 0600); },
       "config.toml is not a regular file; keeping the previous settings"},
      {"two MiB", [](const std::string& f) { std::ofstream(f) << "# " << std::string(2 << 20, 'x') << "\n"; },
       "config.toml is larger than 1024 KiB; keeping the previous settings"},
      {"empty", [](const std::string& f) { std::ofstream{f}; },
       "config.toml is empty (perhaps a save was cut short); keeping the previous settings"},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t from = app->logSize();
    app->writeConfig("[audio]\nsound_volume = 0." + std::to_string(++round) + "\n");
    ASSERT_TRUE(app->waitForLog("settings reloaded from", 10, from)) << app->log();
    from = app->logSize();
    const std::string replacement = app->configFile() + ".new";
    std::filesystem::remove(replacement);
    c.make(replacement);
    std::filesystem::rename(replacement, app->configFile());
    EXPECT_TRUE(app->waitForLog(c.said, 10, from)) << app->log();
    EXPECT_EQ(app->log().find("settings reloaded from", from), std::string::npos) << app->log();
    std::filesystem::remove(app->configFile());
    ASSERT_TRUE(app->waitForLog("is gone; keeping the current settings", 10, from)) << app->log();
  }
  expectAlive(*app);
}

TEST_F(StandInHelperTest, SettingsAreReloadedThroughALinkAndInAFolderMadeAgain) {
  const std::string dotfiles = dir_.path() + "/dotfiles";
  std::filesystem::create_directories(dotfiles);
  std::ofstream(dotfiles + "/orlin.toml") << "[speech]\nlanguage = \"en-GB\"\n";
  auto app = startApp("", "", [&](const std::string& file) { std::filesystem::create_symlink(dotfiles + "/orlin.toml", file); });
  // The link's target is changed in place, as a dotfile manager's editor does.
  size_t from = app->logSize();
  std::ofstream(dotfiles + "/orlin.toml", std::ios::trunc) << "[speech]\nlanguage = \"fr-FR\"\n";
  ASSERT_TRUE(app->waitForLog("settings reloaded from", 10, from)) << app->log();
  // ... and replaced by a rename in its own folder.
  from = app->logSize();
  std::ofstream(dotfiles + "/orlin.toml.tmp") << "[speech]\nlanguage = \"it-IT\"\n";
  std::filesystem::rename(dotfiles + "/orlin.toml.tmp", dotfiles + "/orlin.toml");
  ASSERT_TRUE(app->waitForLog("settings reloaded from", 10, from)) << app->log();

  // The whole settings folder goes and comes back.
  const std::string folder = std::filesystem::path(app->configFile()).parent_path();
  from = app->logSize();
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(app->waitForLog("is gone; keeping the current settings", 10, from)) << app->log();
  std::filesystem::create_directories(folder);
  from = app->logSize();
  app->writeConfig("[speech]\nlanguage = \"es-ES\"\n");
  ASSERT_TRUE(app->waitForLog("settings reloaded from", 10, from)) << app->log();
  from = app->logSize();
  app->writeConfig("[speech]\nlanguage = \"pt-PT\"\n");
  ASSERT_TRUE(app->waitForLog("settings reloaded from", 10, from)) << app->log();
  // The helper gets the last settings.
  std::string commands;
  for (int i = 0; i < 100 && commands.find("\"locale\":\"pt-PT\"") == std::string::npos; ++i) {
    app->waitForLog("\n", 0.05, app->logSize());  // lets the app go on meanwhile
    std::stringstream s;
    s << std::ifstream(dir_.path() + "/commands.log").rdbuf();
    commands = s.str();
  }
  EXPECT_NE(commands.find("\"locale\":\"pt-PT\""), std::string::npos) << commands;
}

// The first start (no settings file yet) says how to dictate, once; a helper that ends is
// started again with a notice in plain words, and the first start's notice does not come again.
TEST_F(StandInHelperTest, TheFirstStartSaysHowToDictateAndAHelperThatEndsIsToldOnce) {
  auto app = startApp("");
  const std::string howTo = "[orlin] Orlin is ready: hold Ctrl+Alt and speak. Hold Ctrl+Alt, speak, and let go";
  EXPECT_NE(app->log().find(howTo), std::string::npos) << app->log();
  const size_t from = app->logSize();
  feed("!exit\n");
  ASSERT_TRUE(app->waitForLog("the helper ended (it exited with status 4)", 10, from)) << app->log();
  ASSERT_TRUE(app->waitForLog("[orlin] Orlin's helper stopped and was started again. The part of Orlin that listens "
                              "and types ended (it exited with status 4)",
                              5, from))
      << app->log();
  ASSERT_TRUE(app->waitForLog("settings applied; the shortcuts work", 20, from)) << app->log();
  EXPECT_EQ(app->log().find(howTo, from), std::string::npos) << app->log();
}

}  // namespace
}  // namespace orlin::testing
