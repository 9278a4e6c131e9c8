// org.freedesktop.portal.RemoteDesktop, keyboard part: sessions, device selection with restore
// tokens, the user's consent at Start, keyboard key codes and key symbols.
#include "tests/support/stand_in_portal/portal_service.h"

#include <set>

namespace orlin::standin {

namespace {

// Device types are bits that combine by or, so keyboard and pointer together are 3 and the full
// set is 7.
constexpr uint32_t kKeyboard = 1, kPointer = 2, kTouchscreen = 4;
constexpr uint32_t kAllDevices = kKeyboard | kPointer | kTouchscreen;

// What a session has been through is kept in its own state under keys such as "selected",
// "started" and "devices", while this object keeps the restore tokens, so a token issued to one
// session can be used by a later one. A session is created first, may select devices, must be
// started, and can then send keys.
class RemoteDesktop final : public PortalInterface {
 public:
  explicit RemoteDesktop(bool versionOne) : versionOne_(versionOne) {}
  std::string name() const override { return "org.freedesktop.portal.RemoteDesktop"; }

  std::string introspection() const override {
    return R"(<interface name="org.freedesktop.portal.RemoteDesktop">
  <method name="CreateSession"><arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/></method>
  <method name="SelectDevices"><arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/></method>
  <method name="Start"><arg type="o" name="session_handle" direction="in"/><arg type="s" name="parent_window" direction="in"/><arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/></method>
  <method name="NotifyKeyboardKeycode"><arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/><arg type="i" name="keycode" direction="in"/><arg type="u" name="state" direction="in"/></method>
  <method name="NotifyKeyboardKeysym"><arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/><arg type="i" name="keysym" direction="in"/><arg type="u" name="state" direction="in"/></method>
  <property name="AvailableDeviceTypes" type="u" access="read"/>
  <property name="version" type="u" access="read"/>
</interface>)";
  }

  GVariant* property(const std::string& name) override {
    if (name == "AvailableDeviceTypes") return g_variant_new_uint32(kAllDevices);
    if (name == "version") return g_variant_new_uint32(versionOne_ ? 1 : 2);
    return nullptr;
  }

  void handle(PortalService& service, MethodCall& call) override {
    if (call.method == "CreateSession") {
      service.answerCreateSession(call, name());
      return;
    }
    // The remaining methods take the session handle as their first argument, so it is looked up
    // once here. The "&o" format borrows the string from the parameters, so it is not freed.
    const gchar* path = nullptr;
    g_variant_get_child(call.parameters, 0, "&o", &path);
    Session* session = service.sessionOf(call, path);
    if (!session) return;
    if (call.method == "SelectDevices") return selectDevices(service, call, *session);
    if (call.method == "Start") return start(service, call, *session);
    if (call.method == "NotifyKeyboardKeycode" || call.method == "NotifyKeyboardKeysym") {
      // Start must have succeeded and its granted devices must include the keyboard bit. A session
      // started for the pointer alone has devices 2, and 2 & 1 is 0, so its keys are refused.
      if (!session->state.value("started", false)) return PortalService::fail(call, "the session has not started");
      if (!(session->state.value("devices", 0u) & kKeyboard)) return PortalService::fail(call, "no keyboard was granted");
      // Under this quirk the first key of a session is recorded as lost but still answered like
      // the others, so the caller sees success. The "keyed" mark limits this to once a session.
      if (service.quirk("first-key-lost") && !session->state.value("keyed", false)) {
        session->state["keyed"] = true;
        service.record({{"event", "key-lost"}, {"session", session->path}});
      }
      // Returning a value gives up ownership of the invocation, so the pointer is cleared to keep
      // it from being answered a second time.
      g_dbus_method_invocation_return_value(call.invocation, nullptr);
      call.invocation = nullptr;
    }
  }

 private:
  void selectDevices(PortalService& service, MethodCall& call, Session& session) {
    // Selection happens at most once a session and not after Start.
    if (session.state.value("started", false) || session.state.value("selected", false))
      return PortalService::fail(call, "devices were already selected");
    GVariant* options = g_variant_get_child_value(call.parameters, 1);
    // These defaults hold when an option is absent or has another type, because a failed lookup
    // leaves its variable untouched.
    guint32 types = kKeyboard | kPointer, persist = 0;
    const gchar* token = nullptr;
    g_variant_lookup(options, "types", "u", &types);
    g_variant_lookup(options, "persist_mode", "u", &persist);
    // A types value of 8 has a bit outside 7 and is refused, as is a persist_mode of 3. The check
    // comes before the state is written, so a refused call leaves the session free to select
    // again.
    if (types & ~kAllDevices || persist > 2) {
      g_variant_unref(options);
      return PortalService::fail(call, "invalid options");
    }
    session.state["selected"] = true;
    session.state["types"] = types;
    session.state["persist_mode"] = persist;
    // The token points into the options, which therefore must be kept until it has been read.
    if (g_variant_lookup(options, "restore_token", "&s", &token) && token) session.state["restore_token"] = token;
    // An empty array has no child to take its type from, so the element type is given.
    service.respond(call, options, 0, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    g_variant_unref(options);
  }

  void start(PortalService& service, MethodCall& call, Session& session) {
    if (session.state.value("started", false)) return PortalService::fail(call, "the session has already started");
    GVariant* options = g_variant_get_child_value(call.parameters, 2);
    const std::string token = session.state.value("restore_token", "");
    // A session that skipped SelectDevices starts with the same default types that method would
    // have used.
    const uint32_t types = session.state.value("types", kKeyboard | kPointer);
    bool granted = false;
    // Erasing both checks and consumes the token, so it skips the consent question once. An
    // unknown or already used token leads to the question.
    if (!token.empty() && tokens_.erase(token)) {
      service.record({{"event", "restored"}, {"what", "RemoteDesktop"}, {"token", token}});
      granted = true;
    } else {
      granted = service.askConsent("RemoteDesktop", {{"types", types}});
    }
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (granted) {
      session.state["started"] = true;
      session.state["devices"] = types;
      g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(types));
      g_variant_builder_add(&results, "{sv}", "clipboard_enabled", g_variant_new_boolean(FALSE));
      // A restored session has just spent its token, so it gets a fresh one here if it asked to
      // persist. Version one hands out none.
      if (session.state.value("persist_mode", 0u) != 0 && !versionOne_) {
        const std::string fresh = "restore-" + std::to_string(++issued_);
        tokens_.insert(fresh);
        g_variant_builder_add(&results, "{sv}", "restore_token", g_variant_new_string(fresh.c_str()));
      }
    }
    // A refusal answers code 1 with an empty dictionary and leaves the session unstarted. Ending
    // the builder also releases it, so both outcomes pass through here.
    service.respond(call, options, granted ? 0 : 1, g_variant_builder_end(&results));
    g_variant_unref(options);
  }

  bool versionOne_;
  std::set<std::string> tokens_;  // issued and not yet used
  // Number in the last token issued; counting up keeps the tokens distinct.
  unsigned issued_ = 0;
};

}  // namespace

std::unique_ptr<PortalInterface> makeRemoteDesktop(bool versionOne) { return std::make_unique<RemoteDesktop>(versionOne); }

}  // namespace orlin::standin
