// Where no shortcut portal serves (a Wayland desktop without one), the desktop's own key bindings
// start Orlin's actions by running `orlin-helper trigger ACTION press|release`. This is what to
// tell the user to add, for the desktop the app runs in, with the helper's real path.
#pragma once

#include "orlin/helper_notices.h"

#include <string>
#include <vector>

namespace orlin::host {

enum class BindingDesktop { sway, gnome, other };

// sway when XDG_CURRENT_DESKTOP names it or SWAYSOCK is set; GNOME when XDG_CURRENT_DESKTOP
// names it (either may be null).
BindingDesktop bindingDesktop(const char* currentDesktop, const char* swaySocket);

struct TriggeredShortcut {
  std::string action;              // the helper's action name: "pushToTalk"
  std::string label;               // for people: "push-to-talk"
  std::vector<std::string> names;  // the configured shortcut in the helper's names: {"ctrl", "opt"}
};

// sway's lines for one action: `bindsym --no-repeat KEYS exec HELPER trigger ACTION press` and
// `bindsym --release KEYS exec HELPER trigger ACTION release`. A shortcut of modifiers alone gets
// a pair for each of its modifiers pressed last (sway binds a key with modifiers held); one sway
// cannot bind (fn, a mouse button) gets a comment saying so.
std::vector<std::string> swayBindings(const std::string& helper, const TriggeredShortcut& shortcut);

// The notice saying what to add: its body's lines after the first are the lines themselves.
Notice triggerBindingsNotice(BindingDesktop desktop, const std::string& helper,
                             const std::vector<TriggeredShortcut>& shortcuts);

// The program's absolute path with links resolved; a bare name is looked up in PATH as it is
// when started. The name itself when neither finds it.
std::string resolvedProgramPath(const std::string& program);

}  // namespace orlin::host
