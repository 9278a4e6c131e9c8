// The orlin-helper child process, started over pipes and driven through its JSON-lines
// protocol on the GLib main loop: commands are written without blocking, each output line is
// parsed, replies go to the handler of their command and everything else to onEvent.
#pragma once

#include "orlin/helper_channel.h"

#include <glib.h>

#include <map>
#include <string>
#include <vector>

namespace orlin::host {

class HelperLink final : public HelperChannel {
 public:
  HelperLink() = default;
  ~HelperLink() override;
  HelperLink(const HelperLink&) = delete;
  HelperLink& operator=(const HelperLink&) = delete;

  // Starts the helper with extra environment variables; false (with `error`) when it cannot.
  bool start(const std::string& binary, const std::map<std::string, std::string>& env, std::string& error);
  bool running() const { return pid_ > 0; }

  void request(Json command, ReplyHandler onReply) override;
  // Sends a command whose reply nobody waits for.
  void send(const Json& command);
  // Closes the helper's input (it then ends by itself) and waits up to `seconds` for it.
  void shutdown(double seconds);

  std::function<void(const Json& event)> onEvent;
  std::function<void(int status)> onExit;

 private:
  static gboolean readable(gint fd, GIOCondition condition, gpointer self);
  static gboolean writable(gint fd, GIOCondition condition, gpointer self);
  static void exited(GPid pid, gint status, gpointer self);
  void flush();
  void line(const std::string& text);
  void closePipes();
  void failPending();

  GPid pid_ = 0;
  int in_ = -1, out_ = -1;
  guint readWatch_ = 0, writeWatch_ = 0, childWatch_ = 0;
  std::string inbox_, outbox_;
  long long nextRid_ = 1;
  std::map<long long, ReplyHandler> pending_;
};

// Where the helper binary is: ORLIN_HELPER, else orlin-helper beside this program.
std::string findHelperBinary();

}  // namespace orlin::host
