// Meeting detection and call windows against fakes.
#include "desktop/call_window.h"
#include "desktop/meeting_detection.h"
#include "desktop/meeting_detection_hook.h"
#include "tests/desktop/desktop_fakes.h"
#include "tests/support/captured_output.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

using MeetingApps::match;

// Checks call detection from the bare match up to the emitted events, with fakes in place of the
// desktop. match takes the front identifier, a window title, an address and the recording
// processes; DetectorTest sends the same kind of input through look and reads the events back, and
// CallWindowTest asks find for a call's window. Tests set the fake windows and users first, then
// call. kSomeone is a recorder that is no meeting app, so a match with it rests on what is in
// front.
const std::vector<AudioUser> kSomeone = {{100, "org.example.recorder"}};

// Title and address stay empty, so the identifier alone decides; the last row shows that somebody
// recording is not enough.
TEST(MeetingAppsTest, AppsMatchByPrefixInTableOrder) {
  struct Case {
    std::string front;
    std::optional<std::string> app;
  };
  const std::vector<Case> cases = {
      {"us.zoom.xos", "Zoom"},
      {"com.microsoft.teams2", "Microsoft Teams"},
      {"com.microsoft.teams", "Microsoft Teams"},
      {"com.cisco.webexmeetingsapp", "Webex"},
      {"com.cisco.webex.meetings", "Webex"},
      {"Cisco-Systems.Spark", "Webex"},
      {"com.apple.FaceTime", "FaceTime"},
      {"us.zoom.Zoom", "Zoom"},
      {"zoom", "Zoom"},
      {"teams-for-linux", "Microsoft Teams"},
      {"CiscoCollabHost", "Webex"},
      {"org.gnome.TextEditor", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(match(c.front, "", "", kSomeone), c.app) << c.front;
}

TEST(MeetingAppsTest, NobodyRecordingMeansNoCall) { EXPECT_FALSE(match("us.zoom.xos", "", "", {})); }

// A recorder other than Slack gives no call, even with a Meet title and address. Slack's helper
// process counts as Slack, and so does "slack" in lower case.
TEST(MeetingAppsTest, SlackNeedsSlackItselfRecording) {
  EXPECT_FALSE(match("com.tinyspeck.slackmacgap", "Meet - x", "https://meet.google.com/x", kSomeone));
  EXPECT_EQ(match("com.tinyspeck.slackmacgap", "", "", {{1, "com.tinyspeck.slackmacgap.helper"}}), "Slack");
  EXPECT_FALSE(match("Slack", "", "", kSomeone));
  EXPECT_EQ(match("Slack", "", "", {{1, "slack"}}), "Slack");
  EXPECT_EQ(match("com.slack.Slack", "", "", {{1, "com.slack.Slack"}}), "Slack");
}

// Either the title or the address is enough, but only with a browser in front: the same "Meet - x"
// over a text editor gives nothing.
TEST(MeetingAppsTest, BrowsersNeedTheWebMeetingRule) {
  EXPECT_EQ(match("com.google.Chrome", "Meet - abc-defg-hij", "", kSomeone), "Google Meet");
  EXPECT_EQ(match("org.mozilla.firefox", "Weekly \u2014 Google Meet", "", kSomeone), "Google Meet");
  EXPECT_EQ(match("Google-chrome", "", "https://meet.google.com/abc", kSomeone), "Google Meet");
  EXPECT_EQ(match("firefox", "Meet - x", "", kSomeone), "Google Meet");
  EXPECT_FALSE(match("com.google.Chrome", "Inbox", "https://mail.example.com/", kSomeone));
  EXPECT_FALSE(match("org.gnome.TextEditor", "Meet - x", "", kSomeone));
}

struct DetectorTest : ::testing::Test {
  CapturedOutput out;
  FakeWindowSystem windows;
  FakeAccessibility accessibility;
  // Members are built in declaration order and destroyed in reverse: ax points at accessibility,
  // context uses ax and windows, and detector points at windows and context, so keep this order.
  AX ax{&accessibility};
  Context context{ax, &windows, [] { return true; }};
  MeetingDetector detector{&windows, &context};

  void front(const std::string& bundleId, const std::string& name, const std::string& title = "") {
    platform::FrontApplication app;
    app.pid = 50;
    app.bundleId = bundleId;
    app.name = name;
    app.windowTitle = title;
    windows.front = app;
  }
};

// The second look repeats the same app and adds no event. A look without users clears offeredFor,
// so the next one offers Zoom again, and the count over the whole test becomes 2.
TEST_F(DetectorTest, ACallIsOfferedOnceUntilNobodyRecords) {
  front("us.zoom.xos", "zoom.us");
  detector.look(kSomeone, false);
  detector.look(kSomeone, false);
  auto events = out.events("meetingDetected");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["app"], "Zoom");
  EXPECT_EQ(events[0]["bundleId"], "us.zoom.xos");
  // front() was given no window title here, so the event carries the application's name instead.
  EXPECT_EQ(events[0]["title"], "zoom.us");
  EXPECT_EQ(events[0].size(), 5u);  // app, bundleId, title, event, t

  detector.look({}, false);
  EXPECT_FALSE(detector.offeredFor);
  detector.look(kSomeone, false);
  EXPECT_EQ(out.events("meetingDetected").size(), 2u);
}

// Another application in front does not end the call while somebody still records; keeping "Zoom"
// in offeredFor stops a second offer on the way back.
TEST_F(DetectorTest, NoMatchKeepsTheLastOffer) {
  front("us.zoom.xos", "zoom.us");
  detector.look(kSomeone, false);
  front("org.gnome.TextEditor", "Text Editor");
  detector.look(kSomeone, false);
  EXPECT_EQ(detector.offeredFor, "Zoom");
}

// With the second argument true, look neither emits nor fills offeredFor, so the suspended look
// does not use up the offer.
TEST_F(DetectorTest, ARecordedMeetingSuspendsOffers) {
  front("us.zoom.xos", "zoom.us");
  detector.look(kSomeone, true);
  EXPECT_TRUE(out.events("meetingDetected").empty());
  EXPECT_FALSE(detector.offeredFor);
}

TEST_F(DetectorTest, BrowsersOfferWithTheirWindowTitle) {
  front("Google-chrome", "Google-chrome", "Meet - abc-defg-hij - Google Chrome");
  detector.look(kSomeone, false);
  auto events = out.events("meetingDetected");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["app"], "Google Meet");
  EXPECT_EQ(events[0]["title"], "Meet - abc-defg-hij - Google Chrome");
}

