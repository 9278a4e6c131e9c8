// The shortcut listener of an X11 desktop. A thread named "orlin-hotkeys" with its own X
// connection receives the raw key and button events of every device (XInput2) and the
// modifier state (XKB), and withholds combinations with passive grabs on the root window.
// Events from the helper's own injection device are reported as synthetic.
#pragma once

#include "platform/event_tap.h"

#include <memory>
#include <optional>
#include <string>

namespace orlin::platform {

class X11EventTap final : public EventTap {
 public:
  // `display` names the X display; by default $DISPLAY.
  explicit X11EventTap(std::optional<std::string> display = std::nullopt);
  ~X11EventTap() override;

  bool start(Callbacks callbacks, bool listenOnly) override;
  void stop() override;
  bool isRunning() const override;
  void setGrabs(const GrabSet& grabs) override;
  std::optional<int> frontmostPid() override;

  // Waits until the listener has applied the last grab set given to setGrabs (tests).
  bool waitForGrabs(double seconds);

 private:
  struct Listener;
  std::optional<std::string> displayName_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace orlin::platform
