#include "platform/linux/x11/x11_windows.h"

#include "platform/linux/x11/x11_connection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrender.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

namespace orlin::platform {

namespace {

// The time an application gets to repaint the parts of its window that were covered.
constexpr auto kRepaintWait = std::chrono::milliseconds(150);

std::vector<unsigned long> cardinals(Display* display, Window window, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 65536, False, type, &actual, &format,
                         &items, &after, &data) == Success &&
      data) {
    if (format == 32) {
      const unsigned long* values = reinterpret_cast<unsigned long*>(data);
      out.assign(values, values + items);
    }
    XFree(data);
  }
  return out;
}

std::string textProperty(Display* display, Window window, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 65536, False, type, &actual, &format,
                         &items, &after, &data) == Success &&
      data) {
    if (format == 8) out.assign(reinterpret_cast<char*>(data), items);
    XFree(data);
  }
  return out;
}

int pidOf(Display* display, Window window) {
  auto pid = cardinals(display, window, "_NET_WM_PID", XA_CARDINAL);
  if (!pid.empty() && pid[0] > 0) return static_cast<int>(pid[0]);
  int eventBase = 0, errorBase = 0;
  if (!XResQueryExtension(display, &eventBase, &errorBase)) return 0;
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  int found = 0;
  if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
    for (long i = 0; i < count; ++i)
      if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) found = XResGetClientPid(&values[i]);
    XResClientIdsDestroy(count, values);
  }
  return found > 0 ? found : 0;
}

// The Flatpak application id of a sandboxed process.
std::string flatpakId(int pid) {
  if (pid <= 0) return "";
  std::ifstream info("/proc/" + std::to_string(pid) + "/root/.flatpak-info");
  std::string line;
  bool application = false;
  while (std::getline(info, line)) {
    if (!line.empty() && line[0] == '[') application = line == "[Application]";
    else if (application && line.rfind("name=", 0) == 0) return line.substr(5);
  }
  return "";
}

int layerOf(Display* display, Window window) {
  auto types = cardinals(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
  if (types.empty()) return 0;
  char* name = XGetAtomName(display, types[0]);
  if (!name) return 0;
  const std::string type = name;
  XFree(name);
  if (type == "_NET_WM_WINDOW_TYPE_DESKTOP") return -1;
  if (type == "_NET_WM_WINDOW_TYPE_DOCK") return 20;
  if (type == "_NET_WM_WINDOW_TYPE_NOTIFICATION" || type == "_NET_WM_WINDOW_TYPE_TOOLTIP") return 25;
  if (type == "_NET_WM_WINDOW_TYPE_POPUP_MENU" || type == "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU" ||
      type == "_NET_WM_WINDOW_TYPE_MENU" || type == "_NET_WM_WINDOW_TYPE_COMBO")
    return 101;
  return 0;  // normal windows, dialogs, utilities, splash screens
}

bool hidden(Display* display, Window window) {
  const Atom hiddenAtom = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
  for (unsigned long a : cardinals(display, window, "_NET_WM_STATE", XA_ATOM))
    if (a == hiddenAtom) return true;
  return false;
}

}  // namespace

X11WindowSystem::~X11WindowSystem() { x11::closeConnection(display_); }

bool X11WindowSystem::connect() {
  if (display_ && x11::isLost(display_)) {
    // The server went away: the next question goes to whichever server answers now.
    x11::closeConnection(display_);
    display_ = nullptr;
  }
  if (!display_) display_ = x11::openConnection();
  return display_ != nullptr;
}

RunningApplication X11WindowSystem::applicationOf(Display* display, Window window) {
  RunningApplication app;
  app.pid = pidOf(display, window);
  std::string instance, className;
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint)) {
    if (hint.res_name) instance = hint.res_name;
    if (hint.res_class) className = hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  app.bundleId = textProperty(display, window, "_GTK_APPLICATION_ID", XInternAtom(display, "UTF8_STRING", False));
  if (app.bundleId.empty()) app.bundleId = flatpakId(app.pid);
  if (app.bundleId.empty()) app.bundleId = className;
  app.name = !className.empty() ? className : windowTitle(display, window);
  return app;
}

std::string X11WindowSystem::windowTitle(Display* display, Window window) {
  std::string title = textProperty(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False));
  if (title.empty()) title = textProperty(display, window, "WM_NAME", AnyPropertyType);
  return title;
}

