// Recording ids: random UUIDs (version 4) in canonical 36-character lower-case form.
#pragma once

#include <string>

namespace orlin {

std::string newRecordingId();

}  // namespace orlin
