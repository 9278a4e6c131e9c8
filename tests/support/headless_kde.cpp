#include "tests/support/headless_kde.h"

#include "tests/support/accessibility_tree.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace orlin::testing {

namespace {

constexpr const char* kKdePortalFiles = "/usr/share/xdg-desktop-portal/portals";
constexpr const char* kKwin = "/usr/bin/kwin_wayland";
constexpr int kCapSysResource = 24;

}  // namespace

bool HeadlessKde::boundingSetHasSysResource() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("CapBnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> kCapSysResource) & 1u;
  return false;
}

HeadlessKde::HeadlessKde() {
  if (ok() && !start()) kwin_.stop();
}

HeadlessKde::~HeadlessKde() {
  // kwin's XWayland shares its process group.
  if (kwin_.started()) {
    const pid_t group = kwin_.pid();
    kill(-group, SIGTERM);
    kwin_.stop();
    endProcessGroup(group);
  }
}

bool HeadlessKde::start() {
  const std::string portals = directory() + "/portals";
  std::filesystem::create_directories(portals);
  std::error_code ec;
  std::filesystem::copy_file(std::string(kKdePortalFiles) + "/kde.portal", portals + "/kde.portal", ec);
  if (ec) return fail("no kde.portal (xdg-desktop-portal-kde installed?)");
  chmod(portals.c_str(), 0755);
  std::string kwin = kKwin;
  if (!boundingSetHasSysResource()) {
    // A plain copy drops the file capability (it is an extended attribute).
    kwin = directory() + "/kwin_wayland";
    std::filesystem::copy_file(kKwin, kwin, ec);
    if (ec) return fail("cannot copy kwin_wayland (kwin-wayland installed?)");
    chmod(kwin.c_str(), 0755);
  }
  set("XDG_CURRENT_DESKTOP", "KDE");
  set("XDG_SESSION_DESKTOP", "KDE");
  set("KDE_FULL_SESSION", "true");
  set("KDE_SESSION_VERSION", "5");
  set("XDG_DESKTOP_PORTAL_DIR", portals);
  if (!updateActivationEnvironment()) return fail("the session bus took no activation environment");
  if (!recordSettingsPages()) return fail("cannot register the handler of systemsettings:// addresses");

  ChildProcess::Options o;
  o.quiet = true;
  o.unsetEnv = {"QT_QPA_PLATFORM"};
  kwin_ = asUser({kwin, "--virtual", "--width", "1280", "--height", "720", "--xwayland", "--no-lockscreen"}, o);
  if (!kwin_.started()) return fail("kwin_wayland did not start");
  std::string display;
  const bool up = waitUntil(
      [&] {
        if (kwin_.wait(0) != -1) return true;  // it exited
        if (display.empty()) display = xwaylandDisplayOf(kwin_.pid());
        return !display.empty() && std::filesystem::exists(runtimeDir() + "/wayland-0");
      },
      60);
  if (!up || !kwin_.started() || display.empty()) return fail("kwin_wayland did not open its Wayland and X11 displays");
  set("WAYLAND_DISPLAY", "wayland-0");
  set("DISPLAY", display);
  set("QT_QPA_PLATFORM", "wayland");
  if (!updateActivationEnvironment()) return fail("the session bus took no activation environment");
  // Qt publishes its accessibility tree only while the desktop says assistive tools are on.
  AccessibilityTree tree(busAddress());
  if (!tree.enable()) return fail("the AT-SPI bus did not start");
  // The compositor answers every client of the session, the helper's first round trip within
  // half a second: on a machine busy with builds it gets the processor first, as a desktop would.
  setpriority(PRIO_PROCESS, static_cast<id_t>(kwin_.pid()), -10);
  // The portal starts on demand, with its backends, at a first question; a person's session has
  // it running long before an application asks.
  if (!runAsUser({"gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
                  "/org/freedesktop/portal/desktop", "--method", "org.freedesktop.DBus.Properties.Get",
                  "org.freedesktop.portal.RemoteDesktop", "version"},
                 60))
    return fail("the desktop portal did not answer");
  if (!waitForBriskCompositor(60)) return fail("kwin_wayland never answered Wayland clients briskly");
  return true;
}

// KDE's shortcuts portal opens System Settings at its Shortcuts page on every BindShortcuts
// (systemsettings://kcm_keys/<component>): the person is to assign keys there. A Plasma session
// opens such addresses through xdg-open and kde-open5 with System Settings, which registers the
// scheme. Without them Qt handed the address to a web browser, whose window took the focus from
// the windows of later tests. Here, as in a Plasma session, xdg-open and kde-open5 open it, with
// a handler of the session's own that only writes the address down (openedSettingsPages) in
// place of System Settings' window.
bool HeadlessKde::recordSettingsPages() {
  const std::string script = R"(set -e
apps="$XDG_DATA_HOME/applications"
mkdir -p "$apps"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "$XDG_RUNTIME_DIR/opened-settings-pages"\n' > "$XDG_DATA_HOME/record-settings-page"
chmod 755 "$XDG_DATA_HOME/record-settings-page"
printf '[Desktop Entry]\nType=Application\nName=Settings pages\nNoDisplay=true\nExec=%s %%u\nMimeType=x-scheme-handler/systemsettings;\n' \
  "$XDG_DATA_HOME/record-settings-page" > "$apps/record-settings-page.desktop"
printf '[Default Applications]\nx-scheme-handler/systemsettings=record-settings-page.desktop\n' > "$XDG_CONFIG_HOME/mimeapps.list"
)";
  return runAsUser({"sh", "-c", script}).has_value();
}

std::vector<std::string> HeadlessKde::openedSettingsPages() const {
  std::vector<std::string> pages;
  std::ifstream in(runtimeDir() + "/opened-settings-pages");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) pages.push_back(line);
  return pages;
}

ChildProcess::Options HeadlessKde::qtApp() {
  ChildProcess::Options o;
  o.env["QT_QPA_PLATFORM"] = "wayland";
  o.quiet = true;
  return o;
}

}  // namespace orlin::testing
