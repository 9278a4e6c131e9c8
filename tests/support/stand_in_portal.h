// The stand-in desktop portal for tests (tests/support/stand_in_portal/): it owns
// org.freedesktop.portal.Desktop on a private session bus (its own, or one the test already
// runs), serves RemoteDesktop and Screenshot as the documented interfaces do, answers through
// Request objects, and records every call it got and every consent it asked for. Usage:
//
//   TempDir dir;
//   StandInPortal portal({.directory = dir.path()});
//   ASSERT_TRUE(portal.ok()) << portal.error();
//   ... a client with DBUS_SESSION_BUS_ADDRESS = portal.busAddress() ...
//   ASSERT_TRUE(portal.waitFor([](auto& c) { return c.value("method", "") == "Start"; }, 10));
//   EXPECT_EQ(portal.count([](auto& c) { return c.value("event", "") == "consent"; }), 1);
//
// Each record is a JSON object: a call is {"interface","method","path","sender","args"} (the
// arguments converted to JSON, a{sv} as objects), an event is {"event": "consent" | "restored" |
// "response" | "session-closed", ...}.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/session_bus.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orlin::testing {

class StandInPortal {
 public:
  struct Options {
    std::string directory;              // for the bus socket and the record (required)
    std::string busAddress;             // an existing bus to serve on; "" starts a private one
    std::string pictures;               // where screenshots go; "" = a private folder each
    std::vector<std::string> deny;      // consents the user refuses ("RemoteDesktop", "Screenshot")
    std::map<std::string, std::string> env;  // for the portal process (TMPDIR, ...)
    std::vector<std::string> quirks;    // behaviours of real desktops (see PortalService::Settings)
  };
  using Record = nlohmann::json;
  using Predicate = std::function<bool(const Record&)>;

  explicit StandInPortal(const Options& options);
  ~StandInPortal();
  StandInPortal(const StandInPortal&) = delete;
  StandInPortal& operator=(const StandInPortal&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& busAddress() const { return address_; }

  std::vector<Record> records() const;
  std::vector<Record> calls(const std::string& method) const;
  size_t count(const Predicate& predicate) const;
  bool waitFor(const Predicate& predicate, double seconds) const;

  // The user's answer from now on; the desktop ending every session; a slower desktop.
  bool setConsent(const std::string& what, bool granted);
  bool closeSessions();
  bool setResponseDelay(unsigned milliseconds);
  // The user on the desktop's global shortcuts: "Activate"/"Deactivate" with ("id"), or
  // "ChangeTrigger" with ("id", "trigger"). Takes `arguments` (a floating GVariant).
  bool userDoes(const std::string& method, GVariant* arguments) const;

 private:
  bool control(const std::string& method, GVariant* arguments, const char* interface = "org.orlin.StandInPortal") const;

  SessionBus bus_;
  ChildProcess process_;
  std::string address_;
  std::string log_;
  std::string error_;
};

}  // namespace orlin::testing
