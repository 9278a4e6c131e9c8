// Sound cues through libcanberra, which plays a file by path on the desktop's sound server.
#pragma once

#include "platform/sound_player.h"

#include <canberra.h>

#include <mutex>

namespace orlin::platform {

class CanberraSoundPlayer final : public SoundPlayer {
 public:
  CanberraSoundPlayer();
  ~CanberraSoundPlayer() override;
  std::unique_ptr<Sound> load(const std::string& path) override;

 private:
  ca_context* context();
  std::mutex mutex_;
  ca_context* context_ = nullptr;
  uint32_t nextId_ = 1;
};

}  // namespace orlin::platform
