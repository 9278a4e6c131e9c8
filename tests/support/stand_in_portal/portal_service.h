// The core of the stand-in desktop portal used by tests: it owns org.freedesktop.portal.Desktop
// on the bus it is started on, serves the interfaces registered with it on the portal object,
// answers through Request objects (the Response signal goes to the caller after the request's
// path was returned, as the real portal does), keeps Session objects, and writes every call and
// every consent it asked for to a log, one JSON object a line. Each portal interface lives in
// its own file and registers itself with `add`.
#pragma once

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace orlin::standin {

class PortalService;

struct MethodCall {
  GDBusMethodInvocation* invocation = nullptr;  // answered exactly once by the handler
  std::string sender;
  std::string method;
  GVariant* parameters = nullptr;
};

struct Session {
  std::string path;
  std::string sender;
  std::string interface;
  nlohmann::json state = nlohmann::json::object();  // what the interface keeps for it
};

class PortalInterface {
 public:
  virtual ~PortalInterface() = default;
  virtual std::string name() const = 0;
  // The <interface> element of the introspection data.
  virtual std::string introspection() const = 0;
  virtual void handle(PortalService& service, MethodCall& call) = 0;
  // A property's value (floating), or nullptr when unknown.
  virtual GVariant* property(const std::string& /*name*/) { return nullptr; }
};

class PortalService {
 public:
  struct Settings {
    std::string logPath;
    uint32_t responseDelayMs = 0;
    // Ways the real desktops were seen to differ from the documented interfaces:
    //   "shortcuts-session-fails"  GlobalShortcuts.CreateSession fails with an error (GNOME 43
    //                              with the KDE portal backend installed);
    //   "shortcuts-bind-nothing"   BindShortcuts succeeds with `shortcuts: []`, the keys are
    //                              for the user to assign in the settings (KDE Plasma 5.27);
    //   "remote-desktop-v1"        RemoteDesktop version 1: no restore tokens (GNOME 43);
    //   "first-key-lost"           the first key event of each remote-desktop session is
    //                              dropped (mutter 43), recorded as the event "key-lost".
    std::set<std::string> quirks;
  };
  explicit PortalService(Settings settings);
  ~PortalService();

  void add(std::unique_ptr<PortalInterface> interface);
  // Connects to the session bus of the environment and owns the portal's name; false on failure.
  bool start();
  GDBusConnection* connection() const { return connection_; }

  // Answers `call` with a new Request object (at the path the caller's "handle_token" gives)
  // and emits its Response (code, results) afterwards, unless the caller closes it first.
  void respond(MethodCall& call, GVariant* options, uint32_t code, GVariant* results);
  // A new session of `interface` for the caller, named by its "session_handle_token".
  Session& createSession(MethodCall& call, GVariant* options, const std::string& interface);
  // Answers a CreateSession call of `interface` as the portal does (the new session's handle in
  // the Response) and returns the session.
  Session& answerCreateSession(MethodCall& call, const std::string& interface);
  // The caller's session at `path`, or nullptr (then `call` was answered with an error).
  Session* sessionOf(MethodCall& call, const std::string& path);
  // Ends every session, telling each owner with the Session.Closed signal.
  void closeSessions();

  // Whether the user allows `what` (asked now; the question is recorded).
  bool askConsent(const std::string& what, const nlohmann::json& details = {});
  void setConsent(const std::string& what, bool granted) { consent_[what] = granted; }
  void setResponseDelay(uint32_t ms) { settings_.responseDelayMs = ms; }
  bool quirk(const std::string& name) const { return settings_.quirks.count(name) > 0; }

  void record(nlohmann::json entry);
  static nlohmann::json toJson(GVariant* value);
  static void fail(MethodCall& call, const std::string& message);

 private:
  struct Request;
  static void onMethodCall(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                           const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                 const gchar* property, GError** error, gpointer data);
  void handleRequestCall(const std::string& path, MethodCall& call);
  void handleSessionCall(const std::string& path, MethodCall& call);
  void handleControl(MethodCall& call);
  void unregisterSession(const std::string& path);

  Settings settings_;
  std::ofstream log_;
  GDBusConnection* connection_ = nullptr;
  guint ownerId_ = 0;
  std::map<std::string, std::unique_ptr<PortalInterface>> interfaces_;
  std::map<std::string, bool> consent_;
  std::map<std::string, std::unique_ptr<Request>> requests_;
  std::map<std::string, std::pair<Session, guint>> sessions_;  // path -> session, registration
  std::map<std::string, GDBusNodeInfo*> nodes_;
  std::vector<guint> registrations_;
  unsigned counter_ = 0;
};

// The interfaces of this stand-in, one file each.
std::unique_ptr<PortalInterface> makeRemoteDesktop(bool versionOne);
std::unique_ptr<PortalInterface> makeScreenshot(const std::string& pictureDirectory);
// GlobalShortcuts and its test controls (org.orlin.StandInPortal.GlobalShortcuts).
std::vector<std::unique_ptr<PortalInterface>> makeGlobalShortcuts();

}  // namespace orlin::standin
