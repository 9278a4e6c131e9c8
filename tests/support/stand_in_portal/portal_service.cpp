/*
 * Serves a fake desktop portal on the session bus from one object path, driven by the GLib main
 * loop. start() connects, registers the added interfaces plus a control interface, and claims the
 * bus name last, so interfaces have to be added before it runs. Incoming calls pass through
 * onMethodCall, which logs them and hands them to a request, session, control or interface
 * handler. Handlers usually reply through respond(), which returns a request path at once and
 * sends the outcome later from a timer. Requests and sessions live in maps keyed by object path,
 * and both are bound to the bus name of the caller that made them.
 */
#include "tests/support/stand_in_portal/portal_service.h"

#include <iostream>

namespace orlin::standin {

namespace {

constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
constexpr const char* kControlInterface = "org.orlin.StandInPortal";

constexpr const char* kRequestXml = R"(<node><interface name="org.freedesktop.portal.Request">
  <method name="Close"/>
  <signal name="Response"><arg type="u" name="response"/><arg type="a{sv}" name="results"/></signal>
</interface></node>)";

constexpr const char* kSessionXml = R"(<node><interface name="org.freedesktop.portal.Session">
  <method name="Close"/>
  <signal name="Closed"><arg type="a{sv}" name="details"/></signal>
  <property name="version" type="u" access="read"/>
</interface></node>)";

// Test-only controls: the user's answer to consent questions, a slower desktop, the desktop
// ending every session.
constexpr const char* kControlXml = R"(<interface name="org.orlin.StandInPortal">
  <method name="SetConsent"><arg type="s" name="what" direction="in"/><arg type="b" name="granted" direction="in"/></method>
  <method name="SetResponseDelay"><arg type="u" name="milliseconds" direction="in"/></method>
  <method name="CloseSessions"/>
</interface>)";

// Turns a unique bus name into a single object path element: ":1.42" becomes "1_42". Dots and the
// leading colon are not legal in a path element, and clients compute the same path themselves in
// order to subscribe before they call.
std::string senderElement(const std::string& sender) {
  std::string s = !sender.empty() && sender[0] == ':' ? sender.substr(1) : sender;
  for (char& c : s)
    if (c == '.') c = '_';
  return s;
}

// Yields an empty string when the key is absent or holds something other than a string, so callers
// treat both as "not given". The "&s" format borrows the text from the variant, and the return
// copies it.
std::string optionString(GVariant* options, const char* key) {
  if (!options) return "";
  const gchar* value = nullptr;
  if (g_variant_lookup(options, key, "&s", &value) && value) return value;
  return "";
}

// Accepts just the characters D-Bus allows in an object path element. "my_token1" passes, while
// "my-token" and "" fail and make the caller fall back to a generated token, since the token is
// appended to a path that must be valid to be registered.
bool validToken(const std::string& token) {
  if (token.empty()) return false;
  for (char c : token)
    if (!g_ascii_isalnum(c) && c != '_') return false;
  return true;
}

}  // namespace

// One pending answer. A timer of 0 means there is no source left to remove, so code that drops a
// request has to check it first.
struct PortalService::Request {
  std::string path;
  std::string sender;
  guint registration = 0;
  guint timer = 0;
};

PortalService::PortalService(Settings settings) : settings_(std::move(settings)) {
  if (!settings_.logPath.empty()) log_.open(settings_.logPath, std::ios::app);
}

// Pending timers hold a raw pointer to this service, so they are removed before its members go
// away. Removing a source also runs its destroy callback, which frees the Pending data made in
// respond().
PortalService::~PortalService() {
  for (auto& [path, request] : requests_)
    if (request->timer) g_source_remove(request->timer);
  if (ownerId_) g_bus_unown_name(ownerId_);
  for (auto& [path, node] : nodes_) g_dbus_node_info_unref(node);
  if (connection_) g_object_unref(connection_);
}

// The name is read before the pointer is moved, because the interface is no longer reachable
// through the argument afterwards. A second interface with the same name replaces the first.
void PortalService::add(std::unique_ptr<PortalInterface> interface) {
  const std::string name = interface->name();
  interfaces_[name] = std::move(interface);
}

