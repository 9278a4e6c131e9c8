#include "platform/linux/portal/portal_client.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

namespace orlin::platform::portal {

void log(const std::string& message) { std::cerr << "[orlin-helper] " << message << std::endl; }

namespace {

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// Time the blocking forms wait beyond the request's own time-out for its answer to arrive.
constexpr auto kAnswerMargin = std::chrono::seconds(1);
// Time the last messages have to leave when the client goes.
constexpr gint64 kFlushTimeoutUs = 1000 * 1000;

int milliseconds(Client::Duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::clamp<long long>(ms, 1, 24LL * 3600 * 1000));
}

std::string describe(GError* e) { return e && e->message ? e->message : "unknown error"; }

// The session bus's address without autolaunching a bus: the environment's, else the runtime
// directory's socket.
std::string sessionBusAddress() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) {
    const std::string path = std::string(dir) + "/bus";
    struct stat st{};
    if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      gchar* escaped = g_dbus_address_escape_value(path.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  return "";
}

GVariant* vardict(const Options& options) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  for (const auto& [key, value] : options)
    if (value) g_variant_builder_add(&b, "{sv}", key.c_str(), value.get());
  return g_variant_builder_end(&b);
}

GVariant* tuple(const std::vector<Variant>& arguments, const Options* options) {
  std::vector<GVariant*> children;
  for (const auto& a : arguments) children.push_back(a.get());
  if (options) children.push_back(vardict(*options));
  return g_variant_new_tuple(children.data(), children.size());
}

// Queues `task` on `context`, also when called on the thread that runs it (never inline, so no
// caller's lock is held while it runs); tasks run in the order they were queued.
void invokeOn(GMainContext* context, std::function<void()> task) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, context);
  g_source_unref(source);
}

}  // namespace

PlatformError error(ErrorCode code, std::string description) { return {"portal", code, std::move(description)}; }

std::string requestPath(const std::string& uniqueName, const std::string& token) {
  std::string sender = uniqueName.empty() || uniqueName[0] != ':' ? uniqueName : uniqueName.substr(1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kObjectPath) + "/request/" + sender + "/" + token;
}

std::string newToken() {
  static std::atomic<unsigned> counter{0};
  static const unsigned salt = std::random_device{}();
  return "orlin_" + std::to_string(salt % 100000) + "_" + std::to_string(++counter);
}

std::optional<std::string> Response::string(const char* key) const {
  if (!results) return std::nullopt;
  Variant v(g_variant_lookup_value(results.get(), key, nullptr));
  if (!v) return std::nullopt;
  if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v.get(), G_VARIANT_TYPE_OBJECT_PATH))
    return std::string(g_variant_get_string(v.get(), nullptr));
  return std::nullopt;
}

std::optional<uint32_t> Response::uint32(const char* key) const {
  if (!results) return std::nullopt;
  Variant v(g_variant_lookup_value(results.get(), key, G_VARIANT_TYPE_UINT32));
  if (!v) return std::nullopt;
  return g_variant_get_uint32(v.get());
}

// ---------------------------------------------------------------------------------------------

struct Client::Subscription::State {
  std::weak_ptr<Client::Impl> impl;
  guint id = 0;  // on the client's thread
  std::mutex mutex;
  bool active = true;
  SignalHandler handler;
};

struct Client::Impl : std::enable_shared_from_this<Client::Impl> {
  struct Pending {
    std::string path;
    guint subscription = 0;
    GSource* timer = nullptr;
    ResponseHandler done;
  };
  struct CallBox {
    Impl* impl;
    uint64_t id;
  };

  std::string address;
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GCancellable* cancellable = g_cancellable_new();
  std::thread thread;
  std::atomic<std::thread::id> threadId{};
  std::mutex postMutex;
  bool closed = false;  // no more tasks are taken (postMutex)
  // Client thread only:
  bool shuttingDown = false;
  GDBusConnection* connection = nullptr;
  std::map<uint64_t, Pending> pending;
  uint64_t nextId = 1;
  int outstandingCalls = 0;
  bool flushed = false;
  std::vector<std::shared_ptr<Subscription::State>> subscriptions;

