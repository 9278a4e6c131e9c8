// The desktop app's notices against a real private session bus: shown by a notification server
// that answers, and never held up by one that the bus can start but that never answers.
#include "orlin/desktop_notifier.h"
#include "tests/support/child_process.h"
#include "tests/support/notification_server.h"
#include "tests/support/session_bus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace orlin::testing {
namespace {

using host::DesktopNotifier;
using Clock = std::chrono::steady_clock;

// Standard error goes to a file while the object lives.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) : path_(path) {
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StderrToFile() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  std::string text() const {
    std::stringstream s;
    s << std::ifstream(path_).rdbuf();
    return s.str();
  }
  // Waits until the file holds `text`, polling until `seconds` have passed.
  bool waitFor(const std::string& text, double seconds) const {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      if (this->text().find(text) != std::string::npos) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  std::string path_;
  int saved_ = -1;
};

bool waitUntil(const std::function<bool()>& done, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

SessionBus busWithSilentServer(const std::string& dir) {
  return SessionBus::withSilentService(dir, "org.freedesktop.Notifications");
}

// A session bus with a notification server that answers, and standard error in a file.
struct DesktopNotifierWithServer : ::testing::Test {
  TempDir dir;
  SessionBus bus{dir.path(), {}};
  NotificationServer server{bus.address()};
  StderrToFile err{dir.path() + "/stderr"};
  void SetUp() override {
    ASSERT_TRUE(bus.ok());
    ASSERT_TRUE(server.ok());
  }
};

TEST_F(DesktopNotifierWithServer, AServerThatAnswersShowsEveryNotice) {
  {
    DesktopNotifier notifier(bus.address());
    notifier.notify("first", "one");
    notifier.notify("second", "two");
    notifier.notifyAndLog("third", "three\nlines");
    ASSERT_TRUE(server.waitForCount(3, 10));
  }
  const auto shown = server.notifications();
  EXPECT_EQ(shown[0].summary, "first");
  EXPECT_EQ(shown[1].body, "two");
  EXPECT_EQ(shown[2].body, "three\nlines");
  EXPECT_EQ(shown[0].appName, "Orlin");
  EXPECT_EQ(shown[0].icon, "audio-input-microphone");
  // Only the one to be logged is, a line of the log for each of its lines.
  EXPECT_EQ(err.text(), "[orlin] third. three\n[orlin] lines\n");
}

// A download's notices: each takes the place of the one before of its key (the server's
// replaces_id), another key keeps its own, and only lasting ones reach the log without a server.
TEST_F(DesktopNotifierWithServer, NoticesInPlaceReplaceTheirKeysLastOne) {
  {
    DesktopNotifier notifier(bus.address());
    notifier.notifyInPlace("download", "starting", "a", false);
    ASSERT_TRUE(server.waitForCount(1, 10));
    notifier.notifyInPlace("download", "half", "b", true);
    ASSERT_TRUE(server.waitForCount(2, 10));
    notifier.notify("other", "c");
    notifier.notifyInPlace("download", "done", "d", false);
    ASSERT_TRUE(server.waitForCount(4, 10));
  }
  const auto shown = server.notifications();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].replacesId, 0u);
  EXPECT_EQ(shown[1].replacesId, shown[0].id);
  EXPECT_EQ(shown[2].summary, "other");
  EXPECT_EQ(shown[2].replacesId, 0u);
  EXPECT_EQ(shown[3].summary, "done");
  EXPECT_EQ(shown[3].replacesId, shown[0].id);
  EXPECT_EQ(err.text(), "");

  {
    DesktopNotifier without("");
    without.notifyInPlace("download", "half", "b", true);
    without.notifyInPlace("download", "failed", "why", false);
  }
  EXPECT_EQ(err.text(), "[orlin] failed. why\n");
}

TEST(DesktopNotifier, WithoutAServerANoticeToBeLoggedIsWrittenOnce) {
  TempDir dir;
  StderrToFile err(dir.path() + "/stderr");
  {
    DesktopNotifier notifier("");
    notifier.notifyAndLog("title", "body");
  }
  EXPECT_EQ(err.text(), "[orlin] title. body\n");
}

TEST(DesktopNotifier, AServerThatNeverAnswersHoldsNoticesUpOnlyOnceWithinTheBound) {
  TempDir dir;
  SessionBus bus = busWithSilentServer(dir.path());
  ASSERT_TRUE(bus.ok());
  StderrToFile err(dir.path() + "/stderr");
  DesktopNotifier notifier(bus.address());
  const auto start = Clock::now();
  notifier.notify("first", "one");
  notifier.notify("second", "two");
  notifier.notify("third", "three");
  // The first waits the bound, the ones behind it no longer.
  ASSERT_TRUE(err.waitFor("[orlin] third. three", 10)) << err.text();
  const auto took = Clock::now() - start;
  EXPECT_GE(took, DesktopNotifier::kServerTimeout - std::chrono::milliseconds(100));
  EXPECT_LT(took, DesktopNotifier::kServerTimeout + std::chrono::milliseconds(1500));
  EXPECT_NE(err.text().find("[orlin] first. one\n[orlin] second. two\n"), std::string::npos) << err.text();
  // From now on at once, in the caller's thread.
  notifier.notify("fourth", "four");
  EXPECT_NE(err.text().find("[orlin] fourth. four"), std::string::npos);
}

TEST(DesktopNotifier, GoingWhileTheServerIsSilentWaitsAFractionOfASecondAndLosesNothing) {
  TempDir dir;
  SessionBus bus = busWithSilentServer(dir.path());
  ASSERT_TRUE(bus.ok());
  StderrToFile err(dir.path() + "/stderr");
  auto notifier = std::make_unique<DesktopNotifier>(bus.address());
  notifier->notify("first", "one");
  notifier->notify("second", "two");
  // The thread has taken the first notice into its call when the second waits behind it.
  ASSERT_TRUE(waitUntil([&] { return notifier->showing(); }, 10));
  const auto start = Clock::now();
  notifier.reset();
  EXPECT_LT(Clock::now() - start, DesktopNotifier::kExitWait + std::chrono::milliseconds(300));
  // Everything not shown yet is on standard error at once, the notice in the call included.
  EXPECT_NE(err.text().find("[orlin] first. one\n[orlin] second. two\n"), std::string::npos) << err.text();
}

// A notification daemon installed on the machine (dunst, a desktop's own) is never started on a
// test's private bus, whatever folders the environment names; AT-SPI's bus still is.
TEST(DesktopNotifier, APrivateBusActivatesNoneOfTheMachinesNotificationDaemons) {
  TempDir dir;
  const std::string machine = dir.path() + "/machine/dbus-1/services";
  std::filesystem::create_directories(machine);
  std::ofstream(machine + "/org.knopwob.dunst.service")
      << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/sleep 600\n";
  SessionBus bus(dir.path(), {{"XDG_DATA_DIRS", dir.path() + "/machine:/usr/share"},
                              {"XDG_DATA_HOME", dir.path() + "/machine"}});
  ASSERT_TRUE(bus.ok());
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_TRUE(c);
  GVariant* reply = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_TRUE(reply);
  std::set<std::string> names;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name)) names.insert(name);
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  g_object_unref(c);
  EXPECT_EQ(names.count("org.freedesktop.Notifications"), 0u);
  EXPECT_EQ(names.count("org.a11y.Bus"), 1u);
}

}  // namespace
}  // namespace orlin::testing
