// Short sounds played from files, by path, through the system's sound output.
#pragma once

#include <memory>
#include <string>

namespace orlin::platform {

class Sound {
 public:
  virtual ~Sound() = default;
  // Stops the sound if it is playing, then plays it from the start at `volume` (0 to 1).
  virtual void playFromStart(float volume) = 0;
  virtual void stop() = 0;
};

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Checks that the file can be played and keeps a reference to it (it is read when played).
  // Null when the file is missing, unreadable or of a format the player cannot play.
  virtual std::unique_ptr<Sound> load(const std::string& path) = 0;
};

}  // namespace orlin::platform
