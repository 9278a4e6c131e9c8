// Why a microphone recording could not start, as the host is told.
#pragma once

namespace orlin {

enum class MicFailure { noDevice, busy, unknown };

inline const char* rawString(MicFailure failure) {
  switch (failure) {
    case MicFailure::noDevice: return "no-device";
    case MicFailure::busy: return "busy";
    case MicFailure::unknown: return "unknown";
  }
  return "unknown";
}

}  // namespace orlin