// The first look runs before any front application is set, the second with a name but an empty
// identifier.
TEST_F(DetectorTest, NoFrontAppOrNoIdentifierEndsTheLook) {
  detector.look(kSomeone, false);
  front("", "Unknown");
  detector.look(kSomeone, false);
  EXPECT_TRUE(out.events("meetingDetected").empty());
}

struct CallWindowTest : ::testing::Test {
  FakeWindowSystem windows;
  std::vector<AudioUser> users;
  // The lambda reads users at the time of the call, so a test may change them between two finds.
  // 999 is the pid of the app's own entry in running.
  CallWindow finder{&windows, [this] { return users; }, 999};

  void SetUp() override {
    windows.running = {{10, "us.zoom.Zoom", "Zoom"}, {20, "Google-chrome", "Chrome"}, {999, "app.orlin.desktop", "Orlin"}};
  }
};

TEST_F(CallWindowTest, FindsTheFirstLargeNormalWindowOfTheGivenApps) {
  // Window 1 is too small at 300x100 and window 2 is raised at 20, so window 3 wins. "org.none"
  // has no running process and is passed over.
  windows.list = {{1, 10, 0, 0, 0, 300, 100}, {2, 10, 20, 0, 0, 800, 600}, {3, 10, 0, 5, 6, 800, 600}};
  EXPECT_EQ(finder.find({"org.none", "us.zoom.Zoom"}),
            (Json{{"ok", true}, {"x", 5.0}, {"y", 6.0}, {"width", 800.0}, {"height", 600.0}, {"bundleId", "us.zoom.Zoom"}}));
}

