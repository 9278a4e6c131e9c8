// Small queries on the AT-SPI tree shared by the accessibility and window list backends: the
// connection to the accessibility bus, children, states, roles and names, each answering a
// neutral value on any failure. Main thread only (libatspi is not thread-safe).
#pragma once

#include <atspi/atspi.h>

#include <string>

namespace orlin::platform::atspi {

// Connects to the accessibility bus once (when a session bus is known) with a bounded messaging
// time-out, and takes in the cache updates queued since the last call. False when unavailable.
bool ready();

// Takes ownership of a string from libatspi.
std::string take(gchar* s);
bool hasState(AtspiAccessible* a, AtspiStateType state);
AtspiRole roleOf(AtspiAccessible* a);
// With a reference, or nullptr.
AtspiAccessible* child(AtspiAccessible* a, int index);
int childCount(AtspiAccessible* a);
std::string nameOf(AtspiAccessible* a);
int processId(AtspiAccessible* application);
// Whether the role is that of a top-level window (frame, dialog, ...).
bool isWindowRole(AtspiRole role);

// The application's active window (with a reference), or nullptr.
AtspiAccessible* activeWindow(AtspiAccessible* application);
// The desktop's active window and its application (both with a reference); false when none.
bool activeFrame(AtspiAccessible** application, AtspiAccessible** window);

}  // namespace orlin::platform::atspi
