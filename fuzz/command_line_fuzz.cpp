// Feeds arbitrary bytes through the command reader into the controller's dispatcher. Every
// output line must be one valid JSON object; anything else aborts.
#include "app/helper.h"
#include "host/io.h"
#include "host/line_reader.h"
#include "platform/permission_probes.h"
#include "platform/system_info.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>

namespace {

using namespace orlin;

class FixedProbes final : public platform::PermissionProbes {
 public:
  std::string microphone() override { return "granted"; }
  bool accessibility() override { return false; }
  std::string inputMonitoring() override { return "not-determined"; }
  std::string systemAudio() override { return "unknown"; }
};

class FixedSystem final : public platform::SystemInfo {
 public:
  std::string osDescription() override { return "fuzz"; }
  int parentPid() override { return 1; }
};

void checkLine(const std::string& line) {
  if (line.empty() || line.back() != '\n') std::abort();
  const Json value = Json::parse(line.begin(), line.end() - 1, nullptr, false);
  if (value.is_discarded() || !value.is_object() || !value.contains("event")) {
    std::fprintf(stderr, "invalid output line: %s\n", line.c_str());
    std::abort();
  }
}

struct World {
  MainLoop loop{std::make_shared<VirtualClock>()};
  FixedProbes probes;
  FixedSystem system;
  std::unique_ptr<Helper> helper;
  World() {
    IO::setOutputWriterForTesting(checkLine);
    IO::setLogWriterForTesting([](const std::string&) {});
    MainLoop::setShared(&loop);
    PlatformServices services;
    services.permissionProbes = &probes;
    services.systemInfo = &system;
    helper = std::make_unique<Helper>(loop, services);
    helper->exitProcess = [](int) {};
    helper->boot();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  LineReader reader([](Json command) { world.helper->handle(command); });
  reader.feed(std::string_view(reinterpret_cast<const char*>(data), size));
  reader.feed("\n");
  world.loop.advance(5.0);
  IO::flush();
  return 0;
}
