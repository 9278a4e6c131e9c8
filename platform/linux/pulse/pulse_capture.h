// Capture on PulseAudio: each record stream has its own connection and capture thread.
#pragma once

#include "platform/audio_engine.h"

namespace orlin::platform {

class PulseAudioEngine final : public AudioEngine {
 public:
  Result<AudioFormat> inputFormat(const std::string& deviceUid) override;
  Result<std::unique_ptr<CaptureStream>> startCapture(CaptureRequest request) override;
};

}  // namespace orlin::platform
