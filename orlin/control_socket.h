// The app's control socket: a Unix socket in the user's runtime folder, owner-only, through
// which `orlin meeting start|stop` reaches the running app. Connections from other users are
// refused (peer credentials). One request line per connection, one JSON reply line.
#pragma once

#include <nlohmann/json.hpp>

#include <glib.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orlin::host {

class ControlServer {
 public:
  using Respond = std::function<void(const nlohmann::json& reply)>;
  using Handler = std::function<void(const std::string& request, Respond respond)>;

  ControlServer(std::string path, Handler handler);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // False (with error()) when the socket could not be made, e.g. another instance runs.
  bool ok() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

 private:
  struct Client {
    ControlServer* server = nullptr;
    long long id = 0;
    int fd = -1;
    guint watch = 0;
    guint timer = 0;
    std::string input;
    bool asked = false;
  };
  static gboolean acceptable(gint fd, GIOCondition condition, gpointer self);
  static gboolean clientReadable(gint fd, GIOCondition condition, gpointer client);
  static gboolean clientTimeout(gpointer client);
  void drop(long long id);

  std::string path_;
  Handler handler_;
  int fd_ = -1;
  guint watch_ = 0;
  std::string error_;
  long long nextId_ = 1;
  std::map<long long, std::unique_ptr<Client>> clients_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Sends one request to the running app and waits up to `seconds` for its reply.
// Absent (with `error`) when no app answers.
std::optional<nlohmann::json> controlRequest(const std::string& path, const std::string& request, double seconds,
                                             std::string& error);

}  // namespace orlin::host
