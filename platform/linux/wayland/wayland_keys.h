// Synthetic keystrokes over the compositor's virtual keyboard protocol. One virtual keyboard,
// with a US keymap made by xkbcommon, is kept for as long as the helper runs (made again after
// the compositor restarted). Virtual key codes go out as their evdev codes; the modifiers go with
// the modifiers request, Command as Control.
#pragma once

#include "platform/keys.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orlin::platform {

namespace wayland {
class Connection;
}

class WaylandKeyPoster final : public KeyPoster {
 public:
  using ConnectionSource = std::function<std::shared_ptr<wayland::Connection>()>;
  // Without a source, the process's shared connection.
  explicit WaylandKeyPoster(ConnectionSource connection = {});
  ~WaylandKeyPoster() override;
  // Any thread; returns once the keystroke is handed to the connection.
  void post(uint16_t key, uint64_t flags) override;
  // Makes the keyboard now, so applications have seen it before its first keystroke (a
  // keyboard that appears with its first key loses that key in some of them). Any thread.
  void prepare();
  // Whether the compositor offers the virtual keyboard (a keymap could be made, too).
  bool available();

  // The evdev code of a virtual key code, when the key is known.
  static std::optional<uint32_t> evdevCode(uint16_t key);

 private:
  ConnectionSource connection_;
  std::string keymap_;  // the keymap in text form, "" when xkbcommon could not make one
  uint32_t controlMask_ = 0, shiftMask_ = 0, altMask_ = 0;
};

}  // namespace orlin::platform
