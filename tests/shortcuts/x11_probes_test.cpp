// The input-monitoring probe on a real desktop, next to the shortcut listener: probes on several
// threads never take another connection's X errors for their own (nor lose them).
#include "platform/linux/linux_permission_probes.h"
#include "platform/linux/x11/x11_event_tap.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>
// X headers after gtest: their macros (None, Bool) clash with gtest's names.
#include "platform/linux/x11/x11_connection.h"
#include "tests/desktop/x11_test_support.h"

#include <mutex>
#include <atomic>
#include <thread>
#include <vector>

namespace orlin::testing {
namespace {

TEST(X11Probes, OverlappingProbesKeepEveryConnectionsErrorsApart) {
  XServer x;
  ASSERT_TRUE(x.ok()) << x.error();
  x.exportToThisProcess();
  platform::X11EventTap tap(x.display());
  ASSERT_TRUE(tap.start({}, true));

  std::atomic<bool> stop{false};
  int provoked = 0, booked = 0;
  std::thread errors([&] {
    Display* d = platform::x11::openConnection();
    ASSERT_NE(d, nullptr);
    while (!stop) {
      // A window that does not exist: one BadWindow error on this connection.
      XMapWindow(d, 0x3);
      XSync(d, False);
      ++provoked;
      booked += platform::x11::takeErrors(d).count;
    }
    platform::x11::closeConnection(d);
  });
  std::vector<std::string> words;
  std::mutex wordsMutex;
  std::vector<std::thread> probes;
  for (int t = 0; t < 3; ++t) {
    probes.emplace_back([&] {
      platform::LinuxPermissionProbes p;
      for (int i = 0; i < 20; ++i) {
        auto word = p.inputMonitoring();
        std::lock_guard lock(wordsMutex);
        words.push_back(word);
      }
    });
  }
  for (auto& t : probes) t.join();
  stop = true;
  errors.join();

  ASSERT_EQ(words.size(), 60u);
  for (const auto& w : words) EXPECT_EQ(w, "granted");
  EXPECT_GT(provoked, 0);
  EXPECT_EQ(booked, provoked);
  EXPECT_TRUE(tap.isRunning());
  tap.stop();
}

}  // namespace
}  // namespace orlin::testing
