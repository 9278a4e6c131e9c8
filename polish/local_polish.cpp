/*
 * Asks the local model server which models it lists, turns the answer into a status word and sends
 * prompts to it. The constructor settles the address once, and without an endpoint no request goes
 * out. Background checks share one probe: whenProbed queues the callers, startProbe asks on a
 * worker thread, and probed serves them back on the loop. The probing flag, the waiters and the
 * last word belong to the loop's thread, so workers post results instead of touching them.
 */
#include "polish/local_polish.h"

#include "polish/local_address.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstdlib>

namespace orlin {

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

LocalPolish::Options LocalPolish::Options::fromEnvironment() {
  Options options;
  if (auto address = environment("ORLIN_LOCAL_MODEL_URL"); !address.empty()) options.address = address;
  options.model = environment("ORLIN_LOCAL_MODEL");
  if (auto timeout = environment("ORLIN_LOCAL_MODEL_TIMEOUT"); !timeout.empty()) {
    char* end = nullptr;
    const double value = std::strtod(timeout.c_str(), &end);
    // The whole text must be a positive finite number: "30s", "inf", "0" and "-5" all leave the
    // default in place. A large value such as "7200" is cut to 3600 seconds.
    if (end && *end == '\0' && std::isfinite(value) && value > 0) {
      options.requestTimeout = seconds(std::min(value, 3600.0));
    }
  }
  return options;
}

LocalPolish::LocalPolish(MainLoop& loop, platform::LocalModel* model, Options options)
    : loop_(loop), model_(model), options_(std::move(options)) {
  LocalAddressCheck check = checkLocalAddress(options_.address);
  endpoint_ = std::move(check.endpoint);
  refusal_ = std::move(check.refusal);
}

LocalPolish::~LocalPolish() = default;

LocalPolish::Probe LocalPolish::probe() const {
  // The address is checked before anything is sent anywhere.
  if (!endpoint_) return {false, refusal_, ""};
  // Blocks the calling thread until the server answers or the time-out passes. Every caller has
  // ruled out a null model by this point.
  auto models = model_->listModels(*endpoint_, options_.probeTimeout);
  if (!models) return {false, models.error().description, ""};
  if (models.value().empty()) return {false, "no model loaded at " + endpoint_->displayName, ""};
  // A configured model is used without comparing it with the list; the list then only shows that
  // the server has something loaded.
  return {true, "", options_.model.empty() ? models.value().front() : options_.model};
}

std::string LocalPolish::wordOf(const Probe& probe) {
  return probe.available ? "available" : "unavailable: " + probe.reason;
}

std::string LocalPolish::availability() {
  if (!model_) return "unsupported";
  return wordOf(probe());
}

void LocalPolish::checkAvailability(std::function<void(std::string)> done) {
  if (!model_) {
    done("unsupported");
    return;
  }
  whenProbed([done = std::move(done)](const Probe& result) { done(wordOf(result)); });
}

std::string LocalPolish::lastKnownAvailability() const {
  if (!model_) return "unsupported";
  if (!endpoint_) return wordOf(probe());  // refused by the address alone: nothing is asked
  if (lastKnown_) return *lastKnown_;
  return "unavailable: checking the local model at " + endpoint_->displayName;
}

void LocalPolish::refreshAvailability() {
  if (!model_ || !endpoint_ || probing_) return;
  whenProbed([](const Probe&) {});
}

void LocalPolish::whenProbed(std::function<void(const Probe&)> waiter) {
  if (!endpoint_) {
    waiter(probe());  // refused before anything is sent: nothing to wait for
    return;
  }
  // The waiter is queued before the probe starts, and one that arrives during a probe just joins
  // the queue, so a single answer serves them all.
  probeWaiters_.push_back(std::move(waiter));
  if (!probing_) startProbe();
}

void LocalPolish::startProbe(std::function<void(const Probe&)> finished) {
  probing_ = true;
  // The weak pointer expires with this object, so a result still queued in the loop after that is
  // dropped before it touches any member.
  std::weak_ptr<bool> alive = alive_;
  threads_.start([this, alive, finished = std::move(finished)] {
    Probe result = probe();
    if (finished) finished(result);
    loop_.post([this, alive, result = std::move(result)] {
      if (alive.lock()) probed(result);
    });
  });
}

void LocalPolish::probed(const Probe& result) {
  probing_ = false;
  lastKnown_ = wordOf(result);
  // The queue is emptied before any waiter runs, because a waiter may ask for another check; with
  // probing_ already false, that request starts a new probe and waits for its own answer.
  auto waiters = std::move(probeWaiters_);
  probeWaiters_.clear();
  for (auto& waiter : waiters) waiter(result);
}

void LocalPolish::settleFirstCheck(std::chrono::milliseconds bound) {
  if (!model_ || !endpoint_ || probing_ || lastKnown_) return;
  struct First {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::string> word;
  };
  // Shared with the worker, since the probe may outlast the bounded wait and still needs somewhere
  // to put its word.
  auto first = std::make_shared<First>();
  startProbe([first](const Probe& result) {
    std::lock_guard<std::mutex> lock(first->mutex);
    first->word = wordOf(result);
    first->done.notify_all();
  });
  std::unique_lock<std::mutex> lock(first->mutex);
  // The predicate also covers an answer that came before the wait began. On a time-out lastKnown_
  // stays empty until probed runs on the loop; probing_ stays true until then in either case.
  if (first->done.wait_for(lock, bound, [&] { return first->word.has_value(); })) lastKnown_ = first->word;
}

void LocalPolish::prewarm(const std::string& instructions) {
  if (!model_ || !endpoint_) return;
  whenProbed([this, instructions](const Probe& result) {
    if (!result.available) return;
    warmInstructions_ = instructions;
    platform::ChatRequest request;
    request.model = result.model;
    request.instructions = instructions;
    request.maxTokens = 1;
    request.cachePrompt = true;
    // The worker may use members through `this` because threads_ is declared last: it is destroyed
    // first, while the model pointer, endpoint and options still exist.
    threads_.start([this, request = std::move(request)] {
      (void)model_->complete(*endpoint_, request, options_.requestTimeout);
    });
  });
}

void LocalPolish::run(const std::string& instructions, const std::string& input, double temperature,
                      Completion completion) {
  if (!model_) {
    completion(std::nullopt, std::string("unsupported"), 0);
    return;
  }
  // The availability check waits on the server, so it runs in the background as well.
  whenProbed([this, instructions, input, temperature, completion = std::move(completion)](const Probe& result) {
    if (!result.available) {
      completion(std::nullopt, std::string("unavailable"), 0);
      return;
    }
    // The clock starts after the probe, so the reported milliseconds cover the completion request
    // and not the availability check.
    const TimePoint start = loop_.now();
    platform::ChatRequest request;
    request.model = result.model;
    request.instructions = instructions;
    request.input = input;
    request.temperature = temperature;
    std::weak_ptr<bool> alive = alive_;
    threads_.start([this, alive, request = std::move(request), start, completion] {
      auto answer = model_->complete(*endpoint_, request, options_.requestTimeout);
      std::optional<std::string> text, error;
      int64_t ms = 0;
      if (answer) {
        text = std::move(answer.value());
        ms = std::chrono::duration_cast<std::chrono::milliseconds>(loop_.now() - start).count();
      } else {
        error = answer.error().description;
      }
      loop_.post([alive, completion, text = std::move(text), error = std::move(error), ms] {
        if (alive.lock()) completion(text, error, ms);
      });
    });
  });
}

}  // namespace orlin
