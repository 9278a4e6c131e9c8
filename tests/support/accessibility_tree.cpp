/*
 * Reads and operates other programs' user interfaces over AT-SPI, the accessibility protocol on
 * D-Bus. The constructor uses the session bus to learn the accessibility bus's address and opens a
 * second connection there, through which call() sends the queries and actions on nodes. A search
 * walks the tree afresh from the registry's root and copies what it finds into Node values, which
 * hold a bus name and object path for later calls. Failures come back as null, false, an empty
 * list or nullopt, with the text of the last failed call() in lastError_.
 */
#include "tests/support/accessibility_tree.h"

#include "tests/support/desktop_user_session.h"

#include <algorithm>
#include <cstdint>

namespace orlin::testing {

namespace {

// This applies to each call, and a walk makes several calls per node, so one program that hangs
// can hold up a search well beyond its own deadline.
constexpr int kCallTimeoutMs = 3000;
// These are bit positions, not masks; walk() shifts the state word right by them.
constexpr uint32_t kStateActive = 1;   // ATSPI_STATE_ACTIVE
constexpr uint32_t kStateChecked = 4;  // ATSPI_STATE_CHECKED

// Opens a connection of its own, not GLib's shared one, and the caller owns the reference. The
// message bus flag makes GLib register with the bus, without which calls to other names on it
// would not work. Failure gives null.
GDBusConnection* connect(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

}  // namespace

AccessibilityTree::AccessibilityTree(const std::string& sessionBusAddress) {
  session_ = connect(sessionBusAddress);
  if (!session_) return;
  // The accessibility bus starts on demand; ask until it answers.
  waitUntil(
      [&] {
        GVariant* reply = g_dbus_connection_call_sync(session_, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                      "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
        if (!reply) return false;
        const gchar* address = nullptr;
        g_variant_get(reply, "(&s)", &address);
        // The address points into the reply, so the reply may be released only after connecting.
        // If connecting fails, the lambda returns false and the whole question is asked again.
        a11y_ = connect(address);
        g_variant_unref(reply);
        return a11y_ != nullptr;
      },
      20);
}

AccessibilityTree::~AccessibilityTree() {
  if (a11y_) g_object_unref(a11y_);
  if (session_) g_object_unref(session_);
}

// Needs only the session connection, so it can work even when the accessibility bus was not
// reached.
bool AccessibilityTree::enable() {
  if (!session_) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      session_, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  // Only the pointer is compared here; the reply itself has already been released.
  return reply != nullptr;
}

// Takes over a floating args, and the caller must release a non-null reply. A success does not
// clear lastError_, so it may describe an earlier call.
GVariant* AccessibilityTree::call(const Node& node, const char* interface, const char* method, GVariant* args) {
  if (!a11y_) {
    // GLib would normally consume the floating arguments when sending. With no connection they
    // have to be claimed and released here, or they would leak.
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return nullptr;
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(a11y_, node.bus.c_str(), node.path.c_str(), interface, method, args,
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (error) {
    lastError_ = std::string(method) + ": " + error->message;
    g_error_free(error);
  }
  return reply;
}

// Goes depth first and lists a parent before its children. The limit and the depth bound end the
// walk even if a program reports a cycle. The node is taken by value because it is filled in along
// the way.
void AccessibilityTree::walk(Node node, const std::string& app, std::vector<Node>& out, size_t limit, int depth) {
  if (out.size() >= limit || depth > 40) return;
  if (GVariant* r = call(node, "org.a11y.atspi.Accessible", "GetRoleName", nullptr)) {
    const gchar* role = nullptr;
    g_variant_get(r, "(&s)", &role);
    node.role = role;
    g_variant_unref(r);
  } else {
    return;  // gone or not answering
  }
  if (GVariant* r = call(node, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"))) {
    GVariant* v = nullptr;
    // The property arrives as a variant inside the reply, and unpacking it gives a second
    // reference, so both are released.
    g_variant_get(r, "(v)", &v);
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) node.name = g_variant_get_string(v, nullptr);
    g_variant_unref(v);
    g_variant_unref(r);
  }
  if (node.role == "application") {
    node.app = node.name;
    // Another application is left out with everything below it, before further calls are spent on
    // it. Nodes above the applications have no app yet and are still listed, even under a filter.
    if (!app.empty() && node.app != app) return;
  }
  if (GVariant* r = call(node, "org.a11y.atspi.Accessible", "GetInterfaces", nullptr)) {
    GVariantIter* it = nullptr;
    const gchar* name = nullptr;
    g_variant_get(r, "(as)", &it);
    while (g_variant_iter_loop(it, "&s", &name))
      if (std::string(name) == "org.a11y.atspi.EditableText") node.editable = true;
    g_variant_iter_free(it);
    g_variant_unref(r);
  }
  if (GVariant* r = call(node, "org.a11y.atspi.Accessible", "GetState", nullptr)) {
    GVariantIter* it = nullptr;
    guint32 word = 0;
    g_variant_get(r, "(au)", &it);
    // The states come as 32-bit words and only the first is read, which covers states 0 to 31. A
    // word of 18 (2 + 16) has bits 1 and 4 set: active and checked.
    if (g_variant_iter_next(it, "u", &word)) {
      node.checked = (word >> kStateChecked) & 1u;
      node.active = (word >> kStateActive) & 1u;
      node.states = word;
    }
    g_variant_iter_free(it);
    g_variant_unref(r);
  }
  out.push_back(node);
  GVariant* r = call(node, "org.a11y.atspi.Accessible", "GetChildren", nullptr);
  if (!r) return;
  GVariantIter* it = nullptr;
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  // The children are copied out first, because bus and path point into the reply. It can then be
  // released before descending, instead of one staying alive at each level.
  std::vector<Node> children;
  g_variant_get(r, "(a(so))", &it);
  while (g_variant_iter_loop(it, "(&s&o)", &bus, &path)) {
    Node child;
    child.bus = bus;
    child.path = path;
    child.app = node.app;
    // This path is AT-SPI's way of saying "no object", so there is nothing to visit.
    if (child.path != "/org/a11y/atspi/null") children.push_back(child);
  }
  g_variant_iter_free(it);
  g_variant_unref(r);
  for (auto& child : children) walk(child, app, out, limit, depth + 1);
}

std::vector<AccessibilityTree::Node> AccessibilityTree::nodes(const std::string& app, size_t limit) {
  std::vector<Node> out;
  Node root;
  root.bus = "org.a11y.atspi.Registry";
  root.path = "/org/a11y/atspi/accessible/root";
  walk(root, app, out, limit, 0);
  return out;
}

std::optional<AccessibilityTree::Node> AccessibilityTree::find(const std::string& app, const Match& match) {
  for (auto& node : nodes(app))
    if (match(node)) return node;
  return std::nullopt;
}

std::optional<AccessibilityTree::Node> AccessibilityTree::waitFor(const std::string& app, const Match& match,
                                                                  double seconds) {
  std::optional<Node> found;
  // Each try walks the tree again and overwrites found, so after a timeout it holds the last try's
  // nullopt.
  waitUntil([&] { return (found = find(app, match)).has_value(); }, seconds);
  return found;
}

std::optional<std::string> AccessibilityTree::text(const Node& node) {
  // An end offset of -1 asks for the text to its end. Empty text gives an empty string, while
  // nullopt means the call failed.
  GVariant* r = call(node, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1));
  if (!r) return std::nullopt;
  const gchar* s = nullptr;
  g_variant_get(r, "(&s)", &s);
  std::string out = s;
  g_variant_unref(r);
  return out;
}

// False covers both a call that failed and an action the program refused; lastError_ is set only
// by the former.
bool AccessibilityTree::doAction(const Node& node, int index) {
  GVariant* r = call(node, "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", index));
  if (!r) return false;
  gboolean done = FALSE;
  g_variant_get(r, "(b)", &done);
  g_variant_unref(r);
  return done;
}

bool AccessibilityTree::grabFocus(const Node& node) {
  GVariant* r = call(node, "org.a11y.atspi.Component", "GrabFocus", nullptr);
  if (!r) return false;
  gboolean done = FALSE;
  g_variant_get(r, "(b)", &done);
  g_variant_unref(r);
  return done;
}

AccessibilityTree::Match AccessibilityTree::named(const std::string& role, const std::string& name) {
  // Both strings are captured by value, so the matcher can outlive the arguments it was made from.
  return [role, name](const Node& n) { return n.role == role && n.name == name; };
}

}  // namespace orlin::testing
