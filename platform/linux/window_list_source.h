// Where a desktop without a shared window list learns about top-level windows (the compositor's
// foreign-toplevel list, or the accessibility tree). The window system on top of it answers the
// front application, the running applications and the window list from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orlin::platform {

struct ListedWindow {
  uint64_t id = 0;          // stable while the window lives, never 0
  int pid = 0;              // 0 when the source cannot tell
  std::string appId;        // the Wayland app id or the accessibility application's name
  std::string title;
  bool active = false;      // has the keyboard focus
  // Global screen coordinates, top-left origin. The size is 0 when the source cannot tell it;
  // x and y are the window's place only when `placeKnown` (toolkits on Wayland know their size
  // but not their place: AT-SPI answers (0, 0) for every window there).
  double x = 0, y = 0, width = 0, height = 0;
  bool placeKnown = false;
};

class WindowListSource {
 public:
  virtual ~WindowListSource() = default;
  // The top-level windows, front to back as far as the source knows (the active one first).
  // Main thread; bounded in time.
  virtual std::vector<ListedWindow> list() = 0;
};

}  // namespace orlin::platform
