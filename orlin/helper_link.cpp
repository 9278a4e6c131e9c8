#include "orlin/helper_link.h"

#include <glib-unix.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orlin::host {

std::string findHelperBinary() {
  if (const char* configured = std::getenv("ORLIN_HELPER"); configured && *configured) return configured;
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "orlin-helper";
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/') + 1) + "orlin-helper";
}

HelperLink::~HelperLink() {
  shutdown(2);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
}

bool HelperLink::start(const std::string& binary, const std::map<std::string, std::string>& env,
                       std::string& error) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (!env.count(name)) environment.push_back(entry);
  }
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = binary;
  char* argv[] = {program.data(), nullptr};

  GError* failure = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, argv, envp.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_, &in_,
                                &out_, nullptr, &failure)) {
    error = failure ? failure->message : "cannot start " + binary;
    g_clear_error(&failure);
    pid_ = 0;
    return false;
  }
  fcntl(in_, F_SETFL, fcntl(in_, F_GETFL) | O_NONBLOCK);
  fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  fcntl(in_, F_SETFD, FD_CLOEXEC);
  fcntl(out_, F_SETFD, FD_CLOEXEC);
  readWatch_ = g_unix_fd_add(out_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), readable, this);
  childWatch_ = g_child_watch_add(pid_, exited, this);
  return true;
}

void HelperLink::request(Json command, ReplyHandler onReply) {
  const long long rid = nextRid_++;
  command["rid"] = rid;
  if (onReply) {
    if (pid_ <= 0) {
      onReply(Json{{"error", "helper-gone"}});
      return;
    }
    pending_[rid] = std::move(onReply);
  }
  send(command);
}

void HelperLink::send(const Json& command) {
  if (in_ < 0) return;
  outbox_ += command.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  flush();
}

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
    outbox_.clear();  // the helper is gone; its exit is reported by the child watch
  }
  if (writeWatch_) {
    g_source_remove(writeWatch_);
    writeWatch_ = 0;
  }
}

gboolean HelperLink::writable(gint, GIOCondition, gpointer self) {
  auto* link = static_cast<HelperLink*>(self);
  link->writeWatch_ = 0;
  link->flush();
  return G_SOURCE_REMOVE;
}

gboolean HelperLink::readable(gint fd, GIOCondition, gpointer self) {
  auto* link = static_cast<HelperLink*>(self);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      link->inbox_.append(buffer, static_cast<size_t>(n));
      size_t end;
      while ((end = link->inbox_.find('\n')) != std::string::npos) {
        std::string text = link->inbox_.substr(0, end);
        link->inbox_.erase(0, end + 1);
        link->line(text);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    link->readWatch_ = 0;  // end of output
    return G_SOURCE_REMOVE;
  }
}

void HelperLink::line(const std::string& text) {
  Json event = Json::parse(text, nullptr, false);
  if (!event.is_object()) return;
  if (event.value("event", "") == "reply") {
    auto id = event.find("id");
    if (id != event.end() && id->is_number_integer()) {
      auto it = pending_.find(id->get<long long>());
      if (it != pending_.end()) {
        ReplyHandler handler = std::move(it->second);
        pending_.erase(it);
        handler(event);
      }
    }
    return;
  }
  if (onEvent) onEvent(event);
}

void HelperLink::exited(GPid pid, gint status, gpointer self) {
  auto* link = static_cast<HelperLink*>(self);
  g_spawn_close_pid(pid);
  link->childWatch_ = 0;
  link->pid_ = 0;
  link->closePipes();
  link->failPending();
  if (link->onExit) link->onExit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

void HelperLink::closePipes() {
  for (guint* watch : {&readWatch_, &writeWatch_}) {
    if (*watch) g_source_remove(*watch);
    *watch = 0;
  }
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  in_ = out_ = -1;
}

void HelperLink::failPending() {
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [rid, handler] : pending) handler(Json{{"error", "helper-gone"}});
}

void HelperLink::shutdown(double seconds) {
  if (pid_ <= 0) return;
  if (childWatch_) {
    g_source_remove(childWatch_);
    childWatch_ = 0;
  }
  // Give the last commands a chance to go out, then close the input: the helper ends itself.
  fcntl(in_, F_SETFL, fcntl(in_, F_GETFL) & ~O_NONBLOCK);
  if (!outbox_.empty()) (void)!::write(in_, outbox_.data(), outbox_.size());
  outbox_.clear();
  closePipes();
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (g_get_monotonic_time() > deadline) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status, 0);
      break;
    }
    g_usleep(20000);
  }
  g_spawn_close_pid(pid_);
  pid_ = 0;
  pending_.clear();
}

}  // namespace orlin::host
