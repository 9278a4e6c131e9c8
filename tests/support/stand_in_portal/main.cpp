// The stand-in desktop portal for tests. Usage:
//   orlin-stand-in-portal --log FILE [--pictures DIR] [--deny WHAT]... [--response-delay MS] [--quirk NAME]...
// It serves on the session bus of its environment, prints "ready" once it owns the portal's
// name, and runs until SIGTERM or SIGINT.
#include "tests/support/stand_in_portal/portal_service.h"

#include <glib-unix.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
  using namespace orlin::standin;
  PortalService::Settings settings;
  std::string pictures;
  std::vector<std::string> denied;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--log") settings.logPath = value;
    else if (flag == "--pictures") pictures = value;
    else if (flag == "--deny") denied.push_back(value);
    else if (flag == "--quirk") settings.quirks.insert(value);
    else if (flag == "--response-delay") settings.responseDelayMs = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    else {
      std::cerr << "stand-in portal: unknown option " << flag << std::endl;
      return 2;
    }
  }
  PortalService service(settings);
  service.add(makeRemoteDesktop(settings.quirks.count("remote-desktop-v1") > 0));
  service.add(makeScreenshot(pictures));
  for (auto& interface : makeGlobalShortcuts()) service.add(std::move(interface));
  for (const auto& what : denied) service.setConsent(what, false);
  if (!service.start()) return 1;

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto quit = [](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  std::cout << "ready" << std::endl;
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
