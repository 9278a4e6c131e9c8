#include "app/subsystems.h"

#include "app/helper.h"
#include "desktop/desktop.h"

namespace orlin {

void installSubsystems(Helper& helper) {
  (void)helper;
  installDesktop(helper);
}

}  // namespace orlin
