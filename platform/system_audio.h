// The system's audio output as a capture source (the call audio of a meeting), and the
// processes that are recording audio input now.
#pragma once

#include "platform/audio_engine.h"
#include "platform/error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlin::platform {

// A process that records audio input: its pid (0 when unknown) and its identifier (an app
// id, else its binary name; "" when it has none).
struct AudioProcessUser {
  int pid = 0;
  std::string bundleId;
};

// One capture of the system output. Errors have the domain "orlin.meeting".
class SystemAudioTap {
 public:
  virtual ~SystemAudioTap() = default;
  // Starts delivering buffers of the system output, in order, on the tap's own serial thread,
  // in a format fixed before the first buffer. A buffer is valid only during the call. On
  // failure nothing is left running. `onFailure` is called at most once, on the tap's thread,
  // when the capture ends on its own after it started (the audio server went away).
  virtual std::optional<PlatformError> start(std::function<void(const AudioBuffer&)> onBuffer,
                                             std::function<void(const PlatformError&)> onFailure) = 0;
  // Ends the delivery; when it returns no callback runs or will run. Safe at any time, twice.
  virtual void stop() = 0;
};

class SystemAudio {
 public:
  virtual ~SystemAudio() = default;
  // Whether the system output can be captured on this system at all.
  virtual bool tapSupported() const = 0;
  virtual std::unique_ptr<SystemAudioTap> makeTap() = 0;
  // Every client that is recording audio input now (the helper's own included); none when the
  // audio server could not be asked.
  virtual std::optional<std::vector<AudioProcessUser>> recordingClients() = 0;
  // Whether any input device is running for anyone; true when that cannot be told.
  virtual bool anyInputRunning() = 0;
};

}  // namespace orlin::platform
