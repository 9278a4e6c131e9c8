// Every X connection the helper opens goes through here. Xlib's error handlers are process-wide
// and its defaults end the process (a protocol error, or the server going away); here one pair
// of handlers is installed once, for the whole process, and each error is booked to the state of
// the connection it happened on. A lost server marks its connection dead instead of exiting: the
// calls on it then return at once, and its owner closes it when it notices.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>

namespace orlin::platform::x11 {

// Opens a connection to `name` (by default $DISPLAY); nullptr when no display is named or none
// answers. Its protocol errors and its loss are recorded, never fatal.
Display* openConnection(const std::optional<std::string>& name = std::nullopt);
// Closes a connection opened by openConnection (also a dead one).
void closeConnection(Display* display);

// The code of the last protocol error on `display` since the previous call, and how many errors
// there were (0 when none); both are reset by the call.
struct Errors {
  int lastCode = 0;
  int count = 0;
};
Errors takeErrors(Display* display);
// The error code of the last error on `display` since the previous take (0 when none).
inline int takeLastError(Display* display) { return takeErrors(display).lastCode; }

// Whether the server of `display` went away (the connection is unusable from then on).
bool isLost(Display* display);

}  // namespace orlin::platform::x11
