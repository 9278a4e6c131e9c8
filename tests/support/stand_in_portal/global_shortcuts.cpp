// org.freedesktop.portal.GlobalShortcuts: sessions, BindShortcuts with the user's approval asked
// only for shortcuts not approved before (the desktop remembers them), ListShortcuts, and the
// Activated, Deactivated and ShortcutsChanged signals, which the test raises through the control
// interface org.orlin.StandInPortal.GlobalShortcuts (Activate, Deactivate, ChangeTrigger).
#include "tests/support/stand_in_portal/portal_service.h"

#include <chrono>
#include <set>

namespace orlin::standin {

namespace {

// What both interfaces share: the sessions with their bound shortcuts, and the approved ids.
struct Shortcuts {
  struct Bound {
    // The bus name of the client that created the session; signals are sent to it alone.
    std::string sender;
    // id -> (description, trigger description)
    std::map<std::string, std::pair<std::string, std::string>> shortcuts;
  };
  std::map<std::string, Bound> sessions;  // by session path
  // Shared by all sessions and only ever added to, so an id approved in one session is not asked
  // about again in another.
  std::set<std::string> approved;
};

// Returns a floating a(sa{sv}), ordered by id because the map is sorted, whatever order the client
// bound them in. BindShortcuts, ListShortcuts and ShortcutsChanged all use it, so they describe a
// shortcut in the same way.
GVariant* shortcutList(const Shortcuts::Bound& bound) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto& [id, texts] : bound.shortcuts) {
    GVariantBuilder values;
    g_variant_builder_init(&values, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&values, "{sv}", "description", g_variant_new_string(texts.first.c_str()));
    g_variant_builder_add(&values, "{sv}", "trigger_description", g_variant_new_string(texts.second.c_str()));
    g_variant_builder_add(&list, "(s@a{sv})", id.c_str(), g_variant_builder_end(&values));
  }
  return g_variant_builder_end(&list);
}

// Takes over a floating `shortcuts`: adding it to the builder sinks the reference, so callers pass
// a freshly built value and do not release it.
GVariant* resultsWith(GVariant* shortcuts) {
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&results, "{sv}", "shortcuts", shortcuts);
  return g_variant_builder_end(&results);
}

class GlobalShortcuts final : public PortalInterface {
 public:
  explicit GlobalShortcuts(std::shared_ptr<Shortcuts> state) : state_(std::move(state)) {}
  std::string name() const override { return "org.freedesktop.portal.GlobalShortcuts"; }

