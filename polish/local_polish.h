// Polishing text with the on-device language model: whether it can be used, warming it up
// ahead of time, and running one request in the background.
#pragma once

#include "platform/local_model.h"
#include "platform/main_loop.h"
#include "platform/joined_threads.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlin {

class LocalPolish {
 public:
  struct Options {
    std::string address = "http://127.0.0.1:8080";
    std::string model;  // empty: the first model the server lists
    Duration probeTimeout = seconds(2);
    Duration requestTimeout = seconds(120);
    // ORLIN_LOCAL_MODEL_URL, ORLIN_LOCAL_MODEL and ORLIN_LOCAL_MODEL_TIMEOUT (seconds).
    static Options fromEnvironment();
  };
  // The answer's text or the error's description, and the milliseconds the request took (0 on
  // error). Called exactly once, on the loop's thread.
  using Completion =
      std::function<void(std::optional<std::string> text, std::optional<std::string> error, int64_t ms)>;

  // Without a model (a build without the HTTP client) everything is "unsupported".
  LocalPolish(MainLoop& loop, platform::LocalModel* model, Options options);
  // Waits for the requests in flight; their completions are dropped.
  ~LocalPolish();
  LocalPolish(const LocalPolish&) = delete;
  LocalPolish& operator=(const LocalPolish&) = delete;

  // "available", "unavailable: " and the reason, or "unsupported". Asks the server afresh,
  // waiting at most the probe time-out.
  std::string availability();
  // The same word without holding the caller: the server is asked on a background thread and
  // `done` gets the answer on the loop's thread. Checks asked for while one is under way share
  // its answer, so a burst of requests costs one connection.
  void checkAvailability(std::function<void(std::string)> done);
  // The word of the last check that finished, at once; before the first one "unavailable:
  // checking the local model at ..." (or the refusal of an address that is never asked). Every
  // check refreshes it, whoever asked for it.
  std::string lastKnownAvailability() const;
  // At start: runs the first check and waits for it at most `bound` (the loop is not running
  // yet), so that the first word a host reads is the server's answer and not "checking". A
  // check that takes longer goes on in the background as any other.
  void settleFirstCheck(std::chrono::milliseconds bound);
  // Starts a check in the background unless one is under way; its answer becomes the last known.
  void refreshAvailability();
  // Sends the instructions once in the background so the server keeps their evaluation; the
  // warm session replaces the previous one. Does nothing when the model is not available.
  void prewarm(const std::string& instructions);
  void run(const std::string& instructions, const std::string& input, double temperature,
           Completion completion);

  // The instructions of the warm session, if one was made.
  std::optional<std::string> warmInstructions() const { return warmInstructions_; }

 private:
  struct Probe {
    bool available = false;
    std::string reason;
    std::string model;
  };
  Probe probe() const;
  static std::string wordOf(const Probe& probe);
  // Runs `waiter` on the loop's thread with a fresh probe: at once when no server is asked (the
  // address was refused), otherwise after a background check shared with the waiters that
  // arrived while it ran.
  void whenProbed(std::function<void(const Probe&)> waiter);
  // Starts a probe on a background thread; `finished` (if any) also gets the result there.
  void startProbe(std::function<void(const Probe&)> finished = {});
  // On the loop's thread: the probe's answer to the last known word and to the waiters.
  void probed(const Probe& result);

  MainLoop& loop_;
  platform::LocalModel* model_;
  Options options_;
  std::optional<platform::LocalEndpoint> endpoint_;
  std::string refusal_;
  std::optional<std::string> warmInstructions_;
  std::vector<std::function<void(const Probe&)>> probeWaiters_;
  std::optional<std::string> lastKnown_;
  bool probing_ = false;
  // Lets completions posted after this object is gone see that it is.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  JoinedThreads threads_;
};

}  // namespace orlin
