#include "tests/support/session_bus.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <unistd.h>

namespace orlin::testing {

std::string readLineFrom(int fd, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::string line;
  while (fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return "";
}

SessionBus::SessionBus(const std::string& directory, const std::map<std::string, std::string>& env) {
  ChildProcess::Options o;
  o.env = env;
  o.pipeStdout = true;
  o.quiet = true;
  daemon_ = ChildProcess({"dbus-daemon", "--session", "--nofork", "--nosyslog",
                          "--address=unix:path=" + directory + "/bus", "--print-address=1"},
                         o);
  if (daemon_.started()) address_ = readLineFrom(daemon_.stdoutFd(), 20);
  if (address_.empty()) daemon_.stop();
}

SessionBus SessionBus::withSilentService(const std::string& directory, const std::string& name) {
  const std::string share = directory + "/silent-services";
  std::filesystem::create_directories(share + "/dbus-1/services");
  std::ofstream(share + "/dbus-1/services/" + name + ".service")
      << "[D-BUS Service]\nName=" << name << "\nExec=/bin/sleep 600\n";
  // The bus looks for services only there; it stops the sleeping program with itself.
  return SessionBus(directory, {{"XDG_DATA_HOME", share}, {"XDG_DATA_DIRS", directory + "/no-services"}});
}

SessionBus& SessionBus::operator=(SessionBus&& other) noexcept {
  if (this != &other) {
    stop();
    daemon_ = std::move(other.daemon_);
    address_ = std::move(other.address_);
  }
  return *this;
}

SessionBus::~SessionBus() { stop(); }

void SessionBus::stop() {
  // The bus runs in its own process group with the services it activated.
  if (daemon_.started()) kill(-daemon_.pid(), SIGTERM);
  daemon_.stop();
  address_.clear();
}

}  // namespace orlin::testing
