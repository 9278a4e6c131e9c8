// A private D-Bus session bus for tests, on which services (AT-SPI, stand-in desktop services)
// are started or activated on demand. Of the machine's own services only AT-SPI's bus and dconf
// can be activated on it: a notification daemon or a desktop installed on the machine never
// takes a name that a test's stand-in should have. The bus and everything it activated are stopped when the
// object goes. Usage:
//
//   SessionBus bus(dir.path());
//   ASSERT_TRUE(bus.ok());
//   ChildProcess app({"zenity", "--entry"}, {.env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}});
#pragma once

#include "tests/support/child_process.h"

#include <string>

namespace orlin::testing {

// Reads one line from `fd`, waiting up to `seconds` in total; "" when none came.
std::string readLineFrom(int fd, double seconds);

class SessionBus {
 public:
  SessionBus() = default;
  // Starts a bus listening on a socket in `directory`, with `env` for the services it activates.
  // `everyUser`: every local user may join it (a user's own bus admits only that user), so that
  // programs running as another user (a compositor's, in tests) share it.
  SessionBus(const std::string& directory, const std::map<std::string, std::string>& env, bool everyUser = false);
  ~SessionBus();
  SessionBus(SessionBus&&) noexcept = default;
  SessionBus& operator=(SessionBus&& other) noexcept;

  // A bus on which `name` can be started on demand (D-Bus activation), by a program that never
  // takes the name: every call to it waits for an answer that does not come (until the bus's own
  // activation time-out, 25 s). Its service file lives under `directory`.
  static SessionBus withSilentService(const std::string& directory, const std::string& name);

  // The folder of service files the bus started in `directory` activates from.
  static std::string serviceDir(const std::string& directory);

  bool ok() const { return !address_.empty(); }
  const std::string& address() const { return address_; }

 private:
  void stop();

  ChildProcess daemon_;
  std::string address_;
};

}  // namespace orlin::testing
