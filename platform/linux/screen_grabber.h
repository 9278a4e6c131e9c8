// A picture of the screen where single windows cannot be captured (Wayland compositors): the
// whole output, or the part of it a window covers.
#pragma once

#include "platform/error.h"
#include "platform/text_recognition.h"

#include <optional>

namespace orlin::platform {

struct ScreenRegion {
  double x = 0, y = 0, width = 0, height = 0;  // global screen coordinates, top-left origin
};

class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;
  // Whether a picture can be taken at all (the compositor or a portal offers a path).
  virtual bool available() = 0;
  // A picture of `region`, or of the whole output when none is given. Any thread; bounded in
  // time.
  virtual Result<Picture> grab(std::optional<ScreenRegion> region) = 0;
};

}  // namespace orlin::platform