// Converts recursively and keeps no reference to the variant. Variant wrappers vanish, so a{sv}
// {"a": <1>} becomes {"a": 1}, and an empty maybe becomes null. Byte arrays come out as arrays of
// numbers.
nlohmann::json PortalService::toJson(GVariant* v) {
  if (!v) return nullptr;
  switch (g_variant_classify(v)) {
    case G_VARIANT_CLASS_BOOLEAN: return static_cast<bool>(g_variant_get_boolean(v));
    case G_VARIANT_CLASS_BYTE: return g_variant_get_byte(v);
    case G_VARIANT_CLASS_INT16: return g_variant_get_int16(v);
    case G_VARIANT_CLASS_UINT16: return g_variant_get_uint16(v);
    case G_VARIANT_CLASS_INT32: return g_variant_get_int32(v);
    case G_VARIANT_CLASS_UINT32: return g_variant_get_uint32(v);
    case G_VARIANT_CLASS_INT64: return g_variant_get_int64(v);
    case G_VARIANT_CLASS_UINT64: return g_variant_get_uint64(v);
    case G_VARIANT_CLASS_HANDLE: return g_variant_get_handle(v);
    case G_VARIANT_CLASS_DOUBLE: return g_variant_get_double(v);
    case G_VARIANT_CLASS_STRING:
    case G_VARIANT_CLASS_OBJECT_PATH:
    case G_VARIANT_CLASS_SIGNATURE: return g_variant_get_string(v, nullptr);
    case G_VARIANT_CLASS_VARIANT:
    case G_VARIANT_CLASS_MAYBE: {
      GVariant* inner = g_variant_classify(v) == G_VARIANT_CLASS_VARIANT ? g_variant_get_variant(v)
                                                                          : g_variant_get_maybe(v);
      nlohmann::json out = toJson(inner);
      if (inner) g_variant_unref(inner);
      return out;
    }
    case G_VARIANT_CLASS_ARRAY: {
      const GVariantType* element = g_variant_type_element(g_variant_get_type(v));
      // Only string keys can become JSON object keys. A dictionary with other keys, such as a{uv},
      // becomes an array of two-element [key, value] arrays through the dict entry case below.
      const bool dictionary = g_variant_type_is_dict_entry(element) &&
                              g_variant_type_equal(g_variant_type_key(element), G_VARIANT_TYPE_STRING);
      nlohmann::json out = dictionary ? nlohmann::json::object() : nlohmann::json::array();
      const gsize n = g_variant_n_children(v);
      for (gsize i = 0; i < n; ++i) {
        // Each child getter returns a new reference, so the child, key and value all have to be
        // released here.
        GVariant* child = g_variant_get_child_value(v, i);
        if (dictionary) {
          GVariant* key = g_variant_get_child_value(child, 0);
          GVariant* value = g_variant_get_child_value(child, 1);
          out[g_variant_get_string(key, nullptr)] = toJson(value);
          g_variant_unref(key);
          g_variant_unref(value);
        } else {
          out.push_back(toJson(child));
        }
        g_variant_unref(child);
      }
      return out;
    }
    case G_VARIANT_CLASS_TUPLE:
    case G_VARIANT_CLASS_DICT_ENTRY: {
      nlohmann::json out = nlohmann::json::array();
      const gsize n = g_variant_n_children(v);
      for (gsize i = 0; i < n; ++i) {
        GVariant* child = g_variant_get_child_value(v, i);
        out.push_back(toJson(child));
        g_variant_unref(child);
      }
      return out;
    }
  }
  return nullptr;
}

// Flushes after each entry, so a test can read the log while the service is still running. Once
// the stream has failed, for instance because the file could not be opened, entries are dropped
// silently.
void PortalService::record(nlohmann::json entry) {
  if (!log_) return;
  log_ << entry.dump() << '\n';
  log_.flush();
}

// Returning an error consumes the invocation, so the pointer is cleared. A null invocation is how
// the rest of the code knows that a call has been answered, and calling this twice for one call
// would break that rule.
void PortalService::fail(MethodCall& call, const std::string& message) {
  g_dbus_method_invocation_return_dbus_error(call.invocation, "org.freedesktop.portal.Error.Failed", message.c_str());
  call.invocation = nullptr;
}

