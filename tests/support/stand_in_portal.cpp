/*
 * Launches the portal as a child process and talks to it over two separate channels. What it did
 * is read back from a JSON-lines log that is parsed afresh on each query, so count, calls and
 * waitFor see whatever has been written so far. What it should do next is sent as D-Bus calls
 * through control. The constructor finishes only after the child reports ready or fails, so check
 * ok() before using the rest.
 */
#include "tests/support/stand_in_portal.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace orlin::testing {

StandInPortal::StandInPortal(const Options& options) : log_(options.directory + "/portal-record.jsonl") {
  address_ = options.busAddress;
  if (address_.empty()) {
    bus_ = SessionBus(options.directory, {});
    if (!bus_.ok()) {
      error_ = "the session bus did not start";
      return;
    }
    address_ = bus_.address();
  }
  std::vector<std::string> argv = {ORLIN_STAND_IN_PORTAL, "--log", log_};
  if (!options.pictures.empty()) argv.insert(argv.end(), {"--pictures", options.pictures});
  for (const auto& what : options.deny) argv.insert(argv.end(), {"--deny", what});
  for (const auto& quirk : options.quirks) argv.insert(argv.end(), {"--quirk", quirk});
  ChildProcess::Options o;
  o.env = options.env;
  // Set after options.env is copied, so a bus address in there cannot send the child to a
  // different bus.
  o.env["DBUS_SESSION_BUS_ADDRESS"] = address_;
  o.pipeStdout = true;
  process_ = ChildProcess(argv, o);
  // A timeout or an early exit yields "", which differs from "ready" and so takes the same failure
  // path as any other output.
  if (!process_.started() || readLineFrom(process_.stdoutFd(), 20) != "ready") {
    error_ = "the stand-in portal did not start";
    process_.stop();
  }
}

StandInPortal::~StandInPortal() { process_.stop(); }

std::vector<StandInPortal::Record> StandInPortal::records() const {
  std::vector<Record> out;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) {
    // With exceptions off, a line that does not parse, such as one still being written, is
    // skipped; a later call reads it whole.
    auto record = Record::parse(line, nullptr, false);
    if (!record.is_discarded()) out.push_back(std::move(record));
  }
  return out;
}

std::vector<StandInPortal::Record> StandInPortal::calls(const std::string& method) const {
  std::vector<Record> out;
  for (auto& r : records())
    if (r.value("method", "") == method) out.push_back(r);
  return out;
}

size_t StandInPortal::count(const Predicate& predicate) const {
  size_t n = 0;
  for (const auto& r : records()) n += predicate(r) ? 1 : 0;
  return n;
}

bool StandInPortal::waitFor(const Predicate& predicate, double seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    // Checked before the deadline, so even a wait of 0 seconds looks at the log once.
    if (count(predicate) > 0) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool StandInPortal::userDoes(const std::string& method, GVariant* arguments) const {
  return control(method, arguments, "org.orlin.StandInPortal.GlobalShortcuts");
}

bool StandInPortal::control(const std::string& method, GVariant* arguments, const char* interface) const {
  GError* e = nullptr;
  // A connection of its own, opened by address, does not depend on this process's
  // DBUS_SESSION_BUS_ADDRESS.
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &e);
  bool ok = false;
  if (c) {
    GVariant* reply = g_dbus_connection_call_sync(c, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                  interface, method.c_str(), arguments, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &e);
    ok = reply != nullptr;
    if (reply) g_variant_unref(reply);
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  } else if (arguments) {
    // The call normally consumes the floating arguments; with no connection there is no call, so
    // they are sunk and released here.
    g_variant_unref(g_variant_ref_sink(arguments));
  }
  g_clear_error(&e);
  return ok;
}

bool StandInPortal::setConsent(const std::string& what, bool granted) {
  return control("SetConsent", g_variant_new("(sb)", what.c_str(), granted));
}
bool StandInPortal::closeSessions() { return control("CloseSessions", nullptr); }
bool StandInPortal::setResponseDelay(unsigned milliseconds) {
  return control("SetResponseDelay", g_variant_new("(u)", milliseconds));
}

}  // namespace orlin::testing
