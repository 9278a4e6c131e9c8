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
// A "hotkeys" event or "configure" reply saying the shortcut listener does not run.
Notice shortcutsNotice();

}  // namespace orlin::host
