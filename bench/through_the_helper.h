// What the benchmarks that drive the built helper share: the helper started on a Whisper model
// from the build tree's model store with a private audio server's devices, and its processor
// time (order statistics: bench/order_statistics.h).
#pragma once

#include "bench/order_statistics.h"
#include "tests/support/helper_process.h"
#include "tests/support/pulse_server.h"
#include "tests/support/whisper_tiny.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace orlin::bench {

// Processor seconds the process has used (user and system).
inline double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}


// Seconds since 1970, as the helper's events carry them in "t".
inline double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The helper on `model` (a hub name, downloaded into the store first when missing) with
// `threads` engine threads, on `pulse`'s devices: running on Whisper, with the microphone heard.
// Null when it cannot be had, with the reason in `error`.
inline std::unique_ptr<testing::HelperProcess> startHelperOnWhisper(testing::PulseServer& pulse, const std::string& model,
                                                                    int threads, std::string* error) {
  if (!testing::ensureWhisperModel(model, error)) {
    *error = "the checkpoint could not be had: " + *error;
    return nullptr;
  }
  if (!pulse.ok()) {
    *error = pulse.error();
    return nullptr;
  }
  auto env = pulse.env();
  env["ORLIN_SPEECH_MODELS"] = testing::sharedModelsFolder();
  env["ORLIN_SPEECH_MODEL"] = model;
  env["ORLIN_SPEECH_THREADS"] = std::to_string(threads);
  auto helper = std::make_unique<testing::HelperProcess>(env);
  auto ready = helper->waitForEvent("ready", 30);
  if (!ready || (*ready)["speechEngine"] != "whisper" || !pulse.waitForMicrophone()) {
    *error = "the helper did not start on Whisper";
    return nullptr;
  }
  return helper;
}

}  // namespace orlin::bench
