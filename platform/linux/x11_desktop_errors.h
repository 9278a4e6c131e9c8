// X protocol errors on the desktop services' own connections are expected (windows vanish while
// they are read) and must not end the process. Errors on other connections go to the handler
// that was installed before.
#pragma once

#include <X11/Xlib.h>

namespace orlin::platform::x11 {

// Opens a connection to $DISPLAY whose protocol errors are ignored; nullptr when none answers.
Display* openQuietDisplay();
// Closes a connection opened by openQuietDisplay.
void closeQuietDisplay(Display* display);
// The error code of the last error on `display` since the previous call (0 when none).
int takeLastError(Display* display);

}  // namespace orlin::platform::x11
