/*
 * Answers questions about applications and windows from the list that source_ supplies, and takes
 * window pictures through grabber_. windows() records each window's place in places_, and
 * capture() looks the id up there, so a window can be pictured only after a windows() call has
 * listed it. mutex_ guards that map. The grabbed picture is then resized: to the requested size
 * where the window's place is known, otherwise as a whole screen, enlarged within a limit.
 */
#include "platform/linux/listed_window_system.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orlin::platform {

namespace {

bool hasPlace(const ListedWindow& w) { return w.placeKnown && w.width > 0 && w.height > 0; }

// The folders that hold desktop entries, most important first.
std::vector<std::string> applicationFolders() {
  std::vector<std::string> folders;
  const char* home = std::getenv("XDG_DATA_HOME");
  const char* user = std::getenv("HOME");
  // XDG_DATA_HOME replaces the folder under HOME and is not added to it. The order matters,
  // because applicationName() takes the first name it finds.
  if (home && *home)
    folders.push_back(std::string(home) + "/applications");
  else if (user && *user)
    folders.push_back(std::string(user) + "/.local/share/applications");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  for (std::string dir; std::getline(list, dir, ':');)
    if (!dir.empty()) folders.push_back(dir + "/applications");
  return folders;
}

// An app id is used in a file name only when it is a plain name.
bool plainName(const std::string& appId) {
  // The id becomes part of a path, so one like "../x" must not lead out of the folder.
  return !appId.empty() && appId.size() < 256 && appId.find('/') == std::string::npos && appId[0] != '.';
}

}  // namespace

// Either pointer may be null: without a source the lists are empty, and without a grabber
// capture() fails.
ListedWindowSystem::ListedWindowSystem(WindowListSource* source, ScreenGrabber* grabber, Bounds screenBounds)
    : source_(source), grabber_(grabber), screenBounds_(std::move(screenBounds)) {}

std::string ListedWindowSystem::applicationName(const std::string& appId) {
  if (!plainName(appId)) return appId;
  for (const auto& folder : applicationFolders()) {
    std::ifstream entry(folder + "/" + appId + ".desktop");
    if (!entry) continue;
    bool inEntry = false;
    int lines = 0;
    // Only the [Desktop Entry] group counts, since action groups have Name keys of their own, and
    // translated keys such as Name[de]= do not match. At most 1999 lines are examined; without a
    // name the search goes on in the next folder.
    for (std::string line; std::getline(entry, line) && ++lines < 2000;) {
      if (!line.empty() && line[0] == '[') inEntry = line == "[Desktop Entry]";
      if (inEntry && line.rfind("Name=", 0) == 0 && line.size() > 5) return line.substr(5);
    }
  }
  return appId;
}

std::optional<FrontApplication> ListedWindowSystem::frontmostApplication() {
  if (!source_) return std::nullopt;
  for (const auto& w : source_->list()) {
    if (!w.active) continue;
    FrontApplication front;
    front.pid = w.pid;
    front.bundleId = w.appId;
    front.name = applicationName(w.appId);
    front.windowTitle = w.title;
    return front;
  }
  return std::nullopt;
}

std::vector<RunningApplication> ListedWindowSystem::runningApplications() {
  std::vector<RunningApplication> apps;
  if (!source_) return apps;
  for (const auto& w : source_->list()) {
    // One entry per process; per app id where the process is unknown.
    const bool known = std::any_of(apps.begin(), apps.end(), [&](const RunningApplication& a) {
      // Two windows of process 7 give one entry, while two windows with pid 0 and different app
      // ids give two.
      return w.pid > 0 ? a.pid == w.pid : a.pid == 0 && a.bundleId == w.appId;
    });
    if (!known) apps.push_back({w.pid, w.appId, applicationName(w.appId)});
  }
  return apps;
}

