// The shortcut listener of Wayland desktops with the global shortcuts portal (KDE Plasma, recent
// GNOME, Hyprland): one portal session in which every action of the helper is bound as one
// shortcut, with the action's binding as the preferred trigger. The desktop asks the user to
// approve shortcuts it has not seen (once: it remembers them), and reports the press and release
// of each as Activated and Deactivated, which become the action's press and release. Changed
// bindings are bound again in the same session. The listener runs while the session lives; a
// session the desktop ends leaves it stopped, for the supervision to start anew. It cannot
// withhold keys and never sees the keyboard itself.
//
// The session is always made with the same handle token (`kSessionToken`): KDE Plasma names the
// shortcuts' component after it when it knows no application id, so the keys a user assigned
// there are found again at the next start. KDE Plasma 5.27 takes the shortcuts without keys
// (BindShortcuts answers `shortcuts: []`): the session stays open, so keys assigned later in
// System Settings reach it, but until the desktop reports one assigned (ShortcutsChanged) the
// shortcuts count as unassigned and `onUnassigned` says where to assign them. Such a desktop
// opens its settings at every BindShortcuts: the same shortcuts are never bound twice in a
// session, and there changed keys alone are not bound again either (its keys are its own).
#pragma once

#include "platform/event_tap.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orlin::platform {

namespace portal {
class Client;
}

class PortalShortcutTap final : public ReportedActionsTap {
 public:
  // The session's handle token, which stands for the helper's identity at the desktop.
  static constexpr const char* kSessionToken = "orlin";

  struct Options {
    std::string busAddress;  // "" = the session bus
    // How long start() waits for the portal's session; how long the user may take to approve.
    std::chrono::milliseconds sessionTimeout{2000};
    std::chrono::seconds approvalTimeout{300};
  };

  PortalShortcutTap() : PortalShortcutTap(Options{}) {}
  explicit PortalShortcutTap(Options options);
  ~PortalShortcutTap() override;
  PortalShortcutTap(const PortalShortcutTap&) = delete;
  PortalShortcutTap& operator=(const PortalShortcutTap&) = delete;

  // Whether the desktop's portal offers global shortcuts; waits up to `timeout`.
  bool offered(std::chrono::milliseconds timeout);

  // Opens the session (waiting at most `sessionTimeout`) and binds the shortcuts known by then.
  // False when the portal does not answer, or the user refused the shortcuts before.
  bool start(Callbacks callbacks, bool listenOnly) override;
  void stop() override;
  bool isRunning() const override;
  // Whether the running session's shortcuts are without keys: the desktop answered none to
  // BindShortcuts and has reported none assigned since.
  bool withoutKeys() const;
  // Where the user assigns the keys when the desktop bound none.
  static std::string assignmentPlace();
  // Binds the new shortcuts in the running session.
  void setActionShortcuts(const std::vector<ActionShortcut>& shortcuts) override;

  // The portal's text for a shortcut's keys ("CTRL+ALT+space"); "" when the portal has no words
  // for them (modifiers alone, Fn, a mouse button), so the user picks the keys.
  static std::string preferredTrigger(const ActionShortcut& shortcut);
  // What the desktop shows the user for an action.
  static std::string description(const std::string& action);

 private:
  enum class State { stopped, running, ended, refused };
  struct Subscriptions;
  void bind();  // with mutex_ held
  // Whether the shortcuts differ from the bound ones in a way the desktop takes (with mutex_ held).
  bool needsBinding() const;
  void onBound(uint64_t generation, uint32_t code, bool answered, size_t shortcuts);
  void onChanged(const std::string& session, bool anyAssigned, const std::string& description);
  void end(uint64_t generation, const std::string& why, State state);
  void onSignal(const std::string& session, const std::string& id, bool down);

  Options options_;
  mutable std::mutex mutex_;
  State state_ = State::stopped;
  uint64_t generation_ = 0;  // one per session; answers of older sessions are dropped
  std::string session_;
  Callbacks callbacks_;
  std::vector<ActionShortcut> shortcuts_;
  bool binding_ = false;  // a BindShortcuts awaits its answer
  bool rebind_ = false;   // the shortcuts changed meanwhile
  bool withoutKeys_ = false;
  // The desktop keeps the keys in its own settings and bound none of the preferred ones (KDE
  // Plasma): binding again only registers new actions, and opens the desktop's settings each
  // time, so only new actions are bound again.
  bool keysInDesktop_ = false;
  std::vector<ActionShortcut> bound_;  // what the last BindShortcuts sent
  std::unique_ptr<Subscriptions> subscriptions_;
  // Last: goes first, so no callback of the client runs while the rest goes.
  std::unique_ptr<portal::Client> client_;
};

}  // namespace orlin::platform
