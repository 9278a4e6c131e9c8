#include "orlin/desktop_notifier.h"

#include "orlin/log_line.h"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <utility>

namespace orlin::host {

void logNotification(const std::string& title, const std::string& body) {
  const std::string text = title + ". " + body;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    logLine(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

struct DesktopNotifier::Message {
  std::string title;
  std::string body;
  bool alsoLog = false;  // written to the log as well when it is shown
  std::string key;        // replaces the server's last notice of this key
  bool transient = false;  // never written to the log
  void log() const {
    if (!transient) logNotification(title, body);
  }
};

// Owned together by the notifier and its thread: whichever goes last frees it.
struct DesktopNotifier::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Message> queue;
  // The notice in a call to the server; the notifier takes it when it cannot wait for the call.
  std::optional<Message> inFlight;
  bool stopping = false;
  bool finished = false;      // the thread touches nothing of the notifier any more
  bool serverAbsent = false;  // it let a call go unanswered: stderr from now on
};

namespace {

// A private connection, so that a thread left to finish on its own shares nothing with the app.
GDBusConnection* connectToBus(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_clear_error(&error);
  return bus;
}

enum class NoticeShown { yes, refused, noAnswer };

// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout). A
// server that is not running is started by the bus (D-Bus activation) within the same bound.
// `id`: the notice to replace (0: none); the server's id of the one shown comes back in it.
NoticeShown showOnServer(GDBusConnection* bus, const std::string& title, const std::string& body, guint32& id) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("orlin"));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      g_variant_new("(susssasa{sv}i)", "Orlin", id, "audio-input-microphone", title.c_str(), body.c_str(), &actions,
                    &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(DesktopNotifier::kServerTimeout.count()),
      nullptr, &error);
  NoticeShown result = NoticeShown::yes;
  if (!reply) result = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ? NoticeShown::noAnswer : NoticeShown::refused;
  if (reply) {
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  return result;
}

}  // namespace

DesktopNotifier::DesktopNotifier(std::string busAddress) : shared_(std::make_shared<Shared>()) {
  if (busAddress.empty()) shared_->serverAbsent = true;
  thread_ = std::thread([shared = shared_, address = std::move(busAddress)] { run(shared, address); });
}

DesktopNotifier::~DesktopNotifier() {
  std::deque<Message> unshown;
  bool finished = false;
  {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
    unshown.swap(shared_->queue);
    shared_->changed.notify_all();
    finished = shared_->changed.wait_for(lock, kExitWait, [this] { return shared_->finished; });
    if (!finished && shared_->inFlight) {
      unshown.push_front(std::move(*shared_->inFlight));
      shared_->inFlight.reset();
    }
  }
  for (const auto& message : unshown) message.log();
  if (finished)
    thread_.join();
  else
    thread_.detach();  // inside a call to the server: it ends when the call does
}

void DesktopNotifier::notify(const std::string& title, const std::string& body) { add({title, body}); }

void DesktopNotifier::notifyAndLog(const std::string& title, const std::string& body) {
  add({title, body, true});
}

void DesktopNotifier::notifyInPlace(const std::string& key, const std::string& title, const std::string& body,
                                    bool transient) {
  add({title, body, false, key, transient});
}

void DesktopNotifier::add(Message message) {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (!shared_->serverAbsent && !shared_->stopping) {
      // A transient notice still waiting is out of date once the next of its key comes.
      if (!message.key.empty() && !shared_->queue.empty() && shared_->queue.back().key == message.key &&
          shared_->queue.back().transient) {
        shared_->queue.back() = std::move(message);
        return;
      }
      shared_->queue.push_back(std::move(message));
      shared_->changed.notify_all();
      return;
    }
  }
  message.log();
}

bool DesktopNotifier::showing() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->inFlight.has_value();
}

std::string DesktopNotifier::sessionBusAddress() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) {
    const std::string path = std::string(dir) + "/bus";
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + path;
  }
  return "";
}

void DesktopNotifier::run(const std::shared_ptr<Shared>& shared, const std::string& address) {
  pthread_setname_np(pthread_self(), "orlin-notify");
  GDBusConnection* bus = nullptr;
  bool connectionTried = false;
  std::map<std::string, guint32> shownIds;  // key -> the server's id of its last notice
  for (;;) {
    Message message;
    {
      std::unique_lock<std::mutex> lock(shared->mutex);
      shared->changed.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
      if (shared->stopping) break;  // the notifier writes out what is left
      message = std::move(shared->queue.front());
      shared->queue.pop_front();
      shared->inFlight = message;
    }
    if (!connectionTried) {
      connectionTried = true;
      if (!address.empty()) bus = connectToBus(address);
    }
    guint32 id = message.key.empty() ? 0 : shownIds[message.key];
    const NoticeShown shown = bus ? showOnServer(bus, message.title, message.body, id) : NoticeShown::refused;
    if (shown == NoticeShown::yes && !message.key.empty()) shownIds[message.key] = id;
    bool handedOver = false;  // the notifier went and wrote it out
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      handedOver = !shared->inFlight;
      shared->inFlight.reset();
    }
    if (shown == NoticeShown::yes) {
      if (message.alsoLog && !handedOver) message.log();
      continue;
    }
    if (!handedOver) message.log();
    if (shown == NoticeShown::refused && bus) continue;  // no server now; one may come later
    // No bus, or a server that did not answer in time: everything from now on goes to stderr.
    // What waited behind it is written first, in order, before notify() writes anything itself.
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->serverAbsent = true;
    if (shared->stopping) continue;
    for (const auto& waiting : shared->queue) waiting.log();
    shared->queue.clear();
  }
  if (bus) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  std::lock_guard<std::mutex> lock(shared->mutex);
  shared->finished = true;
  shared->changed.notify_all();
}

}  // namespace orlin::host
