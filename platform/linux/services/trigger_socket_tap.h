// The shortcut listener of desktops that run a command for a key binding (sway and other
// wlroots compositors, GNOME's custom shortcuts): it listens on the trigger socket and reports
// each accepted "press"/"release" as an action of the helper. Only connections of this process's
// own user are accepted. It cannot withhold keys and never sees the keyboard itself.
#pragma once

#include "platform/event_tap.h"

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace orlin::platform {

class TriggerSocketTap final : public ReportedActionsTap {
 public:
  // `path` is the socket's path (triggerSocketPath()); without one, start() fails.
  explicit TriggerSocketTap(std::optional<std::string> path);
  ~TriggerSocketTap() override;
  TriggerSocketTap(const TriggerSocketTap&) = delete;
  TriggerSocketTap& operator=(const TriggerSocketTap&) = delete;

  // Makes the socket (replacing one left by a helper that is gone) and listens on a thread.
  // False when the runtime directory is unsafe, another helper listens there, or the path is
  // taken by something that is not a socket.
  bool start(Callbacks callbacks, bool listenOnly) override;
  // Stops listening and removes the socket.
  void stop() override;
  // False once the socket was removed or replaced under the listener.
  bool isRunning() const override;
  // The action names a trigger may name.
  void setActionShortcuts(const std::vector<ActionShortcut>& shortcuts) override;

 private:
  struct Listener;
  bool knows(const std::string& action) const;
  void fail(const std::string& reason);

  std::optional<std::string> path_;
  std::unique_ptr<Listener> listener_;
  mutable std::mutex namesLock_;
  std::set<std::string> names_;
  std::string lastFailure_;
};

}  // namespace orlin::platform
