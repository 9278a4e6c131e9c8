// The cost of one command through the reader and dispatcher, and of encoding one event.
#include "app/helper.h"
#include "host/io.h"
#include "host/json_nesting.h"
#include "host/line_reader.h"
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

// One long command line arriving in 64 KiB reads, as standard input delivers it. The rate
// stays the same from 1 MiB to 256 MiB when cutting lines is linear in the line's length.
// With range(1) = 1 the line is not JSON, so the parser gives up at its first byte and what is
// measured is the cutting (and the nesting check) alone.
void CutOneLongLineFromStandardInputReads(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  const bool junk = state.range(1) == 1;
  std::string line = junk ? "x" : "{\"cmd\":\"x\",\"text\":\"";
  line.append(size, 'a');
  line += junk ? "\n" : "\"}\n";
  constexpr size_t kRead = 65536;
  size_t commands = 0;
  for (auto _ : state) {
    LineReader reader([&](Json) { ++commands; });
    for (size_t at = 0; at < line.size(); at += kRead) reader.feed(std::string_view(line).substr(at, kRead));
  }
  if (commands != (junk ? 0 : static_cast<size_t>(state.iterations())))
    state.SkipWithError("the line was not handled as expected");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(CutOneLongLineFromStandardInputReads)
    ->ArgsProduct({{1, 16, 256}, {0, 1}})
    ->ArgNames({"MiB", "junk"})
    ->Unit(benchmark::kMillisecond);

// The nesting check that runs before every line is parsed.
void CheckNestingOfATypicalCommand(benchmark::State& state) {
  const std::string line =
      "{\"cmd\":\"configure\",\"hotkeys\":{\"pushToTalk\":[\"fn\"],\"handsFree\":[\"fn\",\"space\"]},"
      "\"cues\":{\"start\":\"/usr/share/sounds/a.oga\"},\"minHoldMs\":250,\"rid\":\"r1\"}";
  for (auto _ : state) benchmark::DoNotOptimize(nestsDeeperThan(line, kMaxJsonNesting));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(CheckNestingOfATypicalCommand);

}  // namespace