TEST_F(CallWindowTest, FallsBackToRecordingProcessesThenTheFrontApp) {
  windows.list = {{1, 20, 0, 0, 0, 1000, 800}, {2, 10, 0, 0, 0, 1000, 800}};
  // The app's own pid 999 is skipped although it comes first. Pid 20 is then reported by its
  // identifier in running, "Google-chrome", not by the audio user's "chrome".
  users = {{999, "app.orlin.desktop"}, {20, "chrome"}};
  EXPECT_EQ(finder.find({"org.none"})["bundleId"], "Google-chrome");

  users.clear();
  platform::FrontApplication front;
  front.pid = 10;
  front.bundleId = "us.zoom.Zoom";
  windows.front = front;
  EXPECT_EQ(finder.find({})["bundleId"], "us.zoom.Zoom");

  // An identifier that extends the app's own is refused as well, even though pid 10 still has a
  // large window.
  windows.front->bundleId = "app.orlin.desktop.helper";
  EXPECT_EQ(finder.find({}), (Json{{"ok", false}, {"error", "no-window"}}));
}

// Wayland desktops through AT-SPI: the size is known, the place is not, and sometimes neither.
TEST_F(CallWindowTest, APlaceTheDesktopDoesNotTellIsNull) {
  windows.list = {{.id = 1, .pid = 10, .width = 800, .height = 600, .placeKnown = false}};
  EXPECT_EQ(finder.find({"us.zoom.Zoom"}),
            (Json{{"ok", true}, {"x", nullptr}, {"y", nullptr}, {"width", 800.0}, {"height", 600.0}, {"bundleId", "us.zoom.Zoom"}}));
  // A window without a known size is still accepted, with nulls, rather than dropped as too small.
  windows.list = {{.id = 1, .pid = 10, .placeKnown = false}};
  EXPECT_EQ(finder.find({"us.zoom.Zoom"}),
            (Json{{"ok", true}, {"x", nullptr}, {"y", nullptr}, {"width", nullptr}, {"height", nullptr}, {"bundleId", "us.zoom.Zoom"}}));
}

TEST_F(CallWindowTest, SmallOrRaisedWindowsArePassedOver) {
  // One short side is enough to fail: 199 wide or 149 high, whatever the other side measures.
  windows.list = {{1, 10, 0, 0, 0, 199, 800}, {2, 10, 0, 0, 0, 800, 149}, {3, 10, 20, 0, 0, 800, 600}};
  EXPECT_EQ(finder.find({"us.zoom.Zoom"}), (Json{{"ok", false}, {"error", "no-window"}}));
}

}  // namespace
}  // namespace orlin::testing

namespace orlin::testing {
namespace {

// A look asks whether any input runs first, and the process list only when one does.
TEST(MeetingDetectionUsers, TheProcessListIsAskedOnlyWhileSomeInputRuns) {
  // Counts the calls of list, which tells an empty answer apart from a list that was never asked
  // for.
  int listed = 0;
  auto list = [&] {
    ++listed;
    return std::vector<AudioUser>{{42, "us.zoom.xos"}};
  };
  EXPECT_TRUE(detectionUsers([] { return false; }, list).empty());
  EXPECT_EQ(listed, 0);
  EXPECT_EQ(detectionUsers([] { return true; }, list).size(), 1u);
  EXPECT_EQ(listed, 1);
  // Unknown whether input runs: the process list decides.
  EXPECT_EQ(detectionUsers(nullptr, list).size(), 1u);
  EXPECT_EQ(listed, 2);
}

}  // namespace
}  // namespace orlin::testing
