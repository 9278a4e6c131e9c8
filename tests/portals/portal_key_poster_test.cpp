// Keys through the RemoteDesktop portal against the stand-in portal: the consent asked once
// across two starts with the restore token reused and kept owner-only, key codes in order, a
// refused consent, a session the desktop ended, keys that waited too long for the session.
#include "platform/linux/portal/portal_key_poster.h"
#include "platform/linux/portal/portal_restore_token.h"
#include "tests/support/stand_in_portal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace orlin::platform {
namespace {

using testing::StandInPortal;
using testing::TempDir;
using Record = StandInPortal::Record;
using namespace std::chrono_literals;

constexpr uint16_t kV = 9, kReturn = 36;
using Keys = std::vector<std::pair<int, int>>;
// What every new session is sent first: a lone Shift, the key mutter loses.
const Keys kWarmUp = {{42, 1}, {42, 0}};

Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Whether each keystroke went out, as the poster tells.
struct Outcomes {
  std::mutex mutex;
  std::vector<bool> posted;
  std::function<void(bool)> next() {
    return [this](bool p) {
      std::lock_guard lock(mutex);
      posted.push_back(p);
    };
  }
  std::vector<bool> get() {
    std::lock_guard lock(mutex);
    return posted;
  }
};

bool isConsent(const Record& r) { return r.value("event", "") == "consent"; }
bool isKey(const Record& r) { return r.value("method", "") == "NotifyKeyboardKeycode"; }

// (evdev code, pressed) of every key the portal was sent.
std::vector<std::pair<int, int>> keys(const StandInPortal& portal) {
  std::vector<std::pair<int, int>> out;
  for (const auto& r : portal.calls("NotifyKeyboardKeycode")) out.emplace_back(r["args"][2], r["args"][3]);
  return out;
}

bool waitForState(PortalKeyPoster& poster, PortalKeyPoster::State state, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (poster.state() != state) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

mode_t modeOf(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

class PortalKeyPosterTest : public ::testing::Test {
 protected:
  PortalKeyPoster::Options options() const { return {.busAddress = portal.busAddress(), .tokenPath = tokenPath}; }

  TempDir dir;
  StandInPortal portal{{.directory = dir.path()}};
  std::string tokenPath = dir.path() + "/state/orlin-helper/remote-desktop-token";
};

TEST_F(PortalKeyPosterTest, ConsentIsAskedOnceAcrossTwoStartsAndTheTokenIsKeptOwnerOnly) {
  ASSERT_TRUE(portal.ok()) << portal.error();
  {
    PortalKeyPoster poster(options());
    poster.post(kV, KeyFlags::command);
    ASSERT_TRUE(waitForState(poster, PortalKeyPoster::State::ready, 20));
    ASSERT_TRUE(portal.waitFor([&](auto&) { return keys(portal).size() == 6; }, 10));
  }
  // Command-V is Ctrl+V: Control pressed around the key.
  const Keys ctrlV = {{29, 1}, {47, 1}, {47, 0}, {29, 0}};
  EXPECT_EQ(keys(portal), kWarmUp + ctrlV);
  EXPECT_EQ(portal.count(isConsent), 1u);
  ASSERT_TRUE(portal.waitFor([](auto& r) { return r.value("event", "") == "session-closed"; }, 10));
  const std::string first = readFile(tokenPath);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(modeOf(tokenPath), 0600u);
  EXPECT_EQ(modeOf(dir.path() + "/state/orlin-helper"), 0700u);
  auto selects = portal.calls("SelectDevices");
  ASSERT_EQ(selects.size(), 1u);
  EXPECT_EQ(selects[0]["args"][1]["types"], 1);
  EXPECT_EQ(selects[0]["args"][1]["persist_mode"], 2);
  EXPECT_FALSE(selects[0]["args"][1].contains("restore_token"));

  // The next start hands the token back and nobody is asked.
  PortalKeyPoster again(options());
  again.post(kV, KeyFlags::command);
  ASSERT_TRUE(portal.waitFor([&](auto&) { return keys(portal).size() == 12; }, 20));
  EXPECT_EQ(portal.count(isConsent), 1u);
  selects = portal.calls("SelectDevices");
  ASSERT_EQ(selects.size(), 2u);
  EXPECT_EQ(selects[1]["args"][1]["restore_token"], first);
  EXPECT_EQ(portal.count([](auto& r) { return r.value("event", "") == "restored"; }), 1u);
  // Tokens serve once: the fresh one replaced it.
  EXPECT_NE(readFile(tokenPath), first);
  EXPECT_EQ(modeOf(tokenPath), 0600u);
}

TEST_F(PortalKeyPosterTest, ModifiersArePressedInOrderAroundTheKeyAndReleasedBackwards) {
  ASSERT_TRUE(portal.ok()) << portal.error();
  PortalKeyPoster poster(options());
  poster.prepare();
  ASSERT_TRUE(waitForState(poster, PortalKeyPoster::State::ready, 20));
  poster.post(kReturn, KeyFlags::control | KeyFlags::shift | KeyFlags::option);
  poster.post(kReturn, 0);
  poster.post(0xFFF, 0);  // no such key: nothing is sent
  ASSERT_TRUE(portal.waitFor([&](auto&) { return keys(portal).size() >= 12; }, 10));
  const Keys expected = {{29, 1}, {42, 1}, {56, 1}, {28, 1}, {28, 0}, {56, 0}, {42, 0}, {29, 0}, {28, 1}, {28, 0}};
  EXPECT_EQ(keys(portal), kWarmUp + expected);
}

TEST_F(PortalKeyPosterTest, ARefusedConsentIsReportedAndNotAskedAgain) {
  ASSERT_TRUE(portal.ok()) << portal.error();
  ASSERT_TRUE(portal.setConsent("RemoteDesktop", false));
  PortalKeyPoster poster(options());
  Outcomes outcomes;
  poster.postThen(kV, KeyFlags::command, outcomes.next());
  ASSERT_TRUE(waitForState(poster, PortalKeyPoster::State::denied, 20));
  poster.postThen(kV, KeyFlags::command, outcomes.next());
  poster.prepare();
  std::this_thread::sleep_for(200ms);  // give a wrongly repeated question the time to show
  EXPECT_EQ(poster.state(), PortalKeyPoster::State::denied);
  EXPECT_EQ(outcomes.get(), (std::vector<bool>{false, false}));
  EXPECT_EQ(portal.count(isConsent), 1u);
  EXPECT_EQ(portal.count(isKey), 0u);
  EXPECT_EQ(access(tokenPath.c_str(), F_OK), -1);
}

TEST_F(PortalKeyPosterTest, ASessionTheDesktopEndedIsStartedAgainWithTheToken) {
  ASSERT_TRUE(portal.ok()) << portal.error();
  PortalKeyPoster poster(options());
  poster.prepare();
  ASSERT_TRUE(waitForState(poster, PortalKeyPoster::State::ready, 20));
  ASSERT_TRUE(portal.closeSessions());
  ASSERT_TRUE(waitForState(poster, PortalKeyPoster::State::idle, 10));
  poster.post(kV, 0);
  ASSERT_TRUE(portal.waitFor([&](auto&) { return keys(portal).size() == 6; }, 20));
  EXPECT_EQ(portal.calls("CreateSession").size(), 2u);
  EXPECT_EQ(portal.count(isConsent), 1u);
}

TEST_F(PortalKeyPosterTest, KeysThatWaitedTooLongForTheSessionAreDropped) {
  ASSERT_TRUE(portal.ok()) << portal.error();
  ASSERT_TRUE(portal.setResponseDelay(static_cast<unsigned>(PortalKeyPoster::kStaleAfter.count()) / 2));
  PortalKeyPoster poster(options());
  Outcomes outcomes;
  poster.postThen(kV, KeyFlags::command, outcomes.next());  // three answers later the key is stale
  ASSERT_TRUE(waitForState(poster, PortalKeyPoster::State::ready, 20));
  EXPECT_EQ(outcomes.get(), (std::vector<bool>{false}));
  EXPECT_EQ(portal.count(isKey), 2u);  // the warm-up only
  poster.postThen(kV, 0, outcomes.next());
  ASSERT_TRUE(portal.waitFor([&](auto&) { return keys(portal).size() == 4; }, 10));
  EXPECT_EQ(keys(portal), (kWarmUp + Keys{{47, 1}, {47, 0}}));
  EXPECT_EQ(outcomes.get(), (std::vector<bool>{false, true}));
}

// GNOME 43: mutter loses the first key of a new session, and version 1 of the interface gives
// no restore token (so each start asks again).
TEST(PortalKeyPosterOnGnome, TheFirstKeyAfterTheStartLandsAndNoTokenIsKept) {
  TempDir dir;
  StandInPortal portal({.directory = dir.path(), .quirks = {"first-key-lost", "remote-desktop-v1"}});
  ASSERT_TRUE(portal.ok()) << portal.error();
  const std::string tokenPath = dir.path() + "/token";
  PortalKeyPoster poster({.busAddress = portal.busAddress(), .tokenPath = tokenPath});
  Outcomes outcomes;
  poster.postThen(kV, KeyFlags::command, outcomes.next());
  ASSERT_TRUE(portal.waitFor([&](auto&) { return keys(portal).size() == 6; }, 20));
  EXPECT_EQ(keys(portal), (kWarmUp + Keys{{29, 1}, {47, 1}, {47, 0}, {29, 0}}));
  // The key the desktop lost was the warm-up's Shift press, and Ctrl+V followed its release's answer.
  const auto records = portal.records();
  size_t lost = 0, release = 0, ctrl = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].value("event", "") == "key-lost" && !lost) lost = i;
    if (isKey(records[i]) && records[i]["args"][2] == 42 && records[i]["args"][3] == 0) release = i;
    if (isKey(records[i]) && records[i]["args"][2] == 29 && !ctrl) ctrl = i;
  }
  EXPECT_TRUE(lost && lost < release && release < ctrl) << lost << " " << release << " " << ctrl;
  EXPECT_EQ(portal.count([](const Record& r) { return r.value("event", "") == "key-lost"; }), 1u);
  ASSERT_TRUE(portal.waitFor([&](auto&) { return !outcomes.get().empty(); }, 10));
  EXPECT_EQ(outcomes.get(), (std::vector<bool>{true}));
  EXPECT_EQ(access(tokenPath.c_str(), F_OK), -1);
}

