// The items of a status area (swaybar's tray on a headless sway, kSwaybarWithATray, which owns the
// StatusNotifierWatcher on the session bus it shares with the app) read over D-Bus as the host
// reads them.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orlin::testing {

// Reads a tray over D-Bus by blocking calls on a connection of its own. Reads and clicks go
// through one call wrapper, and a failed call comes back as null, which the readers turn into an
// empty result or false. A test waits with the polling helper until an item is registered, takes
// its service and path, reads its properties, then uses the menu's labels to find the id to click.
struct TrayItem {
  std::string service, path;
};

// The StatusNotifierItem as the host sees it.
class TrayReader {
 public:
  // Errors are dropped here: a failed connection leaves bus_ null, so check ok() before the first
  // call. The message-bus flag makes GDBus say Hello, without which a bus daemon routes no calls.
  explicit TrayReader(const std::string& address) {
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  ~TrayReader() {
    if (bus_) g_object_unref(bus_);
  }
  bool ok() const { return bus_ != nullptr; }

  // Blocks for up to 5000 ms. Floating `args` are consumed, and a reply that is not of `replyType`
  // counts as a failure. The caller must unref a non-null reply.
  GVariant* call(const std::string& service, const std::string& path, const char* interface, const char* method,
                 GVariant* args, const char* replyType) {
    return g_dbus_connection_call_sync(bus_, service.c_str(), path.c_str(), interface, method, args,
                                       replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                       nullptr, nullptr);
  }
  GVariant* property(const std::string& service, const std::string& path, const char* interface, const char* name) {
    GVariant* reply = call(service, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", interface, name), "(v)");
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    // Unboxing gives `value` a reference of its own, so it outlives the reply and the caller must
    // unref it.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }
  std::string text(const std::string& service, const std::string& path, const char* interface, const char* name) {
    GVariant* v = property(service, path, interface, name);
    if (!v) return "";
    std::string out;
    // Object paths are strings to GVariant too; a value of another type reads as "", the same as a
    // failed call.
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH))
      out = g_variant_get_string(v, nullptr);
    g_variant_unref(v);
    return out;
  }

  // The first item registered with the host's watcher, absent while there is none.
  std::optional<TrayItem> firstItem() {
    const auto registered = items();
    if (registered.empty()) return std::nullopt;
    // ":1.7/Item" splits into ":1.7" and "/Item". Without a slash the whole string is the service,
    // and the path falls back to the default.
    const auto slash = registered.front().find('/');
    return TrayItem{registered.front().substr(0, slash),
                    slash == std::string::npos ? "/StatusNotifierItem" : registered.front().substr(slash)};
  }
  // The items registered with the host's watcher ("service/path" or a bus name).
  std::vector<std::string> items() {
    std::vector<std::string> out;
    GVariant* v = property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                           "RegisteredStatusNotifierItems");
    if (!v) return out;
    // The iterator holds no reference to `v` and "&s" lends pointers into it, so the strings are
    // copied out before the unref.
    GVariantIter it;
    g_variant_iter_init(&it, v);
    const gchar* item = nullptr;
    while (g_variant_iter_next(&it, "&s", &item)) out.push_back(item);
    g_variant_unref(v);
    return out;
  }
  bool hostRunning() {
    GVariant* v = property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                           "IsStatusNotifierHostRegistered");
    // No answer from the watcher and a watcher without a host both read as false.
    if (!v) return false;
    const bool registered = g_variant_get_boolean(v);
    g_variant_unref(v);
    return registered;
  }

  // The dbusmenu entries: label -> id.
  std::map<std::string, int> menu(const std::string& service, const std::string& path) {
    std::map<std::string, int> out;
    // Asks from the root (0) at full depth (-1), with an empty name list for all properties.
    GVariant* reply = call(service, path, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
    if (!reply) return out;
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    // Only the root's direct children are recorded; submenu entries are not descended into.
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* props = nullptr;
      g_variant_get_child(child, 0, "i", &id);
      props = g_variant_get_child_value(child, 1);
      const gchar* label = nullptr;
      // Entries without a label are left out, and of two with the same label the later id wins.
      if (g_variant_lookup(props, "label", "&s", &label)) out[label] = id;
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return out;
  }
  bool click(const std::string& service, const std::string& path, int id) {
    GVariant* reply = call(service, path, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
    if (reply) g_variant_unref(reply);
    // True means the call was answered without an error, not that the entry's action has finished.
    return reply != nullptr;
  }

 private:
  GDBusConnection* bus_ = nullptr;
};

// Waits until `check` holds, reading again every 50 ms.
inline bool eventually(const std::function<bool()>& check, double seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look catches a change during the final sleep, and gives `check` one run even when
  // `seconds` is 0.
  return check();
}

}  // namespace orlin::testing
