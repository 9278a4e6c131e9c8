/*
 * Runs two shortcut listeners as one: start() tries the primary and opens the fallback if that
 * fails, or later if the primary reports shortcuts without keys. The fallback's state changes
 * under mutex_, and generation_ tells a current report from one of an earlier run.
 */
#include "platform/linux/fallback_shortcut_tap.h"

namespace orlin::platform {

FallbackShortcutTap::FallbackShortcutTap(std::unique_ptr<EventTap> primary, std::function<bool()> withoutKeys,
                                         std::unique_ptr<EventTap> fallback)
    : withoutKeys_(std::move(withoutKeys)), fallback_(std::move(fallback)), primary_(std::move(primary)) {}

FallbackShortcutTap::~FallbackShortcutTap() { stop(); }

bool FallbackShortcutTap::start(Callbacks callbacks, bool listenOnly) {
  stop();
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    callbacks_ = callbacks;
    listenOnly_ = listenOnly;
    generation = ++generation_;
  }
  if (primary_) {
    Callbacks forPrimary = callbacks;
    // A primary without keys: the fallback opens beside it, then the user hears where to assign them.
    forPrimary.onUnassigned = [this, generation, tell = callbacks.onUnassigned](const std::string& where) {
      {
        std::lock_guard lock(mutex_);
        // Both start() and stop() raise generation_, so a late report carries an old number and
        // cannot reopen the fallback.
        if (generation != generation_) return;  // stopped meanwhile
        startFallback();
      }
      // The lock is released by now, so the callback may call isRunning() without a deadlock.
      if (tell) tell(where);
    };
    // Called without mutex_, since a primary that reports from inside its start would otherwise
    // block on it.
    if (primary_->start(std::move(forPrimary), listenOnly)) return true;
  }
  std::lock_guard lock(mutex_);
  startFallback();
  return fallbackStarted_;
}

void FallbackShortcutTap::startFallback() {
  if (fallbackStarted_ && fallback_->isRunning()) return;
  if (fallbackStarted_) fallback_->stop();
  // False for a null fallback_, so a true fallbackStarted_ also means the pointer can be used.
  fallbackStarted_ = fallback_ && fallback_->start(callbacks_, listenOnly_);
}

void FallbackShortcutTap::stop() {
  // The primary first and outside the lock: its callbacks (which take the lock) have ended then.
  if (primary_) primary_->stop();
  std::lock_guard lock(mutex_);
  ++generation_;
  if (fallbackStarted_) fallback_->stop();
  fallbackStarted_ = false;
}

bool FallbackShortcutTap::isRunning() const {
  if (primary_ && primary_->isRunning() && !(withoutKeys_ && withoutKeys_())) return true;
  return fallbackRunning();
}

bool FallbackShortcutTap::fallbackRunning() const {
  std::lock_guard lock(mutex_);
  return fallbackStarted_ && fallback_->isRunning();
}

bool FallbackShortcutTap::fallbackAlone() const { return fallbackRunning() && !(primary_ && primary_->isRunning()); }

void FallbackShortcutTap::setActionShortcuts(const std::vector<ActionShortcut>& shortcuts) {
  if (primary_) primary_->setActionShortcuts(shortcuts);
  if (fallback_) fallback_->setActionShortcuts(shortcuts);
}

}  // namespace orlin::platform
