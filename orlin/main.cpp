// orlin: the desktop app. Without arguments it runs the app (dictation with shortcuts, meeting
// notes); `orlin models [get|remove NAME]` manages the speech models; `orlin history [N]` prints the latest dictations; `orlin meeting start|stop` controls
// meeting notes in the running app; `orlin autostart on|off` starts it with the desktop session.
#include "orlin/control_socket.h"
#include "orlin/desktop_entry.h"
#include "orlin/history_store.h"
#include "orlin/json_fields.h"
#include "orlin/model_commands.h"
#include "orlin/orlin_app.h"
#include "orlin/recording_indicator.h"
#include "orlin/safe_text.h"
#include "orlin/xdg_paths.h"

#include <cstdlib>
#include <iostream>
#include <signal.h>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace {

using namespace orlin::host;

constexpr const char* kUsage =
    "usage: orlin                  run the desktop app\n"
    "       orlin history [N]      print the latest N dictations (20)\n"
    "       orlin meeting start    start meeting notes in the running app\n"
    "       orlin meeting stop     stop them and write the notes\n"
    "       orlin autostart on|off start Orlin with the desktop session, or not\n"
    "       orlin models           list the speech models, their sizes and the one in use\n"
    "       orlin models get NAME  download a speech model (such as openai/whisper-small)\n"
    "       orlin models remove NAME  delete a downloaded speech model\n"
    "       orlin --version        print the version\n"
    "       orlin --help           print this\n";

// A command line that is not one of the above: what was wrong, then the usage, status 2.
int usage(const std::string& problem = "") {
  if (!problem.empty()) std::cerr << "orlin: " << printableText(problem) << "\n";
  std::cerr << kUsage;
  return 2;
}

int history(const XdgPaths& paths, int argc, char** argv) {
  long count = 20;
  if (argc > 2) {
    char* end = nullptr;
    count = std::strtol(argv[2], &end, 10);
    if (!end || *end || count <= 0 || count > 1000000)
      return usage("history takes a number of dictations from 1 to 1000000, not \"" + std::string(argv[2]) + "\"");
  }
  struct stat st {};
  if (stat(paths.historyFile().c_str(), &st) != 0) {
    std::cout << "No dictations yet.\n";
    return 0;
  }
  HistoryStore store(paths.historyFile());
  if (!store.ok()) {
    std::cerr << "orlin: cannot open " << paths.historyFile() << ": " << store.error() << "\n";
    return 1;
  }
  const auto dictations = store.read(static_cast<int>(count));
  if (!dictations) {
    std::cerr << "orlin: cannot read " << paths.historyFile() << ": " << store.error() << "\n";
    return 1;
  }
  if (dictations->empty()) std::cout << "No dictations yet.\n";
  for (const auto& d : *dictations) std::cout << formatDictation(d);
  std::cout.flush();
  return std::cout ? 0 : 1;
}

int meeting(const XdgPaths& paths, const std::string& verb) {
  if (verb != "start" && verb != "stop") return usage("meeting takes start or stop, not \"" + verb + "\"");
  std::string error;
  // Stopping waits for the last words to be transcribed and the notes to be written.
  auto reply = controlRequest(paths.controlSocket(), "meeting " + verb, verb == "stop" ? 120 : 30, error);
  if (!reply) {
    std::cerr << "orlin: " << error << "\n";
    return 1;
  }
  if (!flagField(*reply, "ok")) {
    std::cerr << "orlin: " << printableText(textField(*reply, "error", "failed")) << "\n";
    return 1;
  }
  if (verb == "start")
    std::cout << "Meeting notes started.\n";
  else
    std::cout << "Meeting notes: " << printableText(textField(*reply, "notes")) << "\n";
  return 0;
}

int autostart(const XdgPaths& paths, const std::string& choice) {
  if (choice != "on" && choice != "off") return usage("autostart takes on or off, not \"" + choice + "\"");
  std::string message;
  const bool done = setAutostart(paths.configDir, choice == "on", message);
  (done ? std::cout : std::cerr) << (done ? "" : "orlin: ") << message << "\n";
  return done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A peer that goes away (a control-socket client, a helper that closed its input) is an
  // error to handle where it happens, never a reason to end.
  signal(SIGPIPE, SIG_IGN);
  const XdgPaths paths = XdgPaths::fromEnvironment();
  if (argc == 1) {
    allowIndicatorOnXWayland();
    return OrlinApp(paths).run();
  }
  const std::string verb = argv[1];
  if (verb == "history" && argc <= 3) return history(paths, argc, argv);
  if (verb == "meeting" && argc == 3) return meeting(paths, argv[2]);
  if (verb == "autostart" && argc == 3) return autostart(paths, argv[2]);
  if (verb == "models") return modelsCommand(paths, std::vector<std::string>(argv + 2, argv + argc));
  if (verb == "--version" && argc == 2) {
    std::cout << "orlin " << ORLIN_VERSION << "\n";
    return 0;
  }
  if ((verb == "--help" || verb == "-h" || verb == "help") && argc == 2) {
    std::cout << kUsage;
    return 0;
  }
  if (verb == "history" || verb == "meeting" || verb == "autostart" || verb == "--version")
    return usage(verb + (verb == "meeting" || verb == "autostart" ? " needs one argument" : " takes fewer arguments"));
  return usage("unknown command \"" + verb + "\"");
}
