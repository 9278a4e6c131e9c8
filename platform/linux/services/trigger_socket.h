// The trigger socket: how `orlin-helper trigger ACTION press|release` (run by a compositor's key
// binding or a desktop's custom shortcut) reaches the running helper. A Unix socket in the user's
// runtime directory, owner-only, one request line per connection and one reply line:
//
//   press ACTION\n      ->  ok\n | unknown action\n | bad request\n
//   release ACTION\n
//
// ACTION is an action's raw name ("pushToTalk", "handsFree", "command", …) or a custom shortcut's
// name, and runs to the end of the line.
#pragma once

#include <optional>
#include <string>

namespace orlin::platform {

// The longest request line the helper reads, line feed included.
inline constexpr size_t kTriggerRequestLimit = 512;

// "$XDG_RUNTIME_DIR/orlin-helper-trigger.sock"; absent when XDG_RUNTIME_DIR is unset or relative.
std::optional<std::string> triggerSocketPath();

// The request line for `action`; absent when the name cannot travel in one line (empty, too
// long, or holding a control character).
std::optional<std::string> triggerRequest(const std::string& action, bool press);

// Sends one trigger to the helper listening at `path` and waits up to `seconds` for its reply
// line (without the line feed). Absent, with `error` set, when no helper answers.
std::optional<std::string> sendTrigger(const std::string& path, const std::string& request, double seconds,
                                       std::string& error);

}  // namespace orlin::platform
