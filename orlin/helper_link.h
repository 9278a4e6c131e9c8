// The orlin-helper child process, started over pipes and driven through its JSON-lines
// protocol on the GLib main loop: commands are written without blocking, each output line is
// parsed, replies go to the handler of their command and everything else to onEvent.
//
// Every request has a time-out. A helper that lets one pass is taken to hang: it is killed (its
// end comes through onExit as usual) after onHung has been told. A helper that closes its input
// is killed the same way, since nothing can reach it any more.
#pragma once

#include "orlin/helper_channel.h"

#include <glib.h>

#include <map>
#include <string>
#include <vector>

namespace orlin::host {

class HelperLink final : public HelperChannel {
 public:
  // The longest output line taken from the helper; a longer one is dropped whole.
  static constexpr size_t kMaxLine = 1 << 20;

  HelperLink() = default;
  ~HelperLink() override;
  HelperLink(const HelperLink&) = delete;
  HelperLink& operator=(const HelperLink&) = delete;

  // Starts the helper with extra environment variables; false (with `error`) when it cannot.
  bool start(const std::string& binary, const std::map<std::string, std::string>& env, std::string& error);
  bool running() const { return pid_ > 0; }
  // The helper's standard error goes nowhere (for a command line that shows its own progress).
  void setQuiet(bool quiet) { quiet_ = quiet; }

  // The time a reply may take unless a command says otherwise.
  void setReplyTimeout(double seconds) { replyTimeoutUs_ = static_cast<gint64>(seconds * 1e6); }
  gint64 replyTimeoutUs() const { return replyTimeoutUs_; }

  void request(Json command, ReplyHandler onReply) override;
  // A request whose reply may take `seconds` (before the hung helper is killed).
  void request(Json command, ReplyHandler onReply, double seconds);
  // Sends a command whose reply nobody waits for.
  void send(const Json& command);
  // Closes the helper's input (it then ends by itself) and waits up to `seconds` for it; a helper
  // that is still there then is killed. Never blocks on the helper's pipes.
  void shutdown(double seconds);

  std::function<void(const Json& event)> onEvent;
  std::function<void(int status)> onExit;
  // The helper let a request's time pass (the command's name) or closed its input; it is killed next.
  std::function<void(const std::string& why)> onHung;
  // A line was dropped: too long, or not a JSON object.
  std::function<void(const std::string& why)> onBadLine;
  // Each line of the helper's standard error, when set before start() (else it shares the app's).
  // What it wrote before it ended is read out before onExit.
  std::function<void(const std::string& line)> onLogLine;

 private:
  struct Pending {
    ReplyHandler handler;
    std::string command;
    gint64 deadline = 0;
  };
  static gboolean readable(gint fd, GIOCondition condition, gpointer self);
  static gboolean writable(gint fd, GIOCondition condition, gpointer self);
  static gboolean errorsReadable(gint fd, GIOCondition condition, gpointer self);
  // Reads what the helper's standard error holds now; at its end (or `closing`) the rest too.
  bool readErrors(bool closing);
  static gboolean checkDeadlines(gpointer self);
  static void exited(GPid pid, gint status, gpointer self);
  void takeOutput(const char* data, size_t size);
  void flush();
  void line(const std::string& text);
  void hung(const std::string& why);
  void armDeadlineTimer();
  void closePipes(bool keepErrors = false);
  void failPending();

  GPid pid_ = 0;
  int in_ = -1, out_ = -1, err_ = -1;
  guint errWatch_ = 0;
  std::string errInbox_;
  guint readWatch_ = 0, writeWatch_ = 0, childWatch_ = 0, deadlineTimer_ = 0;
  std::string inbox_, outbox_;
  bool skippingLine_ = false;  // inside a line longer than kMaxLine
  bool killed_ = false;
  bool quiet_ = false;
  gint64 replyTimeoutUs_ = 15000000;
  long long nextRid_ = 1;
  std::map<long long, Pending> pending_;
};

// Where the helper binary is: ORLIN_HELPER, else orlin-helper beside this program.
std::string findHelperBinary();

}  // namespace orlin::host
