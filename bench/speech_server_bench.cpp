// From the end of a dictation to its final text with the transcription server path: a 5 s
// recording is posted to a stand-in server on loopback that answers after 100 ms (its own
// time); the counters give what the helper adds on top of it (the WAV file, the HTTP exchange,
// the thread and main-loop hops), median and worst of 20 runs, in milliseconds.
#include "platform/linux/services/curl_transcription_server.h"
#include "speech/background_task.h"
#include "speech/final_text_server.h"
#include "speech/server_final_transcriber.h"
#include "tests/speech/pump.h"
#include "tests/speech/transcription_stand_in.h"
#include "tests/support/fake_audio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace orlin::testing {
namespace {

constexpr double kServerSeconds = 0.1;
constexpr int kRuns = 20;

void BM_FinishToServerText(benchmark::State& state) {
  ModelServer server(transcriptionStandIn(StandInBehaviour::slow, "we need to buy milk", kServerSeconds));
  platform::CurlTranscriptionServer client;
  MainLoop loop;
  FinalTextServer finalText(loop, &client, {server.address(), ""});
  const std::vector<int16_t> recording(5 * 16000, 100);
  std::vector<double> added;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      auto onDevice = std::make_shared<FakeTranscriber>();
      auto transcriber = ServerFinalTranscriber::create(onDevice, finalText, "en-US", {});
      transcriber->feed(recording);
      bool done = false;
      const auto released = std::chrono::steady_clock::now();
      transcriber->finish([&](const std::string&) { done = true; });
      onDevice->deliver("on device");  // the on-device text is ready at the release
      if (!pumpUntil(loop, [&] { return done; }, 10)) {
        state.SkipWithError("no final text");
        return;
      }
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - released).count();
      added.push_back(ms - kServerSeconds * 1000);
    }
  }
  waitForBackgroundTasks();
  std::sort(added.begin(), added.end());
  state.counters["added_ms_median"] = added[added.size() / 2];
  state.counters["added_ms_max"] = added.back();
}
BENCHMARK(BM_FinishToServerText)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orlin::testing