std::vector<WindowInfo> ListedWindowSystem::windows() {
  std::vector<WindowInfo> out;
  if (!source_) return out;
  std::optional<ScreenRegion> screen;
  bool screenAsked = false;
  std::map<uint64_t, WindowInfo> places;
  for (const auto& w : source_->list()) {
    WindowInfo info{.id = w.id, .pid = w.pid, .layer = 0, .x = 0, .y = 0, .width = w.width, .height = w.height,
                    .placeKnown = hasPlace(w)};
    if (info.placeKnown) info.x = w.x, info.y = w.y;
    places[w.id] = info;  // as the source tells it: a window without a place is pictured whole
    if (!info.placeKnown && w.active) {
      // Where the screen's size is known, the front window is taken to fill it.
      if (!screenAsked && screenBounds_) screen = screenBounds_();
      screenAsked = true;
      if (screen)
        info = {.id = w.id, .pid = w.pid, .layer = 0, .x = screen->x, .y = screen->y, .width = screen->width,
                .height = screen->height, .placeKnown = true};
    }
    out.push_back(info);
  }
  // The map is built without the lock and put in place whole, so capture() sees the old list or
  // the new one, never a mixture. Ids missing from the new list stop working.
  std::lock_guard lock(mutex_);
  places_ = std::move(places);
  return out;
}

bool ListedWindowSystem::screenCaptureAllowed() { return grabber_ && grabber_->available(); }

Result<Picture> ListedWindowSystem::capture(uint64_t windowId, int width, int height) {
  const PlatformError failed{"orlin.screen", 1, ""};
  if (!grabber_) return failed;
  std::optional<ScreenRegion> region;
  {
    // The place is copied out under the lock, so the grab itself does not hold up windows().
    std::lock_guard lock(mutex_);
    auto it = places_.find(windowId);
    if (it == places_.end()) return failed;
    if (it->second.placeKnown && it->second.width > 0 && it->second.height > 0)
      region = ScreenRegion{it->second.x, it->second.y, it->second.width, it->second.height};
  }
  // The requested size matters only for a known place; a whole-screen picture ignores it.
  if (region && (width <= 0 || height <= 0)) return failed;
  auto picture = grabber_->grab(region);
  if (!picture) return picture;
  // A window without a known place: the whole screen (not squeezed into the window's size), at
  // twice its size as a window's picture is: text recognition loses words and whole lines of
  // ordinary dialog text at the screen's own size.
  if (!region) return screenScaled(picture.value());
  return scaled(picture.value(), width, height);
}

Picture ListedWindowSystem::screenScaled(const Picture& screen) {
  if (screen.width <= 0 || screen.height <= 0) return screen;
  const double longer = std::max(screen.width, screen.height);
  // A longer side of up to half of kScreenMaxSide is doubled; above that the factor shrinks so
  // that the side ends at kScreenMaxSide, and larger screens stay as they are.
  const double factor = std::clamp(kScreenMaxSide / longer, 1.0, 2.0);
  if (factor == 1.0) return screen;
  return scaled(screen, static_cast<int>(screen.width * factor), static_cast<int>(screen.height * factor));
}

Picture ListedWindowSystem::scaled(const Picture& in, int width, int height) {
  Picture out;
  // A size of zero or less, on either side, gives an empty picture.
  if (in.width <= 0 || in.height <= 0 || width <= 0 || height <= 0) return out;
  if (in.width == width && in.height == height) return in;
  out.width = width;
  out.height = height;
  // The cast comes first so that the product is computed in size_t and not in int.
  out.pixels.resize(static_cast<size_t>(width) * height * 4);
  const double sx = static_cast<double>(in.width) / width, sy = static_cast<double>(in.height) / height;
  auto at = [&in](int x, int y, int c) {
    return static_cast<double>(in.pixels[(static_cast<size_t>(y) * in.width + x) * 4 + c]);
  };
  for (int y = 0; y < height; ++y) {
    // Maps the centre of an output row to a source row. Shrinking 4 rows to 2 gives sy = 2, so row
    // 0 lands on 0.5 and blends source rows 0 and 1 equally. Growing 2 rows to 4 puts row 0 at
    // -0.25, which the clamp raises to 0; at the lower edge y1 stays on the last row.
    const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, in.height - 1.0);
    const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, in.height - 1);
    const double wy = fy - y0;
    for (int x = 0; x < width; ++x) {
      const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, in.width - 1.0);
      const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, in.width - 1);
      const double wx = fx - x0;
      uint8_t* p = out.pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
      for (int c = 0; c < 3; ++c) {
        const double top = at(x0, y0, c) * (1 - wx) + at(x1, y0, c) * wx;
        const double bottom = at(x0, y1, c) * (1 - wx) + at(x1, y1, c) * wx;
        // Each pair of weights adds up to 1, so the blend stays within the range of its four
        // samples and fits a byte.
        p[c] = static_cast<uint8_t>(std::lround(top * (1 - wy) + bottom * wy));
      }
      p[3] = 0;
    }
  }
  return out;
}

}  // namespace orlin::platform
