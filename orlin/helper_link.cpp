/*
 * Runs a child process and ties its pipes to the GLib main loop. A command gets a number, is noted
 * with a deadline if someone waits for its reply, and goes through a buffer to the child's input;
 * the child's output is cut into lines, and a reply is matched by that number. A hang leads to a
 * kill, after which the child watch closes the pipes and fails what is pending. A watch id of zero
 * means that no source exists, so callbacks clear theirs before a source goes. Nothing is locked:
 * all calls belong on the main loop's thread.
 */
#include "orlin/helper_link.h"

#include "orlin/json_fields.h"

#include <glib-unix.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orlin::host {
namespace {

// The app ignores SIGPIPE; the helper starts with the default disposition.
void childSetup(gpointer) { signal(SIGPIPE, SIG_DFL); }

constexpr guint kDeadlineCheckMs = 250;

}  // namespace

std::string findHelperBinary() {
  if (const char* configured = std::getenv("ORLIN_HELPER"); configured && *configured) return configured;
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "orlin-helper";
  // readlink() does not end the text with a null byte, so the length has to come from n. A program
  // at /usr/bin/orlin gives /usr/bin/orlin-helper.
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/') + 1) + "orlin-helper";
}

// Blocks for about three seconds at worst with a helper that ignores its closed input and SIGTERM:
// two until SIGTERM, one more until SIGKILL.
HelperLink::~HelperLink() { shutdown(2); }

bool HelperLink::start(const std::string& binary, const std::map<std::string, std::string>& env,
                       std::string& error) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    // An inherited variable that `env` also sets is left out, so that the child does not see the
    // name twice with different values.
    if (!env.count(name)) environment.push_back(entry);
  }
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  // envp points into the strings of `environment`, which must not grow or change from here until
  // the spawn.
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = binary;
  char* argv[] = {program.data(), nullptr};

  GError* failure = nullptr;
  // The child must not be reaped by GLib, since the child watch and the waitpid() in shutdown()
  // need its status. Standard error gets a pipe only if onLogLine is already set and the link is
  // not quiet.
  if (!g_spawn_async_with_pipes(nullptr, argv, envp.data(),
                                static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | (quiet_ ? G_SPAWN_STDERR_TO_DEV_NULL : 0)),
                                childSetup, nullptr, &pid_,
                                &in_, &out_, onLogLine && !quiet_ ? &err_ : nullptr, &failure)) {
    error = failure ? failure->message : "cannot start " + binary;
    g_clear_error(&failure);
    pid_ = 0;
    return false;
  }
  fcntl(in_, F_SETFL, fcntl(in_, F_GETFL) | O_NONBLOCK);
  fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  // Close-on-exec keeps other children of the app from inheriting the pipe ends. A stray copy of
  // in_ would hold the helper's input open after it is closed here, and the helper would not see
  // its end.
  fcntl(in_, F_SETFD, FD_CLOEXEC);
  fcntl(out_, F_SETFD, FD_CLOEXEC);
  if (err_ >= 0) {
    fcntl(err_, F_SETFL, fcntl(err_, F_GETFL) | O_NONBLOCK);
    fcntl(err_, F_SETFD, FD_CLOEXEC);
    errInbox_.clear();
    errWatch_ = g_unix_fd_add(err_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), errorsReadable, this);
  }
  // The link can be started again after an exit, so leftovers of the former helper are cleared.
  // Request numbers go on counting and are not reused.
  inbox_.clear();
  outbox_.clear();
  skippingLine_ = false;
  killed_ = false;
  readWatch_ = g_unix_fd_add(out_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), readable, this);
  childWatch_ = g_child_watch_add(pid_, exited, this);
  return true;
}

void HelperLink::request(Json command, ReplyHandler onReply) {
  // Work that waits on a model or a whole file may take long; the liveness probe of the app
  // still notices a helper that hangs meanwhile.
  const std::string cmd = textField(command, "cmd");
  const double usual = static_cast<double>(replyTimeoutUs_) / 1e6;
  // The limits are lower bounds: a longer configured time-out wins. With the default of 15 s,
  // polishLocal gets 900 s, ensureAssets 21600 s and other commands 15 s.
  double seconds = cmd == "polishLocal" || cmd == "transcribeFile" ? std::max(usual, 900.0) : usual;
  // A model download takes as long as the network makes it; the helper ends one that receives
  // nothing for a while, and the probe still notices a helper that stops answering meanwhile.
  if (cmd == "ensureAssets") seconds = std::max(usual, 6.0 * 3600);
  request(std::move(command), std::move(onReply), seconds);
}

// Without a handler the command is sent but not tracked, so it has no deadline. With one and no
// live helper, the handler is called before this returns.
void HelperLink::request(Json command, ReplyHandler onReply, double seconds) {
  const long long rid = nextRid_++;
  command["rid"] = rid;
  if (onReply) {
    if (pid_ <= 0 || killed_) {
      onReply(Json{{"error", "helper-gone"}});
      return;
    }
    // Registered before sending, so that a write failure inside send() finds the request pending
    // and its handler is told when the helper's exit is reported.
    pending_[rid] = {std::move(onReply), textField(command, "cmd"),
                     g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6)};
    armDeadlineTimer();
  }
  send(command);
}

