// Starting the shortcut listener with back-off, reporting its state without repeating itself,
// and the endless permission check cycle that restarts it when accessibility changes.
#include "app/helper.h"
#include "host/io.h"

namespace orlin {

// Call this once: the hotkeys callbacks would simply be replaced by a second call, but
// recordingChanged would be wrapped in one more layer each time.
void Helper::wireHotkeys() {
  hotkeys.onTapRestarted = [this](const std::string& reason) { onTapRestarted(reason); };
  hotkeys.onKeysUnassigned = [this](const std::string& where) {
    // The desktop app turns `assignKeys` into a notice. A state and notice the host has already
    // heard are not repeated; the state reported counts as the last report.
    const std::pair<bool, bool> report{hotkeys.isRunning(), hotkeys.listenOnly()};
    // Both parts must match to stay silent. The same running state with a different place to
    // assign keys still goes out.
    if (lastHotkeysReport == report && lastAssignKeys == where) return;
    lastHotkeysReport = report;
    lastAssignKeys = where;
    IO::log("the desktop took the shortcuts without keys: assign them in " + where);
    IO::emit("hotkeys", {{"running", report.first}, {"listenOnly", report.second}, {"assignKeys", where}});
  };
  hotkeys.onModifiersChanged = [this](ModifierSet before, ModifierSet after) { onHotkeyModifiersChanged(before, after); };
  hotkeys.onKey = [this](HotkeyAction action, bool down, const Binding& binding) {
    return onHotkeyKey(action, down, binding);
  };
  hotkeys.onForeignKeyWhileHeld = [this] { onHotkeyForeignKeyWhileHeld(); };
  hotkeys.onCustom = [this](const std::string& name) { onHotkeyCustom(name); };
  hotkeys.onTyped = [this] { onHotkeyTyped(); };
  hotkeys.onFnDoubleTap = [this] { onHotkeyFnDoubleTap(); };
  hotkeys.onFnTripleTap = [this] { onHotkeyFnTripleTap(); };
  // The monitor's recording flag follows the active recording.
  recordingChanged = [this, previous = recordingChanged](bool recording) {
    // The handler set before this wiring was copied into previous by the capture, before the
    // assignment replaced it, so it still runs after the monitor is told.
    hotkeys.setRecording(recording);
    if (previous) previous(recording);
  };
}

void Helper::startHotkeys() {
  const bool ok = hotkeys.start();
  if (ok) {
    tapBackoff = 1.5;
    // The earliest possible time lets checkPermissions() retry without waiting if the listener
    // stops later.
    nextTapAttempt = TimePoint::min();
  } else {
    // The wait uses the current back-off, which is doubled only afterwards. After a success,
    // repeated failures wait 1.5, 3, 6, 12, 24 and then 30 seconds.
    nextTapAttempt = loop_.now() + seconds(tapBackoff);
    tapBackoff = std::min(tapBackoff * 2, 30.0);
  }
  const std::pair<bool, bool> report{ok, hotkeys.listenOnly()};
  if (lastHotkeysReport == report) return;
  lastHotkeysReport = report;
  // The reported state has changed, so a later notice about keys is news again even if it names
  // the same place.
  lastAssignKeys.reset();
  Json event{{"running", ok}, {"listenOnly", hotkeys.listenOnly()}};
  // The desktop app then tells the user which key bindings to add.
  if (ok && services_.shortcutsThroughTriggerSocket && services_.shortcutsThroughTriggerSocket())
    event["source"] = "trigger-socket";
  IO::emit("hotkeys", std::move(event));
}

void Helper::onTapRestarted(const std::string& reason) {
  IO::log("macOS turned the shortcut listener off (" + reason + "); it is back on");
  IO::emit("tapDisabled", {{"reason", reason}});
}

namespace {
// A missing or non-boolean entry counts as not granted, so an empty or malformed snapshot is
// handled like a refusal.
bool accessibilityOf(const Json& snapshot) {
  auto it = snapshot.find("accessibility");
  return it != snapshot.end() && it->is_boolean() && it->get<bool>();
}
bool microphoneGranted(const Json& snapshot) {
  auto it = snapshot.find("microphone");
  return it != snapshot.end() && it->is_string() && it->get<std::string>() == "granted";
}
}  // namespace

void Helper::schedulePermissionCheck() {
  // With shortcuts disabled, a stopped listener does not keep the quick checks going.
  const bool settled = accessibilityOf(lastPermissions) && microphoneGranted(lastPermissions) &&
                       (!settings.hotkeysEnabled || hotkeys.isRunning());
  const double delay = settled ? 10.0 : 1.5;
  // One round is a timer, a snapshot taken in the background and a task posted back to the loop.
  // The next round is scheduled only after the result is applied, so a slow snapshot delays the
  // cycle instead of piling up checks. The weak pointer ends the cycle once the helper's alive_ is
  // gone.
  permissionTimer_ = loop_.after(seconds(delay), [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    auto snapshotAndReport = [this, alive] {
      Json snapshot = permissions_.snapshot();
      loop_.post([this, alive, snapshot = std::move(snapshot)]() mutable {
        if (alive.expired()) return;
        checkPermissions(std::move(snapshot));
        schedulePermissionCheck();
      });
    };
    if (runInBackground) {
      runInBackground(std::move(snapshotAndReport));
    } else {
      permissionWorker_.run(std::move(snapshotAndReport));
    }
  });
}

void Helper::checkPermissions(Json snapshot) {
  if (snapshot != lastPermissions) {
    // Compare before the next line overwrites the old snapshot.
    const bool accessibilityChanged = accessibilityOf(lastPermissions) != accessibilityOf(snapshot);
    lastPermissions = snapshot;
    IO::emit("permissions", snapshot.is_object() ? snapshot : Json::object());
    // A change in either direction restarts the listener at once, ignoring any back-off still
    // running.
    if (accessibilityChanged && settings.hotkeysEnabled) startHotkeys();
  }
  // If the start just above failed, it has moved nextTapAttempt ahead, so this line does not try
  // again straight away.
  if (settings.hotkeysEnabled && !hotkeys.isRunning() && loop_.now() >= nextTapAttempt) startHotkeys();
}

}  // namespace orlin
