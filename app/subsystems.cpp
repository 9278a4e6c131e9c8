#include "app/subsystems.h"

#include "app/helper.h"

namespace orlin {

void installSubsystems(Helper& helper) {
  (void)helper;
}

}  // namespace orlin