void HelperLink::send(const Json& command) {
  if (in_ < 0) return;
  // Invalid UTF-8 is replaced, where the default would throw. Line breaks inside strings are
  // escaped by dump(), so the added one is the only one and ends the command.
  outbox_ += command.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  flush();
}

// Writes until the buffer is empty or the pipe is full. In the latter case a single write watch
// resumes the work later, and new commands are appended behind the rest, which keeps their order.
void HelperLink::flush() {
  while (!outbox_.empty() && in_ >= 0) {
    const ssize_t n = ::write(in_, outbox_.data(), outbox_.size());
    if (n > 0) {
      outbox_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!writeWatch_) writeWatch_ = g_unix_fd_add(in_, G_IO_OUT, writable, this);
      return;
    }
    // EPIPE: the helper closed its input. If it is gone, the child watch reports it; if it still
    // runs, nothing reaches it any more and it is replaced.
    outbox_.clear();
    if (writeWatch_) {
      g_source_remove(writeWatch_);
      writeWatch_ = 0;
    }
    hung("it closed its input");
    return;
  }
  if (writeWatch_) {
    g_source_remove(writeWatch_);
    writeWatch_ = 0;
  }
}

gboolean HelperLink::writable(gint, GIOCondition, gpointer self) {
  auto* link = static_cast<HelperLink*>(self);
  // This source ends with the return below. Clearing its id first lets flush() add a new watch if
  // the pipe fills again.
  link->writeWatch_ = 0;
  link->flush();
  return G_SOURCE_REMOVE;
}