  std::string introspection() const override {
    // The argument order here is what the child indexes in handle and bind rely on: options is
    // child 1 of ListShortcuts but child 3 of BindShortcuts.
    return R"xml(<interface name="org.freedesktop.portal.GlobalShortcuts">
  <method name="CreateSession"><arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/></method>
  <method name="BindShortcuts"><arg type="o" name="session_handle" direction="in"/><arg type="a(sa{sv})" name="shortcuts" direction="in"/><arg type="s" name="parent_window" direction="in"/><arg type="a{sv}" name="options" direction="in"/><arg type="o" name="request_handle" direction="out"/></method>
  <method name="ListShortcuts"><arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/><arg type="o" name="request_handle" direction="out"/></method>
  <signal name="Activated"><arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/></signal>
  <signal name="Deactivated"><arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/></signal>
  <signal name="ShortcutsChanged"><arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/></signal>
  <property name="version" type="u" access="read"/>
</interface>)xml";
  }

  GVariant* property(const std::string& name) override {
    return name == "version" ? g_variant_new_uint32(1) : nullptr;
  }

  void handle(PortalService& service, MethodCall& call) override {
    if (call.method == "CreateSession") {
      // Fails before a session is made, so nothing is added to the shared state and the client
      // gets a D-Bus error instead of a handle.
      if (service.quirk("shortcuts-session-fails"))
        return PortalService::fail(call, "No such interface 'org.freedesktop.impl.portal.GlobalShortcuts'");
      Session& session = service.answerCreateSession(call, name());
      // The session starts with no shortcuts; until BindShortcuts succeeds, ListShortcuts answers
      // an empty list and Activate finds nothing to signal.
      state_->sessions[session.path] = {call.sender, {}};
      return;
    }
    const gchar* path = nullptr;
    g_variant_get_child(call.parameters, 0, "&o", &path);
    Session* session = service.sessionOf(call, path);
    // Stops before the lookup below, because operator[] would add an entry for a path that has no
    // session.
    if (!session) return;
    Shortcuts::Bound& bound = state_->sessions[session->path];
    if (call.method == "BindShortcuts") return bind(service, call, bound);
    if (call.method == "ListShortcuts") {
      GVariant* options = g_variant_get_child_value(call.parameters, 1);
      service.respond(call, options, 0, resultsWith(shortcutList(bound)));
      g_variant_unref(options);
    }
  }

 private:
  // Works in three stages: collect and check the whole request, settle consent, then store and
  // answer. Nothing in the shared state changes before consent is settled, so an invalid or
  // refused request leaves the approved ids as they were.
  void bind(PortalService& service, MethodCall& call, Shortcuts::Bound& bound) {
    GVariant* shortcuts = g_variant_get_child_value(call.parameters, 1);
    GVariant* options = g_variant_get_child_value(call.parameters, 3);
    std::map<std::string, std::pair<std::string, std::string>> asked;
    nlohmann::json fresh = nlohmann::json::array();
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const gchar* id = nullptr;
    GVariant* values = nullptr;
    bool valid = true;
    // g_variant_iter_loop frees `values` on each round and at the end, but not when the loop is
    // left early. An empty id therefore only clears `valid`, and the request is rejected after the
    // loop.
    while (g_variant_iter_loop(&iter, "(&s@a{sv})", &id, &values)) {
      const gchar* description = "";
      const gchar* trigger = nullptr;
      // A lookup that finds no string under the key leaves the variable alone, so a missing
      // description becomes "" and a missing preferred trigger becomes "unassigned".
      g_variant_lookup(values, "description", "&s", &description);
      g_variant_lookup(values, "preferred_trigger", "&s", &trigger);
      if (!id[0]) valid = false;
      // Copies the texts into std::string, since the pointers borrow from the variant released
      // after the loop. If an id is given twice, the later entry wins.
      asked[id] = {description, trigger ? trigger : "unassigned"};
      // With "a" approved earlier and a request for "a" and "b", fresh is ["b"] and the user is
      // asked about "b" only. Once that is granted, binding both again leaves fresh empty and asks
      // nothing.
      if (!state_->approved.count(id)) fresh.push_back(id);
    }
    g_variant_unref(shortcuts);
    if (!valid) {
      g_variant_unref(options);
      return PortalService::fail(call, "Unexpected empty shortcut id");
    }
    // The desktop asks the user about shortcuts it has not seen; the ones approved before stay.
    const bool granted = fresh.empty() || service.askConsent("GlobalShortcuts", {{"shortcuts", fresh}});
    if (granted) {
      for (const auto& [shortcut, texts] : asked) state_->approved.insert(shortcut);
      // Replaces the session's earlier set and does not merge: binding "a" and "b", then "c",
      // leaves only "c". After a refusal the earlier set stays in force.
      bound.shortcuts = asked;
    }
    // KDE Plasma 5.27 registers the shortcuts without keys and answers none: the user assigns
    // them in the settings (ChangeTrigger here).
    const bool nothing = service.quirk("shortcuts-bind-nothing");
    // The ids stay bound with an empty trigger although the answer lists none, so ListShortcuts
    // still shows them and ChangeTrigger can give them a key later.
    if (nothing)
      for (auto& [shortcut, texts] : bound.shortcuts) texts.second = "";
    GVariant* results = !granted ? g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)
                        : nothing ? resultsWith(g_variant_new_array(G_VARIANT_TYPE("(sa{sv})"), nullptr, 0))
                                  : resultsWith(shortcutList(bound));
    // In the portal protocol, response 0 means success and 1 means the user cancelled; a refusal
    // is thus a normal response with empty results, not a D-Bus error.
    service.respond(call, options, granted ? 0 : 1, results);
    g_variant_unref(options);
  }

  std::shared_ptr<Shortcuts> state_;
};