  ~Impl() {
    g_object_unref(cancellable);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  // Runs `task` on the client's thread, unless the client is closing.
  void post(std::function<void()> task) {
    std::lock_guard lock(postMutex);
    if (!closed) invokeOn(context, std::move(task));
  }

  void run() {
    threadId = std::this_thread::get_id();
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    {
      std::lock_guard lock(postMutex);
      closed = true;
    }
    shuttingDown = true;
    shutDown();
    g_main_context_pop_thread_default(context);
  }

  void shutDown() {
    // Messages already sent (a session's Close) leave before the connection closes, which
    // otherwise takes precedence over them; a stuck bus holds this up for a bounded time only.
    if (connection) {
      g_dbus_connection_flush(
          connection, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, nullptr);
            static_cast<Impl*>(data)->flushed = true;
          },
          this);
      const gint64 deadline = g_get_monotonic_time() + kFlushTimeoutUs;
      while (!flushed && g_get_monotonic_time() < deadline) {
        GSource* tick = g_timeout_source_new(10);
        g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, context);
        g_main_context_iteration(context, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
      }
    }
    g_cancellable_cancel(cancellable);
    for (auto& [id, p] : pending) release(p);
    pending.clear();
    for (auto& s : subscriptions) {
      if (s->id && connection) g_dbus_connection_signal_unsubscribe(connection, s->id);
      s->id = 0;
    }
    subscriptions.clear();
    // Cancelled calls and unsubscribed handlers finish on this context.
    for (int i = 0; i < 1000 && outstandingCalls > 0; ++i) g_main_context_iteration(context, TRUE);
    while (g_main_context_iteration(context, FALSE)) {
    }
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
      connection = nullptr;
    }
    while (g_main_context_iteration(context, FALSE)) {
    }
  }

  GDBusConnection* ensureConnection(std::string* why) {
    if (connection && !g_dbus_connection_is_closed(connection)) return connection;
    if (connection) {
      g_object_unref(connection);
      connection = nullptr;
    }
    const std::string target = address.empty() ? sessionBusAddress() : address;
    if (target.empty()) {
      *why = "no session bus";
      return nullptr;
    }
    GError* e = nullptr;
    connection = g_dbus_connection_new_for_address_sync(
        target.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, &e);
    if (!connection) {
      *why = "cannot reach the session bus: " + describe(e);
      g_clear_error(&e);
      return nullptr;
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
  }

  void release(Pending& p) {
    if (p.subscription && connection) g_dbus_connection_signal_unsubscribe(connection, p.subscription);
    p.subscription = 0;
    if (p.timer) {
      g_source_destroy(p.timer);
      g_source_unref(p.timer);
      p.timer = nullptr;
    }
  }

  void finish(uint64_t id, Result<Response> result) {
    auto it = pending.find(id);
    if (it == pending.end()) return;
    Pending p = std::move(it->second);
    pending.erase(it);
    release(p);
    if (p.done) p.done(std::move(result));
  }

  guint subscribeResponse(const std::string& path, uint64_t id) {
    return g_dbus_connection_signal_subscribe(
        connection, kBusName, kRequestInterface, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) {
          auto* box = static_cast<CallBox*>(data);
          Response r;
          if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
            GVariant* results = nullptr;
            g_variant_get(parameters, "(u@a{sv})", &r.code, &results);
            r.results = Variant(results);
            g_variant_unref(results);  // Variant took its own reference
          }
          box->impl->finish(box->id, std::move(r));
        },
        new CallBox{this, id}, [](gpointer data) { delete static_cast<CallBox*>(data); });
  }

  void startRequest(std::string interface, std::string method, std::vector<Variant> arguments, Options options,
                    Duration timeout, ResponseHandler done) {
    std::string why;
    if (shuttingDown) return;
    if (!ensureConnection(&why)) {
      if (done) done(error(kNoBus, why));
      return;
    }
    const uint64_t id = nextId++;
    const std::string token = newToken();
    options["handle_token"] = Variant(g_variant_new_string(token.c_str()));
    Pending& p = pending[id];
    p.path = requestPath(g_dbus_connection_get_unique_name(connection), token);
    p.done = std::move(done);
    p.subscription = subscribeResponse(p.path, id);
    p.timer = g_timeout_source_new(static_cast<guint>(milliseconds(timeout)));
    auto* timerBox = new CallBox{this, id};
    g_source_set_callback(
        p.timer,
        [](gpointer data) -> gboolean {
          auto* box = static_cast<CallBox*>(data);
          Impl* impl = box->impl;
          const uint64_t id = box->id;
          auto it = impl->pending.find(id);
          if (it != impl->pending.end()) {
            // Close the dialog the request may still show.
            impl->startCall(kRequestInterface, "Close", {}, std::chrono::seconds(5), nullptr, it->second.path);
            g_source_unref(it->second.timer);
            it->second.timer = nullptr;  // this source ends by returning G_SOURCE_REMOVE
            impl->finish(id, error(kTimedOut, "the desktop portal did not answer in time"));
          }
          return G_SOURCE_REMOVE;
        },
        timerBox, [](gpointer data) { delete static_cast<CallBox*>(data); });
    g_source_attach(p.timer, context);

    ++outstandingCalls;
    g_dbus_connection_call(
        connection, kBusName, kObjectPath, interface.c_str(), method.c_str(), tuple(arguments, &options),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, milliseconds(timeout), cancellable,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<CallBox> box(static_cast<CallBox*>(data));
          Impl* impl = box->impl;
          --impl->outstandingCalls;
          GError* e = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &e);
          if (!reply) {
            const bool cancelled = g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            const std::string why = describe(e);
            g_clear_error(&e);
            if (!cancelled) impl->finish(box->id, error(kCallFailed, why));
            return;
          }
          const gchar* handle = nullptr;
          g_variant_get(reply, "(&o)", &handle);
          auto it = impl->pending.find(box->id);
          // A portal older than the predicted paths answers on the path it returns.
          if (it != impl->pending.end() && handle && it->second.path != handle) {
            g_dbus_connection_signal_unsubscribe(impl->connection, it->second.subscription);
            it->second.path = handle;
            it->second.subscription = impl->subscribeResponse(it->second.path, box->id);
          }
          g_variant_unref(reply);
        },
        new CallBox{this, id});
  }

  void startCall(const std::string& interface, const std::string& method, const std::vector<Variant>& arguments,
                 Duration timeout, ReplyHandler done, const std::string& objectPath) {
    std::string why;
    if (shuttingDown) return;
    if (!ensureConnection(&why)) {
      if (done) done(error(kNoBus, why));
      return;
    }
    struct Box {
      Impl* impl;
      ReplyHandler done;
    };
    ++outstandingCalls;
    g_dbus_connection_call(
        connection, kBusName, objectPath.empty() ? kObjectPath : objectPath.c_str(), interface.c_str(), method.c_str(),
        tuple(arguments, nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE, milliseconds(timeout), cancellable,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<Box> box(static_cast<Box*>(data));
          --box->impl->outstandingCalls;
          GError* e = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &e);
          const bool cancelled = e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          const std::string why = describe(e);
          g_clear_error(&e);
          if (cancelled || !box->done) {
            if (reply) g_variant_unref(reply);
            return;
          }
          if (!reply) {
            box->done(error(kCallFailed, why));
            return;
          }
          Variant v(reply);
          g_variant_unref(reply);
          box->done(std::move(v));
        },
        new Box{this, std::move(done)});
  }

  void startSubscription(std::shared_ptr<Subscription::State> state, std::string interface, std::string member,
                         std::string path) {
    {
      std::lock_guard lock(state->mutex);
      if (!state->active) return;
    }
    std::string why;
    if (shuttingDown || !ensureConnection(&why)) return;
    auto* keep = new std::shared_ptr<Subscription::State>(state);
    state->id = g_dbus_connection_signal_subscribe(
        connection, kBusName, interface.c_str(), member.c_str(), path.empty() ? nullptr : path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) {
          auto& s = *static_cast<std::shared_ptr<Subscription::State>*>(data);
          std::lock_guard lock(s->mutex);
          if (s->active && s->handler) s->handler(Variant(parameters));
        },
        keep, [](gpointer data) { delete static_cast<std::shared_ptr<Subscription::State>*>(data); });
    subscriptions.push_back(std::move(state));
  }

  void endSubscription(const std::shared_ptr<Subscription::State>& state) {
    if (state->id && connection) g_dbus_connection_signal_unsubscribe(connection, state->id);
    state->id = 0;
    std::erase(subscriptions, state);
  }
};

