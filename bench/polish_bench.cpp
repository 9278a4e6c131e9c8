// What local polishing costs besides the model itself: the address check, the availability
// probe that "ready" and "status" run on the main thread, and one request's client overhead,
// against a loopback server that answers at once.
#include "platform/linux/services/curl_local_model.h"
#include "polish/local_address.h"
#include "polish/local_polish.h"
#include "tests/polish/model_server.h"

#include <benchmark/benchmark.h>

namespace orlin {
namespace {

using testing::ModelServer;

// The path picks the answer: the model list for /v1/models, the same fixed sentence for everything
// else, so the reply does not grow with the request.
ModelServer::Handler instantAnswers() {
  return [](const ModelServer::Request& request) -> ModelServer::Response {
    if (request.path == "/v1/models") return {200, R"({"object":"list","data":[{"id":"bench-model"}]})"};
    return ModelServer::chatAnswer("The quick brown fox jumps over the lazy dog.");
  };
}

void BM_AddressCheck(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(checkLocalAddress("http://127.0.0.1:8080/v1"));
}
BENCHMARK(BM_AddressCheck);

void BM_AvailabilityProbe(benchmark::State& state) {
  ModelServer server(instantAnswers());
  // The benchmark never runs this loop, so each pass times only what availability() does within
  // the call.
  MainLoop loop;
  platform::CurlLocalModel model;
  LocalPolish::Options options;
  options.address = server.address();
  // Declared last, so it is destroyed before the model it points to and the loop.
  LocalPolish polish(loop, &model, options);
  for (auto _ : state) {
    // Without this check, a probe that fails early would be timed as if it were a full one.
    if (polish.availability() != "available") state.SkipWithError("server not available");
  }
}
BENCHMARK(BM_AvailabilityProbe)->Unit(benchmark::kMicrosecond);

// The cost when nothing listens at the configured port; the answer is not compared, only kept from
// being optimized away.
void BM_AvailabilityNoServer(benchmark::State& state) {
  MainLoop loop;
  platform::CurlLocalModel model;
  LocalPolish::Options options;
  options.address = "http://127.0.0.1:" + std::to_string(ModelServer::closedPort());
  LocalPolish polish(loop, &model, options);
  for (auto _ : state) benchmark::DoNotOptimize(polish.availability());
}
BENCHMARK(BM_AvailabilityNoServer)->Unit(benchmark::kMicrosecond);

void BM_ChatRoundTrip(benchmark::State& state) {
  ModelServer server(instantAnswers());
  platform::CurlLocalModel model;
  // Resolved once outside the loop, so the address check is not part of the request's time.
  const auto endpoint = *checkLocalAddress(server.address()).endpoint;
  platform::ChatRequest request;
  request.model = "bench-model";
  request.instructions = "Fix grammar and punctuation. Keep the meaning.";
  request.input = std::string(static_cast<size_t>(state.range(0)), 'a');
  request.temperature = 0;
  for (auto _ : state) {
    if (!model.complete(endpoint, request, seconds(10))) state.SkipWithError("request failed");
  }
  // Counts the input text alone, 200 or 20000 bytes a pass, without the instructions or the reply.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ChatRoundTrip)->Arg(200)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orlin
