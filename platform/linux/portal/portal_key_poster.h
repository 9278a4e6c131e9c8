// Synthetic keystrokes through the desktop portal's RemoteDesktop interface, for Wayland
// desktops without the virtual keyboard protocol (GNOME, KDE Plasma). One keyboard session is
// kept while the helper runs; the desktop asks the user's consent when it starts, and the
// restore token it gives back is kept owner-only (see RestoreTokenFile) so the next start asks
// nothing. Keys are sent as evdev key codes, modifiers pressed around the key, one event at a
// time (the portal may reorder calls in flight); the Command flag posts Control. `post` never waits: keys go out on the portal client's thread, and keys that
// waited for the session longer than `kStaleAfter` (a consent dialog) are dropped rather than
// typed late into whatever then has the focus.
//
// mutter (GNOME 43) drops the first key event of a new remote-desktop session's keyboard: once
// the session starts, a lone Shift press and release goes first, and the waiting keys follow
// only when the desktop has answered the release.
#pragma once

#include "platform/keys.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orlin::platform {

namespace portal {
class Client;
}

class PortalKeyPoster final : public KeyPoster {
 public:
  static constexpr std::chrono::milliseconds kStaleAfter{1500};

  enum class State { idle, starting, ready, denied, failed };
  struct Options {
    std::string busAddress;  // "" = the session bus
    std::string tokenPath;   // "" = the helper's state directory
    std::chrono::seconds consentTimeout{120};
  };

  PortalKeyPoster() : PortalKeyPoster(Options{}) {}
  explicit PortalKeyPoster(Options options);
  ~PortalKeyPoster() override;

  void post(uint16_t key, uint64_t flags) override;
  void postThen(uint16_t key, uint64_t flags, std::function<void(bool posted)> done) override;
  // Starts the session now (the consent question comes at start rather than at the first key).
  void prepare();
  State state() const;
  // Whether the desktop's portal offers a keyboard; waits up to `timeout` (not on the main
  // thread's hot paths).
  bool offered(std::chrono::milliseconds timeout);

  // The evdev key code of a virtual key code, when the key is known.
  static std::optional<int> evdevCode(uint16_t key);

 private:
  struct Keystroke {
    uint16_t key;
    uint64_t flags;
    std::chrono::steady_clock::time_point at;
    std::function<void(bool posted)> done;
  };
  void startSession();           // with mutex_ held
  void onSession(std::string session);
  void onStarted(std::string session, uint32_t code, std::string token, uint32_t devices, bool restored);
  void onDeviceReady(const std::string& session);
  void fail(const std::string& why, State state);
  void flush();                  // with mutex_ held
  void send(const Keystroke& k); // with mutex_ held
  // One key event into the session (with mutex_ held); `answered` runs when the desktop took it.
  void notifyKey(int evdev, uint32_t pressed, std::function<void()> answered = {});
  void sendNextKey();  // with mutex_ held

  Options options_;
  mutable std::mutex mutex_;
  State state_ = State::idle;
  std::string session_;
  std::deque<Keystroke> waiting_;
  struct KeyEvent {
    std::string session;
    int evdev;
    uint32_t pressed;  // 1 pressed, 0 released
    std::function<void()> answered;
  };
  std::deque<KeyEvent> outgoing_;  // after the one in flight, in order
  bool keyInFlight_ = false;
  bool deniedLogged_ = false;
  struct Subscriptions;
  std::unique_ptr<Subscriptions> subscriptions_;
  // Last: goes first, so no callback of the client runs while the rest goes.
  std::unique_ptr<portal::Client> client_;
};

}  // namespace orlin::platform
