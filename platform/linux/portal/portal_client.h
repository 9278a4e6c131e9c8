// A client of the desktop portal (org.freedesktop.portal.Desktop on the session bus), shared by
// the RemoteDesktop, Screenshot and GlobalShortcuts users. The client owns a private bus
// connection and one thread that runs its GLib context: every reply, Response and signal is
// handled there, and the callbacks given here run on that thread (post to the main loop from
// them). Requests follow the portal's pattern: the Response signal is subscribed on the
// predicted request path before the method is called, and every request ends within its
// time-out (the dialog it opened is then closed). `request` and `call` block the calling thread
// up to their time-out; never call them on the main thread nor from a callback of this client.
#pragma once

#include "platform/error.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlin::platform::portal {

inline constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";

// A GVariant reference, floating references sunk.
class Variant {
 public:
  Variant() = default;
  explicit Variant(GVariant* v) : v_(v ? g_variant_ref_sink(v) : nullptr) {}
  ~Variant() { if (v_) g_variant_unref(v_); }
  Variant(const Variant& o) : v_(o.v_ ? g_variant_ref(o.v_) : nullptr) {}
  Variant(Variant&& o) noexcept : v_(o.v_) { o.v_ = nullptr; }
  Variant& operator=(Variant o) noexcept {
    std::swap(v_, o.v_);
    return *this;
  }
  GVariant* get() const { return v_; }
  explicit operator bool() const { return v_ != nullptr; }

 private:
  GVariant* v_ = nullptr;
};

// An object path argument (a session's handle).
inline Variant objectPath(const std::string& path) { return Variant(g_variant_new_object_path(path.c_str())); }

// A diagnostics line of the portal users on standard error.
void log(const std::string& message);

// The options of a portal method (a{sv}); the client adds "handle_token" itself.
using Options = std::map<std::string, Variant>;

// What a Request answered: 0 success, 1 cancelled by the user, 2 ended otherwise.
struct Response {
  uint32_t code = 2;
  Variant results;  // a{sv}
  std::optional<std::string> string(const char* key) const;
  std::optional<uint32_t> uint32(const char* key) const;
};

// Error codes of the "portal" domain.
enum ErrorCode { kNoBus = 1, kCallFailed = 2, kTimedOut = 3, kClosed = 4 };

class Client {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using ResponseHandler = std::function<void(Result<Response>)>;
  using ReplyHandler = std::function<void(Result<Variant>)>;
  using SignalHandler = std::function<void(const Variant& parameters)>;

  // Connects to `busAddress`, or to the session bus when empty; the connection is made on the
  // client's thread, so this returns at once.
  explicit Client(std::string busAddress = "");
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // A portal method answered through a Request: `arguments` are the method's arguments before
  // its trailing options. `done` runs once on the client's thread (also when the time-out
  // passes or the call fails); it is dropped unrun when the client goes first.
  void requestAsync(const std::string& interface, const std::string& method, std::vector<Variant> arguments,
                    Options options, Duration timeout, ResponseHandler done);
  Result<Response> request(const std::string& interface, const std::string& method, std::vector<Variant> arguments,
                           Options options, Duration timeout);

  // A plain method call on `objectPath` (the portal object when empty). `done` may be empty.
  void callAsync(const std::string& interface, const std::string& method, std::vector<Variant> arguments,
                 Duration timeout, ReplyHandler done, const std::string& objectPath = "");
  Result<Variant> call(const std::string& interface, const std::string& method, std::vector<Variant> arguments,
                       Duration timeout, const std::string& objectPath = "");

  // A property of a portal interface (its "version", "AvailableDeviceTypes", ...).
  Result<Variant> property(const std::string& interface, const std::string& name, Duration timeout);

  // CreateSession of `interface`: the session's object path. `options` are the interface's own;
  // a fresh "session_handle_token" is added unless they name one.
  Result<std::string> createSession(const std::string& interface, Options options, Duration timeout);
  // Session.Close; without waiting for the answer.
  void closeSession(const std::string& sessionPath);

  // Signals of the portal: `member` of `interface`, on `objectPath` (any path when empty). The
  // handler runs on the client's thread until the returned subscription goes.
  class Subscription {
   public:
    Subscription() = default;
    ~Subscription();
    Subscription(Subscription&& o) noexcept;
    Subscription& operator=(Subscription&& o) noexcept;

   private:
    friend class Client;
    struct State;
    std::shared_ptr<State> state_;
  };
  Subscription subscribe(const std::string& interface, const std::string& member, const std::string& objectPath,
                         SignalHandler handler);
  // The session's Closed signal (the desktop ended it).
  Subscription onSessionClosed(const std::string& sessionPath, std::function<void()> handler);

  // Whether the client runs on this thread (its callbacks do).
  bool isClientThread() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// The request path the portal uses for `token` on a connection named `uniqueName` (":1.42").
std::string requestPath(const std::string& uniqueName, const std::string& token);
// A fresh token for handle_token / session_handle_token.
std::string newToken();
PlatformError error(ErrorCode code, std::string description);

}  // namespace orlin::platform::portal