// ---------------------------------------------------------------------------------------------

Client::Subscription::~Subscription() {
  if (!state_) return;
  auto impl = state_->impl.lock();
  if (impl && std::this_thread::get_id() == impl->threadId.load()) {
    state_->active = false;  // no handler can run beside us on the client's thread
  } else {
    std::lock_guard lock(state_->mutex);  // waits for a handler running now
    state_->active = false;
  }
  if (impl) impl->post([impl = impl.get(), state = state_] { impl->endSubscription(state); });
}

Client::Subscription::Subscription(Subscription&& o) noexcept : state_(std::move(o.state_)) {}

Client::Subscription& Client::Subscription::operator=(Subscription&& o) noexcept {
  if (this != &o) {
    Subscription old(std::move(*this));
    state_ = std::move(o.state_);
  }
  return *this;
}

Client::Client(std::string busAddress) : impl_(std::make_shared<Impl>()) {
  impl_->address = std::move(busAddress);
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

Client::~Client() {
  impl_->post([impl = impl_.get()] { g_main_loop_quit(impl->loop); });
  impl_->thread.join();
}

bool Client::isClientThread() const { return std::this_thread::get_id() == impl_->threadId.load(); }

void Client::requestAsync(const std::string& interface, const std::string& method, std::vector<Variant> arguments,
                          Options options, Duration timeout, ResponseHandler done) {
  impl_->post([impl = impl_.get(), interface, method, arguments = std::move(arguments),
                            options = std::move(options), timeout, done = std::move(done)]() mutable {
    impl->startRequest(interface, method, std::move(arguments), std::move(options), timeout, std::move(done));
  });
}

namespace {

// One answer handed from the client's thread to a waiting thread.
template <typename T>
struct Handover {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<T> value;

  void put(T v) {
    std::lock_guard lock(mutex);
    value.emplace(std::move(v));
    cv.notify_all();
  }
  std::optional<T> wait(Client::Duration timeout) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, timeout + kAnswerMargin, [&] { return value.has_value(); });
    return std::move(value);
  }
};

}  // namespace