TEST(PortalKeyPosterWithoutPortal, FailsQuietlyAndIsNotOffered) {
  TempDir dir;
  PortalKeyPoster poster({.busAddress = "unix:path=" + dir.path() + "/missing", .tokenPath = dir.path() + "/token"});
  EXPECT_FALSE(poster.offered(2000ms));
  poster.post(kV, KeyFlags::command);
  EXPECT_TRUE(waitForState(poster, PortalKeyPoster::State::failed, 10));
}

TEST(RestoreTokenFile, KeepsOnlySmallRegularFilesOfOurs) {
  TempDir dir;
  portal::RestoreTokenFile file(dir.path() + "/a/b/token");
  EXPECT_EQ(file.load(), "");
  EXPECT_FALSE(file.save("has space"));
  EXPECT_FALSE(file.save(""));
  ASSERT_TRUE(file.save("abc-123"));
  EXPECT_EQ(file.load(), "abc-123");
  EXPECT_EQ(modeOf(dir.path() + "/a/b"), 0700u);

  // A link in its place is not followed.
  std::ofstream(dir.path() + "/elsewhere") << "stolen\n";
  file.remove();
  ASSERT_EQ(symlink((dir.path() + "/elsewhere").c_str(), file.path().c_str()), 0);
  EXPECT_EQ(file.load(), "");
}

TEST(RestoreTokenFile, LivesInTheHelpersStateDirectory) {
  const char* state = std::getenv("XDG_STATE_HOME");
  const std::string saved = state ? state : "";
  setenv("XDG_STATE_HOME", "/srv/state", 1);
  EXPECT_EQ(portal::RestoreTokenFile::defaultPath("t"), "/srv/state/orlin-helper/t");
  setenv("XDG_STATE_HOME", "relative/ignored", 1);
  EXPECT_EQ(portal::RestoreTokenFile::defaultPath("t"), std::string(std::getenv("HOME")) + "/.local/state/orlin-helper/t");
  if (state) setenv("XDG_STATE_HOME", saved.c_str(), 1);
  else unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace orlin::platform
