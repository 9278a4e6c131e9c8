// The cost of one command through the reader and dispatcher, and of encoding one event.
#include "app/helper.h"
#include "app/io.h"
#include "app/line_reader.h"
#include "platform/permission_probes.h"
#include "platform/system_info.h"

#include <benchmark/benchmark.h>

namespace {

using namespace orlin;

class QuietProbes final : public platform::PermissionProbes {
 public:
  std::string microphone() override { return "granted"; }
  bool accessibility() override { return true; }
  std::string inputMonitoring() override { return "granted"; }
  std::string systemAudio() override { return "granted"; }
};

void ParseAndDispatchTrivialCommand(benchmark::State& state) {
  IO::setOutputWriterForTesting([](const std::string&) {});
  MainLoop loop(std::make_shared<VirtualClock>());
  QuietProbes probes;
  PlatformServices services;
  services.permissionProbes = &probes;
  Helper helper(loop, services);
  LineReader reader([&](Json command) { helper.handle(command); });
  const std::string line = "{\"cmd\":\"nonexistent\",\"rid\":\"r1\"}\n";
  for (auto _ : state) reader.feed(line);
  IO::flush();
  IO::setOutputWriterForTesting(nullptr);
}
BENCHMARK(ParseAndDispatchTrivialCommand);

void EncodeEvent(benchmark::State& state) {
  const Json fields = {{"id", "3f2b6c1e-8d7a-4c1b-9a53-0e2f4d6b8a10"}, {"rms", 0.1234}, {"peak", 0.5}};
  for (auto _ : state) {
    Json event = fields;
    event["event"] = "level";
    event["t"] = 1765720000.5;
    benchmark::DoNotOptimize(msg::isEncodable(event));
    std::string line = msg::encode(event);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(EncodeEvent);

// emit() only encodes and queues: the write happens on the output thread.
void EmitEventWithoutWaitingForTheWrite(benchmark::State& state) {
  IO::setOutputWriterForTesting([](const std::string&) {});
  for (auto _ : state) IO::emit("level", {{"rms", 0.1234}});
  IO::flush();
  IO::setOutputWriterForTesting(nullptr);
}
BENCHMARK(EmitEventWithoutWaitingForTheWrite);

}  // namespace