// Consent is granted unless setConsent() stored a refusal for exactly this string, so a test only
// has to name what it wants denied. The stored answer stays in force for later questions until it
// is changed.
bool PortalService::askConsent(const std::string& what, const nlohmann::json& details) {
  auto it = consent_.find(what);
  const bool granted = it == consent_.end() || it->second;
  record({{"event", "consent"}, {"what", what}, {"granted", granted}, {"details", details}});
  return granted;
}

bool PortalService::start() {
  GError* e = nullptr;
  connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (!connection_) {
    std::cerr << "stand-in portal: no session bus: " << (e ? e->message : "") << std::endl;
    g_clear_error(&e);
    return false;
  }
  static const GDBusInterfaceVTable vtable = {&PortalService::onMethodCall, &PortalService::onGetProperty, nullptr, {}};
  std::string xml = "<node>";
  // All interfaces are joined under one node so that a single parse yields the descriptions for
  // the whole portal object. One malformed introspection string therefore makes the entire start
  // fail.
  for (auto& [name, interface] : interfaces_) xml += interface->introspection();
  xml += kControlXml;
  xml += "</node>";
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), &e);
  if (!node) {
    std::cerr << "stand-in portal: bad introspection data: " << (e ? e->message : "") << std::endl;
    g_clear_error(&e);
    return false;
  }
  nodes_["portal"] = node;
  for (GDBusInterfaceInfo** i = node->interfaces; i && *i; ++i) {
    const guint id = g_dbus_connection_register_object(connection_, kObjectPath, *i, &vtable, this, nullptr, &e);
    if (!id) {
      std::cerr << "stand-in portal: cannot register " << (*i)->name << ": " << (e ? e->message : "") << std::endl;
      g_clear_error(&e);
      return false;
    }
    registrations_.push_back(id);
  }
  // These descriptions are parsed once and kept, because respond() and createSession() register a
  // new object from them each time.
  for (const auto& [key, text] : {std::pair{"request", kRequestXml}, std::pair{"session", kSessionXml}}) {
    nodes_[key] = g_dbus_node_info_new_for_xml(text, &e);
    if (!nodes_[key]) {
      g_clear_error(&e);
      return false;
    }
  }
  // The name is requested after the objects are registered, so a client that sees the name appear
  // finds the interfaces in place. The call is synchronous, hence a true result means the name is
  // already held. With flag 4, an existing owner gives a reply other than 1 and start() returns
  // false instead of waiting in the queue.
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", kBusName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, &e);
  if (!reply) {
    std::cerr << "stand-in portal: cannot own the name: " << (e ? e->message : "") << std::endl;
    g_clear_error(&e);
    return false;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  return result == 1;  // primary owner
}

// The call is logged before it is dispatched, so its entry precedes any consent or response
// entries it causes. Arguments form a tuple and are logged as an array, for example ["screenshot",
// false].
void PortalService::onMethodCall(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                                 const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                 gpointer data) {
  auto* self = static_cast<PortalService*>(data);
  MethodCall call{invocation, sender ? sender : "", method, parameters};
  self->record({{"interface", interface}, {"method", method}, {"path", path}, {"sender", call.sender},
                {"args", toJson(parameters)}});
  const std::string objectPath = path;
  if (std::string(interface) == kRequestInterface) {
    self->handleRequestCall(objectPath, call);
  } else if (std::string(interface) == kSessionInterface) {
    self->handleSessionCall(objectPath, call);
  } else if (std::string(interface) == kControlInterface) {
    self->handleControl(call);
  } else if (auto it = self->interfaces_.find(interface); it != self->interfaces_.end()) {
    it->second->handle(*self, call);
  }
  // Catches both an unknown interface and a handler that returned without answering. Without it
  // the caller would wait until its own timeout. Handlers must therefore clear call.invocation
  // whenever they reply.
  if (call.invocation) fail(call, "not handled");
}

