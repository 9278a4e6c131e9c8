// The system audio on PulseAudio: the tap records the monitor of the default output (sink) on
// its own connection and thread; the recording clients are the server's source-outputs.
#pragma once

#include "platform/system_audio.h"

namespace orlin::platform {

class PulseSystemAudio final : public SystemAudio {
 public:
  bool tapSupported() const override { return true; }
  std::unique_ptr<SystemAudioTap> makeTap() override;
  std::optional<std::vector<AudioProcessUser>> recordingClients() override;
  bool anyInputRunning() override;
};

}  // namespace orlin::platform