Result<Response> Client::request(const std::string& interface, const std::string& method,
                                 std::vector<Variant> arguments, Options options, Duration timeout) {
  if (isClientThread()) return error(kCallFailed, "a blocking portal request on the portal thread");
  auto handover = std::make_shared<Handover<Result<Response>>>();
  requestAsync(interface, method, std::move(arguments), std::move(options), timeout,
               [handover](Result<Response> r) { handover->put(std::move(r)); });
  if (auto r = handover->wait(timeout)) return std::move(*r);
  return error(kTimedOut, "the desktop portal did not answer in time");
}

void Client::callAsync(const std::string& interface, const std::string& method, std::vector<Variant> arguments,
                       Duration timeout, ReplyHandler done, const std::string& objectPath) {
  impl_->post([impl = impl_.get(), interface, method, arguments = std::move(arguments), timeout,
                            done = std::move(done), objectPath]() mutable {
    impl->startCall(interface, method, arguments, timeout, std::move(done), objectPath);
  });
}

Result<Variant> Client::call(const std::string& interface, const std::string& method, std::vector<Variant> arguments,
                             Duration timeout, const std::string& objectPath) {
  if (isClientThread()) return error(kCallFailed, "a blocking portal call on the portal thread");
  auto handover = std::make_shared<Handover<Result<Variant>>>();
  callAsync(interface, method, std::move(arguments), timeout,
            [handover](Result<Variant> r) { handover->put(std::move(r)); }, objectPath);
  if (auto r = handover->wait(timeout)) return std::move(*r);
  return error(kTimedOut, "the desktop portal did not answer in time");
}

Result<Variant> Client::property(const std::string& interface, const std::string& name, Duration timeout) {
  auto reply = call("org.freedesktop.DBus.Properties", "Get",
                    {Variant(g_variant_new_string(interface.c_str())), Variant(g_variant_new_string(name.c_str()))},
                    timeout);
  if (!reply) return reply.error();
  if (!g_variant_is_of_type(reply->get(), G_VARIANT_TYPE("(v)")))
    return error(kCallFailed, "the desktop portal answered an unexpected type");
  GVariant* inner = nullptr;
  g_variant_get(reply->get(), "(v)", &inner);
  Variant v(inner);
  g_variant_unref(inner);
  return v;
}

Result<std::string> Client::createSession(const std::string& interface, Options options, Duration timeout) {
  if (!options.count("session_handle_token"))
    options["session_handle_token"] = Variant(g_variant_new_string(newToken().c_str()));
  auto r = request(interface, "CreateSession", {}, std::move(options), timeout);
  if (!r) return r.error();
  if (r->code != 0) return error(kCallFailed, "the desktop portal refused the session (response " + std::to_string(r->code) + ")");
  auto handle = r->string("session_handle");
  if (!handle || !g_variant_is_object_path(handle->c_str()))
    return error(kCallFailed, "the desktop portal gave no session handle");
  return *handle;
}

void Client::closeSession(const std::string& sessionPath) {
  if (!g_variant_is_object_path(sessionPath.c_str())) return;
  callAsync(kSessionInterface, "Close", {}, std::chrono::seconds(5), nullptr, sessionPath);
}

Client::Subscription Client::subscribe(const std::string& interface, const std::string& member,
                                       const std::string& objectPath, SignalHandler handler) {
  Subscription s;
  s.state_ = std::make_shared<Subscription::State>();
  s.state_->impl = impl_;
  s.state_->handler = std::move(handler);
  impl_->post([impl = impl_.get(), state = s.state_, interface, member, objectPath] {
    impl->startSubscription(state, interface, member, objectPath);
  });
  return s;
}

Client::Subscription Client::onSessionClosed(const std::string& sessionPath, std::function<void()> handler) {
  return subscribe(kSessionInterface, "Closed", sessionPath,
                   [handler = std::move(handler)](const Variant&) { handler(); });
}

}  // namespace orlin::platform::portal
