// An in-memory event tap: records starts, stops and grab sets, and lets a test deliver events
// and activations as the listener's thread would.
#pragma once

#include "platform/event_tap.h"

#include <optional>
#include <string>
#include <vector>

namespace orlin::testing {

class FakeEventTap final : public platform::EventTap {
 public:
  bool startSucceeds = true;
  std::optional<int> frontPid;
  int starts = 0, stops = 0;
  bool running = false;
  bool startedListenOnly = false;
  platform::GrabSet grabs;
  std::vector<platform::GrabSet> grabHistory;
  Callbacks callbacks;

  bool start(Callbacks c, bool listenOnly) override {
    ++starts;
    if (!startSucceeds) return false;
    callbacks = std::move(c);
    running = true;
    startedListenOnly = listenOnly;
    return true;
  }
  void stop() override {
    ++stops;
    running = false;
    grabs = {};
  }
  bool isRunning() const override { return running; }
  void setGrabs(const platform::GrabSet& g) override {
    grabs = g;
    grabHistory.push_back(g);
  }
  std::optional<int> frontmostPid() override { return frontPid; }

  // Delivers an event as the listener's thread does; returns the decision.
  bool deliver(const platform::TapEvent& e) { return callbacks.onEvent(e); }
};

}  // namespace orlin::testing