std::optional<FrontApplication> X11WindowSystem::frontmostApplication() {
  if (!connect()) return std::nullopt;
  auto active = cardinals(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  std::optional<FrontApplication> front;
  if (!active.empty() && active[0] != None) {
    const Window window = active[0];
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes)) {
      FrontApplication app;
      static_cast<RunningApplication&>(app) = applicationOf(display_, window);
      app.windowTitle = windowTitle(display_, window);
      front = std::move(app);
    }
  }
  x11::takeLastError(display_);
  return front;
}

std::vector<RunningApplication> X11WindowSystem::runningApplications() {
  std::vector<RunningApplication> apps;
  if (!connect()) return apps;
  std::set<int> seen;
  for (unsigned long window : cardinals(display_, DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW)) {
    RunningApplication app = applicationOf(display_, window);
    if (app.pid <= 0 || !seen.insert(app.pid).second) continue;
    apps.push_back(std::move(app));
  }
  x11::takeLastError(display_);
  return apps;
}

std::vector<WindowInfo> X11WindowSystem::windows() {
  std::vector<WindowInfo> list;
  if (!connect()) return list;
  const Window root = DefaultRootWindow(display_);
  auto stacking = cardinals(display_, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
    const Window window = *it;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) continue;
    if (hidden(display_, window)) continue;
    const int layer = layerOf(display_, window);
    if (layer < 0) continue;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, root, 0, 0, &x, &y, &child);
    list.push_back({window, pidOf(display_, window), layer, double(x), double(y), double(attributes.width),
                    double(attributes.height)});
  }
  x11::takeLastError(display_);
  return list;
}

bool X11WindowSystem::screenCaptureAllowed() { return connect(); }

Result<Picture> X11WindowSystem::capture(uint64_t windowId, int width, int height) {
  const PlatformError failed{"orlin.screen", 1, ""};
  if (width <= 0 || height <= 0) return failed;
  Display* display = x11::openConnection();
  if (!display) return failed;
  struct Closer {
    Display* d;
    ~Closer() { x11::closeConnection(d); }
  } closer{display};
  int eventBase = 0, errorBase = 0;
  if (!XCompositeQueryExtension(display, &eventBase, &errorBase) || !XRenderQueryExtension(display, &eventBase, &errorBase))
    return PlatformError{"orlin.screen", 2, "The X server cannot capture windows (no Composite or RENDER extension)."};
  const Window window = windowId;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.width <= 0 || attributes.height <= 0) return failed;

  // Keep the window's contents off screen for the capture and let it repaint covered parts.
  XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
  XClearArea(display, window, 0, 0, 0, 0, True);
  XSync(display, False);
  std::this_thread::sleep_for(kRepaintWait);

  Pixmap source = XCompositeNameWindowPixmap(display, window);
  XSync(display, False);
  Result<Picture> result = failed;
  XRenderPictFormat* sourceFormat = XRenderFindVisualFormat(display, attributes.visual);
  XRenderPictFormat* targetFormat = XRenderFindStandardFormat(display, PictStandardRGB24);
  if (x11::takeLastError(display) == 0 && source && sourceFormat && targetFormat) {
    XRenderPictureAttributes pa{};
    ::Picture from = XRenderCreatePicture(display, source, sourceFormat, 0, &pa);
    XTransform scale = {{{XDoubleToFixed(double(attributes.width) / width), 0, 0},
                         {0, XDoubleToFixed(double(attributes.height) / height), 0},
                         {0, 0, XDoubleToFixed(1)}}};
    XRenderSetPictureTransform(display, from, &scale);
    XRenderSetPictureFilter(display, from, FilterBilinear, nullptr, 0);
    Pixmap target = XCreatePixmap(display, DefaultRootWindow(display), width, height, 24);
    ::Picture to = XRenderCreatePicture(display, target, targetFormat, 0, &pa);
    XRenderComposite(display, PictOpSrc, from, None, to, 0, 0, 0, 0, 0, 0, width, height);
    XImage* image = XGetImage(display, target, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image) {
      Picture picture;
      picture.width = width;
      picture.height = height;
      picture.pixels.resize(size_t(width) * height * 4);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const unsigned long p = XGetPixel(image, x, y);
          uint8_t* out = &picture.pixels[(size_t(y) * width + x) * 4];
          out[0] = (p >> 16) & 0xFF;
          out[1] = (p >> 8) & 0xFF;
          out[2] = p & 0xFF;
          out[3] = 0xFF;
        }
      }
      XDestroyImage(image);
      result = std::move(picture);
    }
    XRenderFreePicture(display, to);
    XRenderFreePicture(display, from);
    XFreePixmap(display, target);
  }
  if (source) XFreePixmap(display, source);
  XCompositeUnredirectWindow(display, window, CompositeRedirectAutomatic);
  XSync(display, False);
  return result;
}

}  // namespace orlin::platform
