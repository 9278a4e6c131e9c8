// The real-desktop fixtures themselves: GNOME and KDE Plasma start headless, their portals answer
// with the interfaces the helper relies on, and nothing of the session outlives the fixture.
#include "tests/support/headless_gnome.h"
#include "tests/support/headless_kde.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orlin::testing {
namespace {

// Processes whose environment names `runtimeDir` as their XDG_RUNTIME_DIR.
std::vector<std::string> processesOf(const std::string& runtimeDir) {
  std::vector<std::string> found;
  const std::string wanted = "XDG_RUNTIME_DIR=" + runtimeDir;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream environ(entry.path() / "environ");
    std::string var;
    while (std::getline(environ, var, '\0'))
      if (var == wanted) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        found.push_back(entry.path().filename().string() + " " + name);
        break;
      }
  }
  return found;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += item + "; ";
  return out;
}

// The `version` of a portal interface as the session's user sees it; "" when it is not offered.
std::string portalVersion(const DesktopUserSession& session, const std::string& interface) {
  auto out = session.runAsUser({"gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop",
                                "--object-path", "/org/freedesktop/portal/desktop", "--method",
                                "org.freedesktop.DBus.Properties.Get", "org.freedesktop.portal." + interface, "version"},
                               30);
  return out.value_or("");
}

TEST(RealDesktops, GnomeStartsWithItsPortalsAndStopsWhole) {
  std::string runtime;
  {
    HeadlessGnome gnome;
    ASSERT_TRUE(gnome.ok()) << gnome.error();
    runtime = gnome.runtimeDir();
    EXPECT_EQ(portalVersion(gnome, "RemoteDesktop"), "(<uint32 1>,)\n");
    EXPECT_EQ(portalVersion(gnome, "Screenshot"), "(<uint32 2>,)\n");
    EXPECT_EQ(portalVersion(gnome, "GlobalShortcuts"), "");  // not in GNOME 43
    EXPECT_FALSE(processesOf(runtime).empty());
  }
  EXPECT_TRUE(waitUntil([&] { return processesOf(runtime).empty(); }, 10))
      << "still running: " << joined(processesOf(runtime));
}

TEST(RealDesktops, KdeStartsWithItsPortalsAndStopsWhole) {
  std::string runtime;
  {
    HeadlessKde kde;
    ASSERT_TRUE(kde.ok()) << kde.error();
    runtime = kde.runtimeDir();
    EXPECT_EQ(portalVersion(kde, "RemoteDesktop"), "(<uint32 1>,)\n");
    EXPECT_EQ(portalVersion(kde, "Screenshot"), "(<uint32 2>,)\n");
    EXPECT_EQ(portalVersion(kde, "GlobalShortcuts"), "(<uint32 1>,)\n");
  }
  EXPECT_TRUE(waitUntil([&] { return processesOf(runtime).empty(); }, 10))
      << "still running: " << joined(processesOf(runtime));
}

}  // namespace
}  // namespace orlin::testing
