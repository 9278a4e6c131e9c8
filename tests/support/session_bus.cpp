#include "tests/support/session_bus.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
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

namespace {

// The system's services that a private desktop of the tests starts on demand: the accessibility
// bus (AT-SPI) and the settings store GTK writes to. Nothing else of the machine's (a
// notification daemon, a portal, a desktop's own services) can be started on a private bus, so a
// test meets only the services it started itself.
constexpr const char* kSystemServices[] = {"org.a11y.Bus", "ca.desrt.dconf"};
constexpr const char* kSystemServiceDir = "/usr/share/dbus-1/services";

// A session bus configuration like the system's, whose only service folder is `services`.
std::string writeConfiguration(const std::string& directory, const std::string& services, bool everyUser) {
  const std::string file = directory + "/session-bus.conf";
  std::ofstream(file) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig>\n"
                         "  <type>session</type>\n"
                         "  <keep_umask/>\n"
                         "  <listen>unix:path=" << directory << "/bus</listen>\n"
                         "  <auth>EXTERNAL</auth>\n"
                         "  <servicedir>" << services << "</servicedir>\n"
                         "  <policy context=\"default\">\n"
                      << (everyUser ? "    <allow user=\"*\"/>\n" : "")
                      << "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                         "    <allow eavesdrop=\"true\"/>\n"
                         "    <allow own=\"*\"/>\n"
                         "  </policy>\n"
                         "  <limit name=\"service_start_timeout\">120000</limit>\n"
                         "  <limit name=\"auth_timeout\">240000</limit>\n"
                         "  <limit name=\"max_incoming_bytes\">1000000000</limit>\n"
                         "  <limit name=\"max_outgoing_bytes\">1000000000</limit>\n"
                         "  <limit name=\"max_message_size\">1000000000</limit>\n"
                         "  <limit name=\"max_replies_per_connection\">50000</limit>\n"
                         "  <limit name=\"max_match_rules_per_connection\">50000</limit>\n"
                         "</busconfig>\n";
  return file;
}

}  // namespace

std::string SessionBus::serviceDir(const std::string& directory) { return directory + "/bus-services"; }

SessionBus::SessionBus(const std::string& directory, const std::map<std::string, std::string>& env, bool everyUser) {
  const std::string services = serviceDir(directory);
  std::error_code ec;
  std::filesystem::create_directories(services, ec);
  for (const char* name : kSystemServices) {
    const std::string file = std::string(kSystemServiceDir) + "/" + name + ".service";
    if (!std::filesystem::exists(services + "/" + name + ".service"))
      std::filesystem::copy_file(file, services + "/" + name + ".service", ec);
  }
  ChildProcess::Options o;
  o.env = env;
  o.pipeStdout = true;
  o.quiet = true;
  daemon_ = ChildProcess({"dbus-daemon", "--config-file=" + writeConfiguration(directory, services, everyUser),
                          "--nofork", "--nosyslog", "--print-address=1"},
                         o);
  if (daemon_.started()) address_ = readLineFrom(daemon_.stdoutFd(), 20);
  if (address_.empty()) daemon_.stop();
  else if (everyUser) chmod((directory + "/bus").c_str(), 0777);
}

SessionBus SessionBus::withSilentService(const std::string& directory, const std::string& name) {
  const std::string services = serviceDir(directory);
  std::filesystem::create_directories(services);
  std::ofstream(services + "/" + name + ".service") << "[D-BUS Service]\nName=" << name << "\nExec=/bin/sleep 600\n";
  // The bus stops the sleeping program with itself.
  return SessionBus(directory, {});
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
