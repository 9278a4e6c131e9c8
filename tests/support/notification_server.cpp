/*
 * Hosts a D-Bus service on a background thread with its own GLib main context. The constructor
 * starts the thread and blocks until run() reports through nameOwned() whether the bus name was
 * obtained; after that, method calls arrive in onMethod() on that thread and Notify calls are
 * stored through record(). Tests read the list from their own thread, so the list and the state
 * flags are guarded by mutex_, and changed_ wakes both the constructor and waitForCount(). The
 * destructor quits the loop and joins the thread, which does the D-Bus clean-up itself.
 */
#include "tests/support/notification_server.h"

#include <gio/gio.h>

#include <chrono>

namespace orlin::testing {

namespace {

// GDBus checks calls against this description and rejects undeclared methods and wrong argument
// types itself, so onMethod() sees only the four methods listed here. A method added there must be
// declared here too.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" name="id" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
              GDBusMethodInvocation* invocation, gpointer data) {
  auto* server = static_cast<NotificationServer*>(data);
  const std::string name = method;
  if (name == "Notify") {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    // "&s" lends pointers into `parameters` instead of copying, so they hold only during this
    // call; record() gets std::string copies. The null pointers skip the actions, hints and
    // time-out.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr, nullptr,
                  nullptr);
    // A replaced notice keeps its id, as notification daemons do.
    const guint32 id = replaces ? replaces : static_cast<guint32>(server->notifications().size() + 1000);
    // Recorded before the reply goes out, so a caller that has its id back already finds the
    // notice in the list. A replacement is a further entry: a first notice gets 1000, its
    // replacement keeps 1000, and the next new one gets 1002.
    server->record({app, summary, body, icon, replaces, id});
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (name == "GetCapabilities") {
    const gchar* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "orlin tests", "1", "1.2"));
  } else {
    // CloseNotification gets an empty reply and the recorded notice stays in the list.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

NotificationServer::NotificationServer(const std::string& busAddress) {
  thread_ = std::thread([this, busAddress] { run(busAddress); });
  std::unique_lock lock(mutex_);
  // Failure settles the wait as well as success, so a bus that can't be reached doesn't cost the
  // full 20 seconds. If the time runs out, the constructor still returns and ok() is false.
  changed_.wait_for(lock, std::chrono::seconds(20), [this] { return settled_; });
}

NotificationServer::~NotificationServer() {
  {
    std::lock_guard lock(mutex_);
    // The lock keeps run() from freeing the loop between the test and the call. loop_ is null if
    // the thread never got as far as a loop or has already left it.
    if (loop_) g_main_loop_quit(loop_);
  }
  if (thread_.joinable()) thread_.join();
}

void NotificationServer::run(const std::string& busAddress) {
  context_ = g_main_context_new();
  // Makes GDBus deliver this thread's callbacks to context_; otherwise they would go to the global
  // default context, which this loop doesn't run.
  g_main_context_push_thread_default(context_);
  GError* error = nullptr;
  // This opens a connection of its own, not the process-wide one from g_bus_get(), so closing it
  // below doesn't cut off other users of the bus.
  connection_ = g_dbus_connection_new_for_address_sync(
      busAddress.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_clear_error(&error);
  guint ownerId = 0, objectId = 0;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  if (connection_ && node) {
    static const GDBusInterfaceVTable vtable{onMethod, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so that a client that sees the name
    // appear finds the methods already there.
    objectId = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", node->interfaces[0],
                                                 &vtable, this, nullptr, nullptr);
    // The second callback runs when the name can't be had and also when it is lost later, so ok()
    // can go back to false.
    ownerId = g_bus_own_name_on_connection(
        connection_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) { static_cast<NotificationServer*>(data)->nameOwned(true); },
        [](GDBusConnection*, const gchar*, gpointer data) { static_cast<NotificationServer*>(data)->nameOwned(false); },
        this, nullptr);
    {
      std::lock_guard lock(mutex_);
      loop_ = g_main_loop_new(context_, FALSE);
    }
    // The owner callbacks run inside the loop, so the constructor's wait ends with it running.
    g_main_loop_run(loop_);
  } else {
    nameOwned(false);
  }
  if (ownerId) g_bus_unown_name(ownerId);
  if (objectId) g_dbus_connection_unregister_object(connection_, objectId);
  if (connection_) {
    // Sends what is still queued, such as the last replies, before the connection closes.
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  if (node) g_dbus_node_info_unref(node);
  // Let the clean-up's pending callbacks run before the context goes.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  {
    std::lock_guard lock(mutex_);
    if (loop_) g_main_loop_unref(loop_);
    loop_ = nullptr;
  }
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

bool NotificationServer::ok() const {
  std::lock_guard lock(mutex_);
  return owned_;
}

void NotificationServer::nameOwned(bool owned) {
  std::lock_guard lock(mutex_);
  owned_ = owned;
  settled_ = true;
  changed_.notify_all();
}

void NotificationServer::record(Notification n) {
  std::lock_guard lock(mutex_);
  shown_.push_back(std::move(n));
  changed_.notify_all();
}

std::vector<NotificationServer::Notification> NotificationServer::notifications() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

bool NotificationServer::waitForCount(size_t count, double seconds) const {
  std::unique_lock lock(mutex_);
  // Counts every entry since the start, replacements included, so a notice and its update satisfy
  // a count of 2.
  return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return shown_.size() >= count; });
}

}  // namespace orlin::testing
