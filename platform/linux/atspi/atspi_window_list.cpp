#include "platform/linux/atspi/atspi_window_list.h"

#include "platform/linux/atspi/atspi_nodes.h"

#include <algorithm>
#include <functional>

namespace orlin::platform {

namespace {

// Stable while the frame lives: its application's bus name and its object path.
uint64_t frameId(AtspiAccessible* frame) {
  const AtspiObject* o = &frame->parent;
  std::string key = o->path ? o->path : "";
  if (o->app && o->app->bus_name) key = std::string(o->app->bus_name) + key;
  const uint64_t id = std::hash<std::string>{}(key);
  return id == 0 ? 1 : id;
}

// The frame's size. Its place stays unknown: on Wayland no toolkit knows where its window is
// (GTK and Qt answer (0, 0) for every window), and this list serves Wayland sessions only.
void readSize(AtspiAccessible* frame, ListedWindow& w) {
  AtspiComponent* component = atspi_accessible_get_component_iface(frame);
  if (!component) return;
  for (AtspiCoordType type : {ATSPI_COORD_TYPE_SCREEN, ATSPI_COORD_TYPE_WINDOW}) {
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component, type, &error);
    const bool sized = rect && !error && rect->width > 0 && rect->height > 0;
    if (sized) {
      w.width = rect->width;
      w.height = rect->height;
    }
    if (rect) g_free(rect);
    if (error) g_error_free(error);
    if (sized) break;
  }
  g_object_unref(component);
}

// Whether a top-level frame is on screen. GTK marks its shown frames SHOWING; Qt on Wayland
// (KDE Plasma) may leave SHOWING off on a frame it reports VISIBLE, and the focused frame is
// ACTIVE in both.
bool onScreen(AtspiAccessible* frame, bool active) {
  return active || atspi::hasState(frame, ATSPI_STATE_SHOWING) || atspi::hasState(frame, ATSPI_STATE_VISIBLE);
}

}  // namespace

std::vector<ListedWindow> AtspiWindowList::list() {
  std::vector<ListedWindow> windows;
  if (!atspi::ready()) return windows;
  const auto deadline = std::chrono::steady_clock::now() + kBudget;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return windows;
  const int apps = atspi::childCount(desktop);
  for (int i = 0; i < apps && std::chrono::steady_clock::now() < deadline; ++i) {
    AtspiAccessible* app = atspi::child(desktop, i);
    if (!app) continue;
    const int pid = atspi::processId(app);
    const std::string appName = atspi::nameOf(app);
    const int frames = atspi::childCount(app);
    for (int j = 0; j < frames && std::chrono::steady_clock::now() < deadline; ++j) {
      AtspiAccessible* frame = atspi::child(app, j);
      if (!frame) continue;
      const bool active = atspi::hasState(frame, ATSPI_STATE_ACTIVE);
      if (atspi::isWindowRole(atspi::roleOf(frame)) && onScreen(frame, active)) {
        ListedWindow w;
        w.id = frameId(frame);
        w.pid = pid;
        w.appId = appName;
        w.title = atspi::nameOf(frame);
        w.active = active;
        readSize(frame, w);
        windows.push_back(std::move(w));
      }
      g_object_unref(frame);
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
  // The active one first; the tree's order otherwise.
  std::stable_partition(windows.begin(), windows.end(), [](const ListedWindow& w) { return w.active; });
  return windows;
}

}  // namespace orlin::platform
