// The window list from the accessibility tree, for Wayland desktops that share none with other
// clients (GNOME, KDE Plasma): every application's top-level frames that show, the application's
// name and process id, which frame is active, and the frame's extents where the toolkit tells
// them (on Wayland a toolkit knows its size but often not its place on the screen). One listing
// stops after `kBudget`, each call to an application being bounded by the messaging time-out.
// Main thread only.
#pragma once

#include "platform/linux/window_list_source.h"

#include <chrono>

namespace orlin::platform {

class AtspiWindowList final : public WindowListSource {
 public:
  static constexpr std::chrono::milliseconds kBudget{1500};

  std::vector<ListedWindow> list() override;
};

}  // namespace orlin::platform