gboolean HelperLink::readable(gint fd, GIOCondition, gpointer self) {
  auto* link = static_cast<HelperLink*>(self);
  char buffer[65536];
  // A bounded amount per wake-up, so a helper that never stops writing cannot hold the loop.
  for (int round = 0; round < 16; ++round) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      link->takeOutput(buffer, static_cast<size_t>(n));
      // closePipes() has then already removed this watch and closed fd, so neither may be touched
      // again.
      if (link->out_ != fd) return G_SOURCE_REMOVE;  // a handler ended the link
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    link->readWatch_ = 0;  // end of output
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

gboolean HelperLink::errorsReadable(gint, GIOCondition, gpointer self) {
  auto* link = static_cast<HelperLink*>(self);
  const guint watch = link->errWatch_;
  // With the id cleared, readErrors() does not remove the running source itself; the id is put
  // back if the pipe stays open.
  link->errWatch_ = 0;  // this very source: removed by returning, not by readErrors
  if (!link->readErrors(false)) return G_SOURCE_REMOVE;
  link->errWatch_ = watch;
  return G_SOURCE_CONTINUE;
}

bool HelperLink::readErrors(bool closing) {
  if (err_ < 0) return false;
  char buffer[16384];
  bool open = true;
  // Bounded per wake-up; at the end, until the pipe is empty.
  for (int round = 0; round < (closing ? 256 : 16); ++round) {
    const ssize_t n = ::read(err_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // An empty pipe normally means more may follow. When closing it counts as the end, since
      // another process may still hold the pipe open.
      open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !closing;
      break;
    }
    errInbox_.append(buffer, static_cast<size_t>(n));
    // Without a line break, text beyond kMaxLine is handed on in one piece instead of growing
    // further. From "ab\ncd", "ab" is reported and "cd" stays for the next read.
    for (size_t end; (end = errInbox_.find('\n')) != std::string::npos || errInbox_.size() > kMaxLine;) {
      const size_t take = end == std::string::npos ? errInbox_.size() : end;
      const std::string text = errInbox_.substr(0, take);
      errInbox_.erase(0, std::min(errInbox_.size(), take + 1));
      if (onLogLine) onLogLine(text);
    }
  }
  if (open) return true;
  if (!errInbox_.empty() && onLogLine) onLogLine(errInbox_);
  errInbox_.clear();
  if (errWatch_) g_source_remove(errWatch_);
  errWatch_ = 0;
  close(err_);
  err_ = -1;
  return false;
}

// Cuts the output into lines across reads. From "{}\n{" the first pass delivers "{}" and moves to
// offset 3; the second keeps "{" in inbox_ until its line break comes. The loop stops if a handler
// closes the link.
void HelperLink::takeOutput(const char* data, size_t size) {
  const int fd = out_;
  size_t at = 0;
  while (at < size && out_ == fd) {
    const char* newline = static_cast<const char*>(memchr(data + at, '\n', size - at));
    const size_t end = newline ? static_cast<size_t>(newline - data) : size;
    if (skippingLine_) {
      if (newline) skippingLine_ = false;
    } else if (inbox_.size() + (end - at) > kMaxLine) {
      inbox_.clear();
      inbox_.shrink_to_fit();
      // If the line break is already in this chunk, the long line ends here and the next one is
      // read normally; otherwise the rest is skipped up to the break.
      skippingLine_ = !newline;
      if (onBadLine) onBadLine("a line longer than " + std::to_string(kMaxLine / 1024) + " KiB");
    } else {
      inbox_.append(data + at, end - at);
      if (newline) {
        // Moved out first, because a handler called by line() may shut the link down and clear
        // inbox_.
        std::string text = std::move(inbox_);
        inbox_.clear();
        line(text);
      }
    }
    at = end + (newline ? 1 : 0);
  }
}

void HelperLink::line(const std::string& text) {
  Json event = Json::parse(text, nullptr, false);
  if (!event.is_object()) {
    if (onBadLine && !text.empty()) onBadLine("a line that is not a JSON object");
    return;
  }
  if (textField(event, "event") == "reply") {
    auto id = event.find("id");
    if (id != event.end() && id->is_number_integer()) {
      auto it = pending_.find(id->get<long long>());
      // A reply to an unknown number, as for a command sent without a handler, is dropped without
      // a word.
      if (it != pending_.end()) {
        ReplyHandler handler = std::move(it->second.handler);
        // The entry goes before the call, because the handler may send new requests or shut the
        // link down, which changes pending_.
        pending_.erase(it);
        handler(event);
      }
    }
    return;
  }
  if (onEvent) onEvent(event);
}

void HelperLink::armDeadlineTimer() {
  // One timer serves all requests, so an overdue one is noticed up to about 250 ms late.
  if (!deadlineTimer_ && !pending_.empty()) deadlineTimer_ = g_timeout_add(kDeadlineCheckMs, checkDeadlines, this);
}

gboolean HelperLink::checkDeadlines(gpointer self) {
  auto* link = static_cast<HelperLink*>(self);
  const gint64 now = g_get_monotonic_time();
  for (const auto& [rid, p] : link->pending_) {
    if (p.deadline <= now) {
      // Cleared so that hung() does not remove the source that is running now. One overdue request
      // condemns the helper, and the loop is left at once because callbacks may change pending_.
      link->deadlineTimer_ = 0;
      link->hung("no reply to \"" + p.command + "\" in time");
      return G_SOURCE_REMOVE;
    }
  }
  if (link->pending_.empty()) {
    link->deadlineTimer_ = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void HelperLink::hung(const std::string& why) {
  if (pid_ <= 0 || killed_) return;
  // Set before onHung, so that requests made from it are answered with helper-gone and a second
  // call to hung() does nothing.
  killed_ = true;
  if (deadlineTimer_) {
    g_source_remove(deadlineTimer_);
    deadlineTimer_ = 0;
  }
  if (onHung) onHung(why);
  kill(pid_, SIGKILL);  // its end arrives through the child watch
}

void HelperLink::exited(GPid pid, gint status, gpointer self) {
  auto* link = static_cast<HelperLink*>(self);
  g_spawn_close_pid(pid);
  link->childWatch_ = 0;
  // Cleared before the handlers run, so that a request made by one of them fails at once. onExit
  // comes last, when the link is empty and may be started again; death by SIGKILL, signal 9, is
  // reported as 137.
  link->pid_ = 0;
  link->closePipes();
  link->failPending();
  if (link->onExit) link->onExit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

void HelperLink::closePipes(bool keepErrors) {
  if (!keepErrors) readErrors(true);
  for (guint* watch : {&readWatch_, &writeWatch_, &deadlineTimer_}) {
    if (*watch) g_source_remove(*watch);
    *watch = 0;
  }
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  in_ = out_ = -1;
  inbox_.clear();
  outbox_.clear();
  skippingLine_ = false;
}

void HelperLink::failPending() {
  // Taken out of the member first, so that handlers may touch pending_ while this loop runs.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [rid, p] : pending) p.handler(Json{{"error", "helper-gone"}});
}

void HelperLink::shutdown(double seconds) {
  if (pid_ <= 0) return;
  if (childWatch_) {
    // The exit is collected by waitpid() below, so the watch has to go first. onExit is therefore
    // not called for a shutdown.
    g_source_remove(childWatch_);
    childWatch_ = 0;
  }
  // What fits into the pipe now goes out; then the input is closed and the helper ends itself.
  while (!outbox_.empty() && in_ >= 0) {
    const ssize_t n = ::write(in_, outbox_.data(), outbox_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    outbox_.erase(0, static_cast<size_t>(n));
  }
  // Its standard error stays open while it ends: what it says then is still read.
  closePipes(true);
  const gint64 start = g_get_monotonic_time();
  const gint64 deadline = start + static_cast<gint64>(seconds * 1e6);
  int status = 0;
  bool terminated = false;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    const gint64 now = g_get_monotonic_time();
    if (!terminated && now > deadline) {
      kill(pid_, SIGTERM);
      terminated = true;
    } else if (terminated && now > deadline + 1000000) {
      kill(pid_, SIGKILL);  // a helper that ignores SIGTERM
      waitpid(pid_, &status, 0);
      break;
    }
    // Keeps the helper's error pipe drained; a helper blocked on a full one could not end by
    // itself.
    readErrors(false);
    g_usleep(20000);
  }
  readErrors(true);
  g_spawn_close_pid(pid_);
  pid_ = 0;
  // Handlers still waiting are dropped without being called, unlike after an unexpected exit.
  pending_.clear();
}

}  // namespace orlin::host