// GDBus takes over the returned floating value, and requires the error to be set when nullptr is
// returned.
GVariant* PortalService::onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                       const gchar* property, GError** error, gpointer data) {
  auto* self = static_cast<PortalService*>(data);
  if (std::string(interface) == kSessionInterface && std::string(property) == "version") return g_variant_new_uint32(1);
  if (auto it = self->interfaces_.find(interface); it != self->interfaces_.end())
    if (GVariant* v = it->second->property(property)) return v;
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

// Takes ownership of `results` on every path, so callers can pass a floating variant and forget
// it. Afterwards the call has been answered, either with the request's path or with an error. The
// generated fallback token shares counter_ with sessions, so without tokens a first session "s1"
// is followed by request "t2".
void PortalService::respond(MethodCall& call, GVariant* options, uint32_t code, GVariant* results) {
  std::string token = optionString(options, "handle_token");
  if (!validToken(token)) token = "t" + std::to_string(++counter_);
  auto request = std::make_unique<Request>();
  request->path = std::string(kObjectPath) + "/request/" + senderElement(call.sender) + "/" + token;
  request->sender = call.sender;
  static const GDBusInterfaceVTable vtable = {&PortalService::onMethodCall, nullptr, nullptr, {}};
  GError* e = nullptr;
  request->registration = g_dbus_connection_register_object(connection_, request->path.c_str(),
                                                            nodes_["request"]->interfaces[0], &vtable, this, nullptr, &e);
  if (!request->registration) {
    // Sinking and then releasing the floating reference frees the results, which no timer will use
    // in this case.
    g_variant_unref(g_variant_ref_sink(results));
    fail(call, std::string("cannot make the request: ") + (e ? e->message : ""));
    g_clear_error(&e);
    return;
  }
  const std::string path = request->path;
  // The reply is queued before the timer exists, so the caller receives the path ahead of the
  // Response signal. This holds even with a delay of 0, because the timer can only fire once
  // control is back in the main loop.
  g_dbus_method_invocation_return_value(call.invocation, g_variant_new("(o)", path.c_str()));
  call.invocation = nullptr;

  // Carries the path rather than a pointer to the Request, so the callback looks the request up
  // again and does nothing if it has gone.
  struct Pending {
    PortalService* self;
    std::string path;
    uint32_t code;
    GVariant* results;
  };
  auto* pending = new Pending{this, path, code, g_variant_ref_sink(results)};
  // The delay is read when the timer is made, so a later SetResponseDelay leaves requests already
  // waiting unchanged.
  request->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, settings_.responseDelayMs,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        auto it = p->self->requests_.find(p->path);
        if (it == p->self->requests_.end()) return G_SOURCE_REMOVE;
        // The source ends when this callback returns, so its id must not be passed to
        // g_source_remove() later.
        it->second->timer = 0;
        // The signal goes to the requester alone, not to the whole bus. The message takes its own
        // reference to the results, which leaves them valid for the log entry below.
        g_dbus_connection_emit_signal(p->self->connection_, it->second->sender.c_str(), p->path.c_str(),
                                      kRequestInterface, "Response", g_variant_new("(u@a{sv})", p->code, p->results),
                                      nullptr);
        p->self->record({{"event", "response"}, {"path", p->path}, {"code", p->code}, {"results", toJson(p->results)}});
        g_dbus_connection_unregister_object(p->self->connection_, it->second->registration);
        // Erasing destroys the Request, so its sender and registration have to be used before this
        // point.
        p->self->requests_.erase(it);
        return G_SOURCE_REMOVE;
      },
      pending,
      [](gpointer data) {
        auto* p = static_cast<Pending*>(data);
        g_variant_unref(p->results);
        delete p;
      });
  requests_[path] = std::move(request);
}

// Close is the only method the request interface declares, so the method name needs no check.
// Removing the timer is what cancels the Response. A request belonging to another sender gets the
// same error as one that does not exist.
void PortalService::handleRequestCall(const std::string& path, MethodCall& call) {
  auto it = requests_.find(path);
  if (it == requests_.end() || it->second->sender != call.sender) return fail(call, "no such request");
  if (it->second->timer) g_source_remove(it->second->timer);
  g_dbus_connection_unregister_object(connection_, it->second->registration);
  requests_.erase(it);
  g_dbus_method_invocation_return_value(call.invocation, nullptr);
  call.invocation = nullptr;
}

