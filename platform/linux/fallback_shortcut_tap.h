// The shortcut listener of Wayland sessions: the desktop's own shortcut service (the global
// shortcuts portal) where it delivers, else the fallback (the trigger socket that the desktop's
// key bindings reach). The fallback starts whenever the primary cannot start (a portal that
// offers the interface but makes no session), and when the primary runs without keys (a desktop
// that took the shortcuts without assigning any): the primary's session stays open then, so keys
// the user assigns later reach it too. Running means that a shortcut can reach the helper: the
// primary with keys, or the fallback listening.
#pragma once

#include "platform/event_tap.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace orlin::platform {

class FallbackShortcutTap final : public ReportedActionsTap {
 public:
  // `withoutKeys`: whether the running primary has shortcuts but no keys reach them.
  FallbackShortcutTap(std::unique_ptr<EventTap> primary, std::function<bool()> withoutKeys,
                      std::unique_ptr<EventTap> fallback);
  ~FallbackShortcutTap() override;

  bool start(Callbacks callbacks, bool listenOnly) override;
  void stop() override;
  bool isRunning() const override;
  void setActionShortcuts(const std::vector<ActionShortcut>& shortcuts) override;

  // Whether the fallback listens now.
  bool fallbackRunning() const;
  // Whether the fallback listens and the primary has no session: nothing but the fallback can
  // bring a shortcut.
  bool fallbackAlone() const;

 private:
  void startFallback();  // with mutex_ held

  std::function<bool()> withoutKeys_;
  std::unique_ptr<EventTap> fallback_;
  mutable std::mutex mutex_;  // the fallback's start and stop, callbacks_
  Callbacks callbacks_;
  bool listenOnly_ = true;
  bool fallbackStarted_ = false;
  uint64_t generation_ = 0;  // one per start; a stop ends it
  // Last: goes first, so none of its callbacks runs while the rest goes.
  std::unique_ptr<EventTap> primary_;
};

}  // namespace orlin::platform
