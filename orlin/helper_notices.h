// What to tell the user about the helper's error and permission events: a title saying what
// went wrong and a body saying what to do. Absent when there is nothing to say.
#pragma once

#include "orlin/helper_channel.h"

#include <optional>
#include <string>

namespace orlin::host {

struct Notice {
  std::string title;
  std::string body;
};

// An "error" event (the microphone could not be started).
Notice micErrorNotice(const Json& event);
// A permission snapshot ("ready"'s permissions, or a "permissions" event): the first problem.
std::optional<Notice> permissionNotice(const Json& permissions);
// A "hotkeys" event or "configure" reply saying the shortcut listener does not run, on an X11
// or a Wayland session.
Notice shortcutsNotice(bool wayland);
// A dictation that gave no text: the microphone's mute switch was on, it heard hardly anything
// (`peakLevel` the loudest level, 0 to 1), or it heard sound but no words.
Notice nothingHeardNotice(const std::string& device, bool muted, double peakLevel);
// The helper ended on its own (`status` as HelperLink reports it) and is being started again.
Notice helperRestartedNotice(int status);
// A dictation with no window or text field to land in: the text was left on the clipboard.
Notice noTargetNotice();
// The desktop has no status area for the icon: what to install, for the desktop
// `currentDesktop` ($XDG_CURRENT_DESKTOP, may be empty).
Notice noStatusAreaNotice(const std::string& currentDesktop);
// How the helper ended, in words: "it exited with status 3", "it was killed (signal 9)".
std::string helperEndDescription(int status);

}  // namespace orlin::host
