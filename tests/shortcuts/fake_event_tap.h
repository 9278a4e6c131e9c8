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
  // A desktop that reports actions instead of keys: it cannot withhold, and keeps the shortcuts.
  bool withholds = true;
  std::vector<std::vector<platform::ActionShortcut>> shortcutHistory;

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
  bool canWithhold() const override { return withholds; }
  void setActionShortcuts(const std::vector<platform::ActionShortcut>& shortcuts) override {
    shortcutHistory.push_back(shortcuts);
  }

  // Delivers an event as the listener's thread does; returns the decision.
  bool deliver(const platform::TapEvent& e) { return callbacks.onEvent(e); }
  // Reports an action's press or release as the listener's thread does.
  void action(const std::string& name, bool down) { callbacks.onAction(name, down); }
};

}  // namespace orlin::testing