// The test's side: the user pressing, releasing and re-assigning a bound shortcut.
class Controls final : public PortalInterface {
 public:
  explicit Controls(std::shared_ptr<Shortcuts> state) : state_(std::move(state)) {}
  std::string name() const override { return "org.orlin.StandInPortal.GlobalShortcuts"; }

  std::string introspection() const override {
    return R"xml(<interface name="org.orlin.StandInPortal.GlobalShortcuts">
  <method name="Activate"><arg type="s" name="id" direction="in"/></method>
  <method name="Deactivate"><arg type="s" name="id" direction="in"/></method>
  <method name="ChangeTrigger"><arg type="s" name="id" direction="in"/><arg type="s" name="trigger" direction="in"/></method>
</interface>)xml";
  }

  // Every session that has bound the id is signalled, since the caller names a shortcut and not a
  // session. For example, two sessions holding "talk" each get their own Activated with their own
  // path, and `sent` ends at 2.
  void handle(PortalService& service, MethodCall& call) override {
    const gchar* id = nullptr;
    const gchar* trigger = nullptr;
    if (call.method == "ChangeTrigger") {
      g_variant_get(call.parameters, "(&s&s)", &id, &trigger);
    } else {
      g_variant_get(call.parameters, "(&s)", &id);
    }
    // Milliseconds on the steady clock, so differences between two signals are meaningful but the
    // value is not a time of day. The cast matters: g_variant_new reads a 64-bit argument for "t".
    // Taken once, so all sessions signalled by one call carry the same timestamp.
    const auto timestamp = static_cast<guint64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    int sent = 0;
    for (auto& [path, bound] : state_->sessions) {
      auto shortcut = bound.shortcuts.find(id);
      if (shortcut == bound.shortcuts.end()) continue;
      GVariant* parameters = nullptr;
      const char* signal = nullptr;
      if (call.method == "ChangeTrigger") {
        // Stored before the list is built, so the signal already carries the new trigger, and a
        // later ListShortcuts reports it as well.
        shortcut->second.second = trigger;
        signal = "ShortcutsChanged";
        parameters = g_variant_new("(o@a(sa{sv}))", path.c_str(), shortcutList(bound));
      } else {
        signal = call.method == "Activate" ? "Activated" : "Deactivated";
        parameters = g_variant_new("(ost@a{sv})", path.c_str(), id, timestamp,
                                   g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
      }
      g_dbus_connection_emit_signal(service.connection(), bound.sender.c_str(), "/org/freedesktop/portal/desktop",
                                    "org.freedesktop.portal.GlobalShortcuts", signal, parameters, nullptr);
      ++sent;
    }
    // An id that no session has bound is not an error: the call still succeeds, and only
    // "sessions": 0 in the record shows that nothing was signalled.
    service.record({{"event", "signal"}, {"method", call.method}, {"id", id}, {"sessions", sent}});
    g_dbus_method_invocation_return_value(call.invocation, nullptr);
    // Returning the value gave up our reference to the invocation, so the pointer must not be used
    // again.
    call.invocation = nullptr;
  }

 private:
  std::shared_ptr<Shortcuts> state_;
};

}  // namespace

// Both interfaces hold the same Shortcuts object, which is how a press raised through Controls
// finds the shortcuts a client bound through GlobalShortcuts. It lives as long as either of them;
// each call here makes a fresh one with nothing approved.
std::vector<std::unique_ptr<PortalInterface>> makeGlobalShortcuts() {
  auto state = std::make_shared<Shortcuts>();
  std::vector<std::unique_ptr<PortalInterface>> interfaces;
  interfaces.push_back(std::make_unique<GlobalShortcuts>(state));
  interfaces.push_back(std::make_unique<Controls>(state));
  return interfaces;
}

}  // namespace orlin::standin
