// A stand-in for orlin-helper that the tests of the desktop app can make misbehave. It speaks the
// helper's protocol on standard input and output:
//   - it says "ready", answers "configure", "status", "insert" and the meeting commands (a
//     meeting gets two segments, one from each source), takes "ensureAssets" without answering
//     (a download that goes on), and ends on "quit" or end of input;
//   - whatever a test writes into the FIFO named by ORLIN_STAND_IN_FEED goes to standard output
//     as it is (odd lines, endless lines), except the line "!exit", which ends the process;
//   - ORLIN_STAND_IN (comma-separated) changes its behaviour:
//       mute                 answers nothing and reads nothing after "ready", ignores SIGTERM
//       close-input          closes its standard input at once and keeps running
//       slow-replies         answers the meeting commands half a second late
//       die-on-meeting-stop  acknowledges "meetingStop", then ends before "meetingStopped"
//   - ORLIN_STAND_IN_LOG names a file that gets every command line received.
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace {

using Json = nlohmann::json;

bool has(const std::string& behaviours, const std::string& name) {
  return ("," + behaviours + ",").find("," + name + ",") != std::string::npos;
}

void writeAll(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::_Exit(0);  // the app is gone
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void emit(const Json& event) {
  const std::string line = event.dump() + "\n";
  writeAll(line.data(), line.size());
}

struct StandIn {
  std::string behaviours;
  std::string log;
  int meetings = 0;
  std::string meetingId;

  void reply(const Json& command, Json fields) {
    fields["event"] = "reply";
    fields["id"] = command.contains("rid") ? command["rid"] : Json();
    emit(fields);
  }

  void handle(const std::string& line) {
    if (!log.empty()) std::ofstream(log, std::ios::app) << line << "\n";
    const Json command = Json::parse(line, nullptr, false);
    if (!command.is_object()) return;
    const std::string cmd = command.value("cmd", "");
    const bool slow = has(behaviours, "slow-replies") && cmd.rfind("meeting", 0) == 0;
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (cmd == "configure") {
      reply(command, {{"ok", true}, {"hotkeysRunning", true}, {"listenOnly", false}});
    } else if (cmd == "status") {
      reply(command, {{"recording", false}, {"mode", nullptr}, {"hotkeysRunning", true}});
    } else if (cmd == "insert") {
      reply(command, {{"ok", true}, {"error", nullptr}});
    } else if (cmd == "meetingStart") {
      if (!meetingId.empty()) {
        reply(command, {{"ok", false}, {"error", "already recording"}});
        return;
      }
      meetingId = "stand-in-" + std::to_string(++meetings);
      reply(command, {{"ok", true}, {"meetingId", meetingId}});
      emit({{"event", "meetingStarted"}, {"meetingId", meetingId}});
      emit({{"event", "meetingSegment"}, {"meetingId", meetingId}, {"source", "mic"}, {"startMs", 1000},
            {"endMs", 2000}, {"text", "first words from me"}});
      emit({{"event", "meetingSegment"}, {"meetingId", meetingId}, {"source", "system"}, {"startMs", 2500},
            {"endMs", 3000}, {"text", "an answer from the others"}});
    } else if (cmd == "meetingStop") {
      if (meetingId.empty()) {
        reply(command, {{"ok", false}, {"error", "not recording"}});
        return;
      }
      reply(command, {{"ok", true}, {"meetingId", meetingId}});
      if (has(behaviours, "die-on-meeting-stop")) std::_Exit(3);
      emit({{"event", "meetingStopped"}, {"meetingId", meetingId}, {"durationMs", 3000}, {"reason", "ui"}});
      meetingId.clear();
    } else if (cmd == "ensureAssets") {
      // A download that goes on: its progress is what the test feeds.
    } else if (cmd == "quit") {
      std::_Exit(0);
    } else {
      reply(command, {{"error", "unknown command"}});
    }
  }
};

}  // namespace

int main() {
  // A stand-in that reads nothing would outlive an app that crashed; it ends with its app.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return 0;
  StandIn s;
  if (const char* b = std::getenv("ORLIN_STAND_IN")) s.behaviours = b;
  if (const char* l = std::getenv("ORLIN_STAND_IN_LOG")) s.log = l;
  int feed = -1;
  // Opened for reading and writing, so the FIFO never reports end of input between writers.
  if (const char* f = std::getenv("ORLIN_STAND_IN_FEED"); f && *f) feed = open(f, O_RDWR | O_CLOEXEC);
  const bool mute = has(s.behaviours, "mute");
  if (mute) signal(SIGTERM, SIG_IGN);
  if (has(s.behaviours, "close-input")) close(STDIN_FILENO);

  emit({{"event", "ready"},
        {"version", "stand-in"},
        {"speechAnalyzer", false},
        {"localPolish", "available"},
        {"permissions", {{"microphone", "granted"}, {"accessibility", true}, {"inputMonitoring", "granted"}}}});

  std::string input, fed;
  bool atLineStart = true;
  bool inputOpen = !mute && !has(s.behaviours, "close-input");
  for (;;) {
    pollfd p[2] = {{inputOpen ? STDIN_FILENO : -1, POLLIN, 0}, {feed, POLLIN, 0}};
    if (!inputOpen && feed < 0) {
      pause();
      continue;
    }
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    char buffer[65536];
    if (p[0].revents) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) return 0;  // the app closed our input: end, as the helper does
      input.append(buffer, static_cast<size_t>(n));
      size_t end;
      while ((end = input.find('\n')) != std::string::npos) {
        const std::string line = input.substr(0, end);
        input.erase(0, end + 1);
        s.handle(line);
      }
    }
    if (p[1].revents) {
      const ssize_t n = read(feed, buffer, sizeof buffer);
      if (n <= 0) continue;
      fed.append(buffer, static_cast<size_t>(n));
      // A line "!exit" ends the process; everything else goes out unchanged and at once.
      while (!fed.empty()) {
        const size_t end = fed.find('\n');
        if (atLineStart && fed[0] == '!') {
          if (end == std::string::npos) break;  // the rest of a command line is still coming
          if (fed.compare(0, end, "!exit") == 0) std::_Exit(4);
        }
        const size_t take = end == std::string::npos ? fed.size() : end + 1;
        writeAll(fed.data(), take);
        atLineStart = end != std::string::npos;
        fed.erase(0, take);
      }
    }
  }
}
