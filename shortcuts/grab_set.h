// The key and button combinations the tap callback withholds under a rules snapshot, as one set,
// so that a desktop that withholds by grabbing combinations in advance withholds the same events.
// Auto-repeats of a matched combination that is otherwise passed on cannot be told apart in
// advance; they are passed on.
#pragma once

#include "platform/event_tap.h"
#include "shortcuts/tap_rules.h"

namespace orlin {

platform::GrabSet deriveGrabs(const TapRules& rules);

}  // namespace orlin
