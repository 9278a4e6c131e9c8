// Synthetic keystrokes for the focused application, invisible to the helper's own shortcut
// listener.
#pragma once

#include <cstdint>
#include <functional>

namespace orlin::platform {

// Modifier flags of a posted keystroke (the values the host protocol and the bindings use).
namespace KeyFlags {
inline constexpr uint64_t shift = 0x20000;
inline constexpr uint64_t control = 0x40000;
inline constexpr uint64_t option = 0x80000;
inline constexpr uint64_t command = 0x100000;
}  // namespace KeyFlags

class KeyPoster {
 public:
  virtual ~KeyPoster() = default;
  // Posts one key down and one key up of the virtual key code `key`, with exactly the modifiers
  // in `flags` held and no pause between them. Silent when the key cannot be posted.
  virtual void post(uint16_t key, uint64_t flags) = 0;
  // Posts as `post` does and tells `done`, once, whether the keystroke went out: false when it
  // was dropped (the user refused the desktop's consent, or it waited too long for it). `done`
  // may run on any thread, before or after this returns. By default: posted.
  virtual void postThen(uint16_t key, uint64_t flags, std::function<void(bool posted)> done) {
    post(key, flags);
    if (done) done(true);
  }
};

}  // namespace orlin::platform
