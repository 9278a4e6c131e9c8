/*
 * A begin() that finds output muted leaves weMuted_ unchanged, so end() still undoes an earlier
 * mute.
 */
#include "audio/output_ducker.h"

#include "audio/devices.h"

namespace orlin {

void OutputDucker::begin() {
  if (Devices::isMuted()) return;
  weMuted_ = Devices::setMute(true);
}

void OutputDucker::end() {
  if (weMuted_) Devices::setMute(false);
  weMuted_ = false;
}

}  // namespace orlin
