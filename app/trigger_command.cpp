/*
 * Turns the command words into one request, sends it over the helper's socket and maps the answer
 * to an exit status. The words are checked before the socket path is looked up, so a malformed
 * command gets status 2 even when no helper is running.
 */
#include "app/trigger_command.h"

#include "platform/linux/services/trigger_socket.h"

#include <iostream>
#include <string>

namespace orlin {

namespace {
// How long the helper may take to answer.
constexpr double kAnswerSeconds = 2.0;

int failure(int status, const std::string& message) {
  std::cerr << "orlin-helper trigger: " << message << std::endl;
  return status;
}
}  // namespace

int runTriggerCommand(int count, char** args) {
  const std::string direction = count == 2 ? args[1] : "";
  if (direction != "press" && direction != "release")
    return failure(2, "usage: orlin-helper trigger ACTION press|release");
  // Reading args[0] relies on the check above: any count other than 2 leaves direction empty and
  // has already returned.
  const std::string action = args[0];
  auto request = platform::triggerRequest(action, direction == "press");
  if (!request) return failure(2, "an action's name is one line of printable text, at most a few hundred bytes");
  auto path = platform::triggerSocketPath();
  if (!path) return failure(1, "XDG_RUNTIME_DIR is not set, so the helper's socket cannot be found");
  std::string error;
  auto answer = platform::sendTrigger(*path, *request, kAnswerSeconds, error);
  if (!answer) return failure(1, error);
  // Only the exact answer "ok" is success; an unfamiliar answer is quoted back with status 1.
  if (*answer == "ok") return 0;
  if (*answer == "unknown action")
    return failure(2, "unknown action \"" + action + "\": the helper has no shortcut of that name");
  return failure(1, "the helper answered \"" + *answer + "\"");
}

}  // namespace orlin
