/*
 * Sends keystrokes through a Wayland virtual keyboard. The constructor compiles a US keymap and
 * keeps its text and modifier masks; post turns a key and its flags into an evdev code and a mask,
 * then hands a closure to the connection. That closure creates the keyboard on first use, in a
 * slot kept with the connection, and sends the key or schedules it for when the keyboard has
 * settled. Calling prepare beforehand lets the settling time pass before the first key.
 */
#include "platform/linux/wayland/wayland_keys.h"

#include "platform/linux/wayland/wayland_connection.h"
#include "platform/linux/x11/x11_event_tap_keycodes.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <sys/mman.h>
#include <unistd.h>

namespace orlin::platform {

namespace {

constexpr unsigned kEvdevOffset = 8;  // xkb key codes are evdev codes + 8
// Applications hear of a new keyboard (and bind it) only after it appears; keys sent earlier
// are lost on them. A new keyboard's first keys wait this long.
constexpr std::chrono::milliseconds kNewKeyboardSettle{300};

// The helper's keyboard on one connection.
struct KeyboardSlot : wayland::Connection::Slot {
  zwp_virtual_keyboard_v1* keyboard = nullptr;
  wayland::Connection::Clock::time_point usableFrom;
  int waiting = 0;  // keystrokes held back until usableFrom
  ~KeyboardSlot() override {
    if (keyboard) zwp_virtual_keyboard_v1_destroy(keyboard);
  }
};

// The keymap in a file the compositor can map; -1 on failure.
int keymapFile(const std::string& keymap) {
  const int fd = memfd_create("orlin-keymap", MFD_CLOEXEC);
  if (fd < 0) return -1;
  size_t written = 0;
  while (written < keymap.size() + 1) {  // the terminating NUL belongs to the keymap
    // write may take fewer bytes than offered, so the loop goes on from what was taken. The caller
    // owns the descriptor that comes back.
    const ssize_t n = write(fd, keymap.c_str() + written, keymap.size() + 1 - written);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    written += static_cast<size_t>(n);
  }
  return fd;
}

// The helper's keyboard on this connection, made with its keymap on first use.
zwp_virtual_keyboard_v1* ensureKeyboard(wayland::Connection& c, wayland::Globals& g, const std::string& keymap) {
  if (!g.keyboardManager || !g.seat) return nullptr;
  auto& slot = c.slot<KeyboardSlot>();
  if (slot.keyboard) return slot.keyboard;
  const int fd = keymapFile(keymap);
  if (fd < 0) return nullptr;
  slot.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g.keyboardManager, g.seat);
  zwp_virtual_keyboard_v1_keymap(slot.keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(keymap.size() + 1));
  // libwayland duplicates the descriptor when it queues the request, so this copy can be closed
  // before anything is flushed.
  close(fd);
  slot.usableFrom = wayland::Connection::Clock::now() + kNewKeyboardSettle;
  return slot.keyboard;
}

uint32_t milliseconds() {
  using namespace std::chrono;
  // Cut to 32 bits, the count wraps after about 49.7 days; only differences between timestamps
  // mean anything.
  return static_cast<uint32_t>(duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

WaylandKeyPoster::WaylandKeyPoster(ConnectionSource connection) : connection_(std::move(connection)) {
  if (!connection_) connection_ = [] { return wayland::SharedConnection::instance().get(); };
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!context) return;
  const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  if (xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
    if (char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1)) {
      keymap_ = text;
      free(text);
    }
    // Turns a modifier's index into its bit: index 2 gives 4. A name the keymap lacks gives 0, and
    // that modifier is then left out of the key.
    auto mask = [keymap](const char* name) {
      const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
      return index == XKB_MOD_INVALID ? 0u : 1u << index;
    };
    controlMask_ = mask(XKB_MOD_NAME_CTRL);
    shiftMask_ = mask(XKB_MOD_NAME_SHIFT);
    altMask_ = mask(XKB_MOD_NAME_ALT);
    xkb_keymap_unref(keymap);
  }
  xkb_context_unref(context);
}

WaylandKeyPoster::~WaylandKeyPoster() = default;

std::optional<uint32_t> WaylandKeyPoster::evdevCode(uint16_t key) {
  const auto codes = x11::xKeycodes(key);
  // Only the first code is used. One below 8 would wrap around in the unsigned subtraction; 38
  // becomes 30.
  if (codes.empty() || codes.front() < kEvdevOffset) return std::nullopt;
  return codes.front() - kEvdevOffset;
}

void WaylandKeyPoster::prepare() {
  auto connection = connection_();
  if (!connection || keymap_.empty()) return;
  // The closure holds a plain pointer, so it must not run after the connection is gone; the keymap
  // is copied so that it does not depend on this object.
  wayland::Connection* c = connection.get();
  connection->post([c, keymap = keymap_](wayland::Globals& g) { ensureKeyboard(*c, g, keymap); });
}

bool WaylandKeyPoster::available() {
  auto connection = connection_();
  return connection && connection->offers().virtualKeyboard && !keymap_.empty();
}

void WaylandKeyPoster::post(uint16_t key, uint64_t flags) {
  const auto code = evdevCode(key);
  if (!code || keymap_.empty()) return;
  auto connection = connection_();
  if (!connection || !connection->offers().virtualKeyboard) return;
  uint32_t mods = 0;
  if (flags & (KeyFlags::command | KeyFlags::control)) mods |= controlMask_;
  if (flags & KeyFlags::shift) mods |= shiftMask_;
  if (flags & KeyFlags::option) mods |= altMask_;
  wayland::Connection* c = connection.get();
  connection->post([c, keymap = keymap_, code = *code, mods](wayland::Globals& g) {
    if (!ensureKeyboard(*c, g, keymap)) return;
    auto press = [c, code, mods](wayland::Globals&) {
      auto& slot = c->slot<KeyboardSlot>();
      if (!slot.keyboard) return;
      const uint32_t time = milliseconds();
      // The modifiers go out before the key, which takes its meaning from them, and are cleared
      // afterwards so that none stays held.
      zwp_virtual_keyboard_v1_modifiers(slot.keyboard, mods, 0, 0, 0);
      zwp_virtual_keyboard_v1_key(slot.keyboard, time, code, WL_KEYBOARD_KEY_STATE_PRESSED);
      zwp_virtual_keyboard_v1_key(slot.keyboard, time, code, WL_KEYBOARD_KEY_STATE_RELEASED);
      zwp_virtual_keyboard_v1_modifiers(slot.keyboard, 0, 0, 0, 0);
    };
    // Keys wait behind the earlier ones while the keyboard settles.
    auto& slot = c->slot<KeyboardSlot>();
    // The count matters even after usableFrom: a key posted at 301 ms, while one held back until
    // 300 ms has yet to run, would otherwise overtake it. Held keys share one deadline, so their
    // order rests on runAt keeping the order of equal times.
    if (wayland::Connection::Clock::now() < slot.usableFrom || slot.waiting > 0) {
      ++slot.waiting;
      c->runAt(slot.usableFrom, [c, press](wayland::Globals& globals) {
        --c->slot<KeyboardSlot>().waiting;
        press(globals);
      });
    } else {
      press(g);
    }
  });
}

}  // namespace orlin::platform