Session& PortalService::createSession(MethodCall& call, GVariant* options, const std::string& interface) {
  std::string token = optionString(options, "session_handle_token");
  if (!validToken(token)) token = "s" + std::to_string(++counter_);
  Session session;
  session.path = std::string(kObjectPath) + "/session/" + senderElement(call.sender) + "/" + token;
  session.sender = call.sender;
  session.interface = interface;
  static const GDBusInterfaceVTable vtable = {&PortalService::onMethodCall, &PortalService::onGetProperty, nullptr, {}};
  const guint id = g_dbus_connection_register_object(connection_, session.path.c_str(), nodes_["session"]->interfaces[0],
                                                     &vtable, this, nullptr, nullptr);
  unregisterSession(session.path);
  auto& entry = sessions_[session.path];
  entry = {std::move(session), id};
  return entry.first;
}

// The request and the session take their names from different options of the same vardict, which
// is the first argument of the call. The handle is sent as a string, not as an object path. The
// returned reference points into sessions_ and stays valid until that session is erased.
Session& PortalService::answerCreateSession(MethodCall& call, const std::string& interface) {
  GVariant* options = g_variant_get_child_value(call.parameters, 0);
  Session& session = createSession(call, options, interface);
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.path.c_str()));
  respond(call, options, 0, g_variant_builder_end(&results));
  g_variant_unref(options);
  return session;
}

// On nullptr the error reply has already been sent, so the caller must simply return. Missing
// sessions and those of other senders are reported alike.
Session* PortalService::sessionOf(MethodCall& call, const std::string& path) {
  auto it = sessions_.find(path);
  if (it == sessions_.end() || it->second.first.sender != call.sender) {
    fail(call, "no such session");
    return nullptr;
  }
  return &it->second.first;
}

// Does nothing for an unknown path. Erasing ends the life of the Session, so references from
// createSession() or sessionOf() to it must not be used afterwards.
void PortalService::unregisterSession(const std::string& path) {
  auto it = sessions_.find(path);
  if (it == sessions_.end()) return;
  if (it->second.second) g_dbus_connection_unregister_object(connection_, it->second.second);
  sessions_.erase(it);
}

void PortalService::handleSessionCall(const std::string& path, MethodCall& call) {
  // Returning unanswered is deliberate here: onMethodCall() then replies with "not handled".
  if (call.method != "Close") return;
  if (!sessionOf(call, path)) return;
  record({{"event", "session-closed"}, {"by", "client"}, {"session", path}});
  unregisterSession(path);
  g_dbus_method_invocation_return_value(call.invocation, nullptr);
  call.invocation = nullptr;
}

// Takes the first entry anew on each round because unregisterSession() erases it and invalidates
// the iterator. The path is copied for the same reason. The signal is emitted while the session's
// sender is still available.
void PortalService::closeSessions() {
  while (!sessions_.empty()) {
    auto it = sessions_.begin();
    const std::string path = it->first;
    g_dbus_connection_emit_signal(connection_, it->second.first.sender.c_str(), path.c_str(), kSessionInterface, "Closed",
                                  g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                  nullptr);
    record({{"event", "session-closed"}, {"by", "desktop"}, {"session", path}});
    unregisterSession(path);
  }
}

// GDBus checks argument types against the introspection data before calling in, so the formats
// below have to match kControlXml. The reply is sent after the work is done: once SetConsent
// returns, the new answer applies, and the Closed signals of CloseSessions are sent ahead of its
// reply.
void PortalService::handleControl(MethodCall& call) {
  if (call.method == "SetConsent") {
    const gchar* what = nullptr;
    gboolean granted = FALSE;
    g_variant_get(call.parameters, "(&sb)", &what, &granted);
    setConsent(what, granted);
  } else if (call.method == "SetResponseDelay") {
    guint32 ms = 0;
    g_variant_get(call.parameters, "(u)", &ms);
    setResponseDelay(ms);
  } else if (call.method == "CloseSessions") {
    closeSessions();
  } else {
    return;
  }
  g_dbus_method_invocation_return_value(call.invocation, nullptr);
  call.invocation = nullptr;
}

}  // namespace orlin::standin
