// The desktop's applications and windows: the frontmost application, the window list from front
// to back, and pictures of single windows.
#pragma once

#include "platform/error.h"
#include "platform/text_recognition.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlin::platform {

struct RunningApplication {
  int pid = 0;
  std::string bundleId;  // the desktop application id when known, else the window class
  std::string name;      // the name shown to the user; may be empty
};

struct FrontApplication : RunningApplication {
  std::string windowTitle;  // the title of its active window, "" when it has none
};

// Layers: normal windows (dialogs included) are 0; docks, panels and other windows kept above
// them have higher layers.
struct WindowInfo {
  uint64_t id = 0;
  int pid = 0;
  int layer = 0;
  double x = 0, y = 0, width = 0, height = 0;  // global screen coordinates, top-left origin
  // False when the desktop does not tell where the window is (x and y mean nothing then; a
  // width or height of 0 is a size it does not tell either).
  bool placeKnown = true;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual std::optional<FrontApplication> frontmostApplication() = 0;
  // The applications that show top-level windows, one entry per process.
  virtual std::vector<RunningApplication> runningApplications() = 0;
  // On-screen windows without desktop elements, front to back.
  virtual std::vector<WindowInfo> windows() = 0;
  // Whether pictures of windows may be taken.
  virtual bool screenCaptureAllowed() = 0;
  // A picture of the whole window (covered parts included) scaled to width x height pixels.
  // Any thread.
  virtual Result<Picture> capture(uint64_t windowId, int width, int height) = 0;
};

}  // namespace orlin::platform
