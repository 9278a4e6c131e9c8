// An in-memory local model: scripted model lists and answers, optionally held back until the
// test releases them, with every call recorded.
#pragma once

#include "platform/local_model.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orlin::testing {

class FakeLocalModel final : public platform::LocalModel {
 public:
  // What listModels answers.
  Result<std::vector<std::string>> models = std::vector<std::string>{"fake-model"};
  // What complete answers, by input; inputs not listed get "polished: " + input.
  std::map<std::string, Result<std::string>> answers;
  // Inputs whose answer waits for release(input).
  std::vector<std::string> held;

  // Model lists wait for releaseModels() while this is set.
  bool holdModels = false;

  Result<std::vector<std::string>> listModels(const platform::LocalEndpoint& endpoint, Duration) override {
    std::unique_lock<std::mutex> lock(mutex_);
    listCalls_.push_back(endpoint);
    changed_.wait(lock, [&] { return !holdModels; });
    return models;
  }

  void releaseModels() {
    std::lock_guard<std::mutex> lock(mutex_);
    holdModels = false;
    changed_.notify_all();
  }

  Result<std::string> complete(const platform::LocalEndpoint& endpoint, const platform::ChatRequest& request,
                               Duration) override {
    std::unique_lock<std::mutex> lock(mutex_);
    completeCalls_.push_back({endpoint, request});
    changed_.notify_all();
    if (std::find(held.begin(), held.end(), request.input) != held.end()) {
      changed_.wait(lock, [&] { return released_.count(request.input) > 0; });
    }
    auto it = answers.find(request.input);
    if (it != answers.end()) return it->second;
    return std::string("polished: " + request.input);
  }

  void release(const std::string& input) {
    std::lock_guard<std::mutex> lock(mutex_);
    released_[input] = true;
    changed_.notify_all();
  }

  // Waits (at most `seconds`) until `count` chat requests have arrived.
  bool waitForRequests(size_t count, double seconds = 10) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return completeCalls_.size() >= count; });
  }

  struct Call {
    platform::LocalEndpoint endpoint;
    platform::ChatRequest request;
  };
  std::vector<Call> completeCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return completeCalls_;
  }
  std::vector<platform::LocalEndpoint> listCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return listCalls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, bool> released_;
  std::vector<platform::LocalEndpoint> listCalls_;
  std::vector<Call> completeCalls_;
};

}  // namespace orlin::testing
