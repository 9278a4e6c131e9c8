// Audio files read through libsndfile (WAV, FLAC, Ogg, MP3, ...), in their own format.
#pragma once

#include "platform/audio_engine.h"

namespace orlin::platform {

class SndfileAudioFiles final : public AudioFiles {
 public:
  Result<std::unique_ptr<AudioFileReader>> open(const std::string& path) override;
};

}  // namespace orlin::platform
