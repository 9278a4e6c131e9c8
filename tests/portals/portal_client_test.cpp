// The portal client against the stand-in portal on a private session bus: requests answered
// through Request objects, sessions and their Closed signal, time-outs, a missing bus.
#include "platform/linux/portal/portal_client.h"
#include "tests/support/stand_in_portal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orlin::platform::portal {
namespace {

using testing::StandInPortal;
using testing::TempDir;
using namespace std::chrono_literals;

constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";

// D-Bus arguments are typed: a session handle must be sent as an object path, not as a string,
// even though both are built from the same text here.
Variant str(const std::string& s) { return Variant(g_variant_new_string(s.c_str())); }
Variant path(const std::string& s) { return Variant(g_variant_new_object_path(s.c_str())); }
Variant u32(uint32_t v) { return Variant(g_variant_new_uint32(v)); }

// The order of the members matters: the portal needs the folder and the client needs the portal's
// bus address. They are destroyed in reverse, so the client goes while its bus is still there.
// Each test checks portal.ok() first, since a failed start would make the later errors misleading.
class PortalClientTest : public ::testing::Test {
 protected:
  TempDir dir;
  StandInPortal portal{{.directory = dir.path()}};
  Client client{portal.busAddress()};
};

TEST_F(PortalClientTest, SessionRequestsAndCallsGoThroughRequestObjects) {
  ASSERT_TRUE(portal.ok()) << portal.error();
  auto session = client.createSession(kRemoteDesktop, {}, 10s);
  ASSERT_TRUE(session.ok()) << session.error().description;

  // The session's path, returned by createSession, ties the following calls together. Devices are
  // selected before Start, and the type 1 asked for here comes back as devices in Start's results.
  auto selected = client.request(kRemoteDesktop, "SelectDevices", {path(session.value())},
                                 {{"types", u32(1)}, {"persist_mode", u32(2)}}, 10s);
  ASSERT_TRUE(selected.ok()) << selected.error().description;
  EXPECT_EQ(selected->code, 0u);

  auto started = client.request(kRemoteDesktop, "Start", {path(session.value()), str("")}, {}, 10s);
  ASSERT_TRUE(started.ok()) << started.error().description;
  EXPECT_EQ(started->code, 0u);
  EXPECT_EQ(started->uint32("devices"), 1u);
  EXPECT_TRUE(started->string("restore_token").has_value());

  // Uses call() rather than request(), as this method returns directly without a Request object.
  // The options therefore have to be passed by hand; the empty array names its element type
  // because there are no entries to infer it from.
  auto key = client.call(kRemoteDesktop, "NotifyKeyboardKeycode",
                         {path(session.value()), Variant(g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                          Variant(g_variant_new_int32(47)), u32(1)},
                         10s);
  EXPECT_TRUE(key.ok()) << key.error().description;

  auto version = client.property(kRemoteDesktop, "version", 10s);
  ASSERT_TRUE(version.ok()) << version.error().description;
  EXPECT_EQ(g_variant_get_uint32(version->get()), 2u);

  client.closeSession(session.value());
  // closeSession gives no result to check, so the test waits for the portal to record the end of
  // the session.
  EXPECT_TRUE(portal.waitFor([](auto& r) { return r.value("event", "") == "session-closed"; }, 10));

  // Every request named its handle token, and the portal answered on the path it predicts.
  for (const auto& method : {"CreateSession", "SelectDevices", "Start"}) {
    auto calls = portal.calls(method);
    ASSERT_EQ(calls.size(), 1u) << method;
    // The options are the last argument. The test never passed a handle_token, so finding one
    // shows that the client adds it.
    EXPECT_TRUE(calls[0]["args"].back().contains("handle_token")) << method;
  }
}

TEST_F(PortalClientTest, ARequestWithoutAnAnswerEndsAtItsTimeOutAndClosesTheDialog) {
  ASSERT_TRUE(portal.ok()) << portal.error();
  // Makes the portal answer later than the 300 ms the request is given, so the time-out must come
  // first.
  ASSERT_TRUE(portal.setResponseDelay(5000));
  const auto before = std::chrono::steady_clock::now();
  auto session = client.request(kRemoteDesktop, "CreateSession", {}, {{"session_handle_token", str("s1")}}, 300ms);
  // The bound is far above 300 ms to allow for a slow machine, yet shows that the call did not
  // wait for the delayed answer.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().code, kTimedOut);
  // Giving up locally is not enough: the client must also call Close on the Request object. The
  // portal records that call separately, hence the wait.
  EXPECT_TRUE(portal.waitFor(
      [](auto& r) { return r.value("interface", "") == "org.freedesktop.portal.Request" && r.value("method", "") == "Close"; },
      10));
}

TEST_F(PortalClientTest, TheDesktopEndingASessionIsHeard) {
  ASSERT_TRUE(portal.ok()) << portal.error();
  auto session = client.createSession(kRemoteDesktop, {}, 10s);
  ASSERT_TRUE(session.ok()) << session.error().description;
  // Atomic because the callback counts on another thread while the test reads. It is declared
  // before the subscription, so it is destroyed after it.
  std::atomic<int> closed{0};
  auto subscription = client.onSessionClosed(session.value(), [&] { ++closed; });
  // The subscription is made on the client's thread; a round trip there settles it.
  ASSERT_TRUE(client.property(kRemoteDesktop, "version", 10s).ok());
  ASSERT_TRUE(portal.closeSessions());
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (closed == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  // Exactly one call is expected; running into the deadline leaves 0 and fails here too.
  EXPECT_EQ(closed, 1);
}

TEST(PortalClientWithoutBus, FailsAtOnceWithNoBus) {
  TempDir dir;
  // Nothing exists at this path in the new folder. Constructing the client reports no error; the
  // request does, with a code that tells a missing bus from a time-out.
  Client client("unix:path=" + dir.path() + "/missing");
  auto r = client.request(kRemoteDesktop, "CreateSession", {}, {}, 5s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, kNoBus);
}

TEST(PortalRequestPath, FollowsTheSenderAndToken) {
  // The sender ":1.42" loses its colon and its dot becomes an underscore, giving "1_42", followed
  // by the token. Knowing the path beforehand lets a client listen for the response before it
  // sends the request, so a quick answer is not missed.
  EXPECT_EQ(requestPath(":1.42", "orlin_7"), "/org/freedesktop/portal/desktop/request/1_42/orlin_7");
}

}  // namespace
}  // namespace orlin::platform::portal
