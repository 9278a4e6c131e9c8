// Plugs the desktop subsystem into the helper: made from the helper's platform services, its
// commands registered, and the controller's context and selection hooks filled.
#pragma once

#include "desktop/desktop.h"

namespace orlin {

class Helper;
Desktop& installDesktop(Helper& helper);

}  // namespace orlin
