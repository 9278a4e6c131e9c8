#include "platform/linux/x11/x11_event_tap.h"

#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_event_tap_front.h"
#include "platform/linux/x11/x11_event_tap_keycodes.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orlin::platform {

namespace {

// Protocol errors on the listener's connections (a combination another client already grabs, a
// device that vanished before it could be read) are expected; they are counted per connection.
int takeErrors(Display* display) { return x11::takeErrors(display).count; }

// XF86Fn (evdev KEY_FN in the XF86 keysym range).
constexpr KeySym kFnKeysym = 0x10081000 + 0x1D0;

void log(const std::string& message) { std::cerr << "[orlin-helper] " << message << std::endl; }


}  // namespace

struct X11EventTap::Listener {
  Display* display = nullptr;
  // Grabs are made on a second connection: a client that grabs a device itself gets no raw
  // events from it while the grab is active, every other client does.
  Display* grabDisplay = nullptr;
  Window root = None;
  int xiOpcode = 0;
  int xkbEventBase = 0;
  Atom activeWindowAtom = None;
  EventTap::Callbacks callbacks;
  bool listenOnly = false;
  int wakeFd = -1;
  std::thread thread;
  std::atomic<bool> stopping{false};
  // The thread ended on its own: the server went away.
  std::atomic<bool> ended{false};
  bool lost() const { return x11::isLost(display) || x11::isLost(grabDisplay); }

  // Grab sets handed from setGrabs to the listener's thread.
  std::mutex grabMutex;
  std::condition_variable grabsApplied;
  std::optional<GrabSet> pendingGrabs;
  uint64_t grabsRequested = 0;
  uint64_t grabsDone = 0;

  // Listener's thread (set up by open() before the thread exists).
  GrabSet grabs;
  // Key grabs are made per master keyboard, on the user's masters only: a core grab would also
  // catch the keys of the helper's own injection keyboard and keep them from the application.
  struct KeyGrab {
    int device;
    unsigned keycode;
    unsigned modifiers;  // XIAnyModifier for any
  };
  std::vector<KeyGrab> keyGrabs;
  std::vector<int> grabKeyboards;
  int refusedGrabs = 0;
  unsigned altMask = Mod1Mask, superMask = Mod4Mask, numLockMask = Mod2Mask;
  std::bitset<256> modifierKeys, fnKeys, keysDown;
  std::set<int> syntheticDevices;
  uint64_t modifierFlags = 0;
  bool fnDown = false;

  bool open(const std::optional<std::string>& name);
  void close();
  void run();
  void wake();
  void readKeyboardMapping();
  void refreshSyntheticDevices(const XIHierarchyEvent* event);
  bool isSynthetic(int deviceid, int sourceid) const {
    return syntheticDevices.count(deviceid) || syntheticDevices.count(sourceid);
  }
  uint64_t flagsOfState(unsigned mods) const;
  uint64_t currentFlags() const { return modifierFlags | (fnDown ? kFlagSecondaryFn : 0); }
  void handle(XEvent& event);
  void handleRaw(const XIRawEvent* raw);
  void deliver(const TapEvent& event) {
    if (callbacks.onEvent) callbacks.onEvent(event);
  }
  std::optional<unsigned> xModifiers(uint8_t bits) const;
  void applyGrabs(const GrabSet& set);
  void grabKey(unsigned keycode, unsigned modifiers);
  void ungrabKeys();
  std::vector<int> userMasterKeyboards();
  void grabButton(unsigned button, unsigned modifiers);
};

bool X11EventTap::Listener::open(const std::optional<std::string>& name) {
  display = x11::openConnection(name);
  if (!display) return false;
  grabDisplay = x11::openConnection(name);
  if (!grabDisplay) return false;
  root = DefaultRootWindow(display);

  int event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &xiOpcode, &event, &error)) return false;
  int major = 2, minor = 2;
  // Raw events reach every client, also while another client grabs the device, from XI 2.1 on.
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) return false;
  int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
  if (!XkbQueryExtension(display, &xkbOpcode, &xkbEventBase, &xkbError, &xkbMajor, &xkbMinor)) return false;

  unsigned char rawMask[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(rawMask, XI_RawKeyPress);
  XISetMask(rawMask, XI_RawKeyRelease);
  XISetMask(rawMask, XI_RawButtonPress);
  XISetMask(rawMask, XI_RawButtonRelease);
  unsigned char hierarchyMask[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(hierarchyMask, XI_HierarchyChanged);
  XISetMask(rawMask, XI_HierarchyChanged);
  XIEventMask masks[1] = {{XIAllDevices, sizeof rawMask, rawMask}};
  XISelectEvents(display, root, masks, 1);
  XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbModifierStateMask, XkbModifierStateMask);
  XSelectInput(display, root, PropertyChangeMask);
  activeWindowAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  XSync(display, False);
  if (takeErrors(display) > 0) return false;  // raw input refused

  readKeyboardMapping();
  refreshSyntheticDevices(nullptr);
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) modifierFlags = flagsOfState(state.mods);

  wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return wakeFd >= 0;
}

void X11EventTap::Listener::close() {
  if (grabDisplay) {
    if (!lost()) {
      ungrabKeys();
      XUngrabKey(grabDisplay, AnyKey, AnyModifier, root);
      XUngrabButton(grabDisplay, AnyButton, AnyModifier, root);
      XSync(grabDisplay, False);
    }
    x11::closeConnection(grabDisplay);
    grabDisplay = nullptr;
  }
  if (display) {
    x11::closeConnection(display);
    display = nullptr;
  }
  if (wakeFd >= 0) ::close(wakeFd);
  wakeFd = -1;
}

void X11EventTap::Listener::wake() {
  const uint64_t one = 1;
  if (wakeFd >= 0) (void)!::write(wakeFd, &one, sizeof one);
}

void X11EventTap::Listener::readKeyboardMapping() {
  altMask = XkbKeysymToModifiers(display, XK_Alt_L);
  if (!altMask) altMask = Mod1Mask;
  superMask = XkbKeysymToModifiers(display, XK_Super_L);
  if (!superMask) superMask = Mod4Mask;
  numLockMask = XkbKeysymToModifiers(display, XK_Num_Lock);

  modifierKeys.reset();
  if (XModifierKeymap* map = XGetModifierMapping(display)) {
    for (int i = 0; i < 8 * map->max_keypermod; ++i)
      if (map->modifiermap[i]) modifierKeys.set(map->modifiermap[i]);
    XFreeModifiermap(map);
  }
  fnKeys.reset();
  int minKeycode = 0, maxKeycode = 0;
  XDisplayKeycodes(display, &minKeycode, &maxKeycode);
  for (int k = minKeycode; k <= maxKeycode && k < 256; ++k) {
    for (int level = 0; level < 2; ++level)
      if (XkbKeycodeToKeysym(display, static_cast<KeyCode>(k), 0, level) == kFnKeysym) fnKeys.set(k);
  }
}

// The helper's own injection devices, by name. A device added and gone before its name could be
// read is one of them too: nothing else appears and vanishes within one delivery.
void X11EventTap::Listener::refreshSyntheticDevices(const XIHierarchyEvent* event) {
  const std::string prefix = kSyntheticDeviceName;
  auto isOurs = [&](const char* name) { return name && std::strncmp(name, prefix.c_str(), prefix.size()) == 0; };
  if (!event) {
    syntheticDevices.clear();
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; info && i < count; ++i)
      if (isOurs(info[i].name)) syntheticDevices.insert(info[i].deviceid);
    if (info) XIFreeDeviceInfo(info);
    return;
  }
  bool userMasterAdded = false;
  for (int i = 0; i < event->num_info; ++i) {
    const XIHierarchyInfo& h = event->info[i];
    if (h.flags & (XIMasterAdded | XISlaveAdded)) {
      int count = 0;
      XIDeviceInfo* info = XIQueryDevice(display, h.deviceid, &count);
      takeErrors(display);
      const bool ours = !info || count == 0 || isOurs(info[0].name);
      if (!ours && (h.flags & XIMasterAdded) && info[0].use == XIMasterKeyboard) userMasterAdded = true;
      if (info) XIFreeDeviceInfo(info);
      if (ours) syntheticDevices.insert(h.deviceid);
      else syntheticDevices.erase(h.deviceid);
    }
  }
  // A new master keyboard of the user's gets the key grabs too.
  if (userMasterAdded && !grabs.empty()) {
    const GrabSet current = grabs;
    applyGrabs(current);
  }
}

uint64_t X11EventTap::Listener::flagsOfState(unsigned mods) const {
  uint64_t flags = 0;
  if (mods & ControlMask) flags |= kFlagControl;
  if (mods & ShiftMask) flags |= kFlagShift;
  if (mods & altMask) flags |= kFlagAlternate;
  if (mods & superMask) flags |= kFlagCommand;
  return flags;
}

void X11EventTap::Listener::run() {
  pthread_setname_np(pthread_self(), "orlin-hotkeys");
  while (!stopping && !lost()) {
    while (!lost() && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      handle(event);
    }
    // The grabbed events themselves also reach the grabbing connection; they are not needed.
    while (!lost() && XPending(grabDisplay) > 0) {
      XEvent discarded;
      XNextEvent(grabDisplay, &discarded);
    }
    std::optional<GrabSet> next;
    uint64_t generation = 0;
    {
      std::lock_guard<std::mutex> lock(grabMutex);
      next.swap(pendingGrabs);
      generation = grabsRequested;
    }
    if (next && !lost()) {
      if (*next != grabs) applyGrabs(*next);
      std::lock_guard<std::mutex> lock(grabMutex);
      grabsDone = generation;
      grabsApplied.notify_all();
    }
    if (stopping || lost()) break;
    pollfd fds[3] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd, POLLIN, 0}, {ConnectionNumber(grabDisplay), POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      (void)!::read(wakeFd, &count, sizeof count);
    }
    if ((fds[0].revents | fds[2].revents) & (POLLHUP | POLLERR)) break;
  }
  // Whoever waits for grabs learns nothing more will be applied.
  std::lock_guard<std::mutex> lock(grabMutex);
  if (!stopping) ended = true;
  grabsApplied.notify_all();
}

void X11EventTap::Listener::handle(XEvent& event) {
  if (event.type == GenericEvent && event.xcookie.extension == xiOpcode) {
    if (XGetEventData(display, &event.xcookie)) {
      if (event.xcookie.evtype == XI_HierarchyChanged) {
        refreshSyntheticDevices(static_cast<const XIHierarchyEvent*>(event.xcookie.data));
      } else {
        handleRaw(static_cast<const XIRawEvent*>(event.xcookie.data));
      }
      XFreeEventData(display, &event.xcookie);
    }
    return;
  }
  if (event.type == xkbEventBase) {
    const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
    if (xkb.any.xkb_type == XkbStateNotify) {
      const uint64_t flags = flagsOfState(xkb.state.mods);
      if (flags != modifierFlags) {
        modifierFlags = flags;
        const uint16_t code = x11::virtualKeyCode(xkb.state.keycode).value_or(kUnknownKeyCode);
        deliver({TapEventType::flagsChanged, code, currentFlags(), false, 0, false});
      }
    }
    return;
  }
  if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    const unsigned alt = altMask, super = superMask, numLock = numLockMask;
    readKeyboardMapping();
    if (event.xmapping.request == MappingModifier && (alt != altMask || super != superMask || numLock != numLockMask) &&
        !grabs.empty()) {
      // The modifier bits the grabs were made with changed: grab again with the new ones.
      const GrabSet current = grabs;
      applyGrabs(current);
      if (callbacks.onRestarted) callbacks.onRestarted("user-input");
    }
    return;
  }
  if (event.type == PropertyNotify && event.xproperty.window == root && event.xproperty.atom == activeWindowAtom) {
    if (callbacks.onActivated) callbacks.onActivated(x11::activeWindowPid(display));
    takeErrors(display);
  }
}

void X11EventTap::Listener::handleRaw(const XIRawEvent* raw) {
  // Each event comes once from its own (slave) device and once more from its master; only the
  // first is delivered to every client while a grab is active.
  if (raw->deviceid != raw->sourceid) return;
  const bool synthetic = isSynthetic(raw->deviceid, raw->sourceid);
  const unsigned detail = static_cast<unsigned>(raw->detail);
  switch (raw->evtype) {
    case XI_RawKeyPress:
    case XI_RawKeyRelease: {
      const bool press = raw->evtype == XI_RawKeyPress;
      if (detail >= 256) return;
      if (fnKeys.test(detail)) {
        if (synthetic) return;
        if (fnDown == press) return;  // the Fn key's own auto-repeat
        fnDown = press;
        deliver({TapEventType::flagsChanged, kFnKeyCode, currentFlags(), false, 0, false});
        return;
      }
      if (modifierKeys.test(detail)) return;  // modifier changes come from the keyboard state
      TapEvent e;
      e.type = press ? TapEventType::keyDown : TapEventType::keyUp;
      e.keyCode = x11::virtualKeyCode(detail).value_or(kUnknownKeyCode);
      e.flags = currentFlags();
      e.synthetic = synthetic;
      if (!synthetic) {
        e.autoRepeat = press && ((raw->flags & XIKeyRepeat) || keysDown.test(detail));
        keysDown.set(detail, press);
      }
      deliver(e);
      return;
    }
    case XI_RawButtonPress:
    case XI_RawButtonRelease: {
      auto button = x11::shortcutButton(detail);
      if (!button) return;
      TapEvent e;
      e.type = raw->evtype == XI_RawButtonPress ? TapEventType::otherMouseDown : TapEventType::otherMouseUp;
      e.button = *button;
      e.flags = currentFlags();
      e.synthetic = synthetic;
      deliver(e);
      return;
    }
    default:
      return;
  }
}

std::optional<unsigned> X11EventTap::Listener::xModifiers(uint8_t bits) const {
  if (bits & kModFn) return std::nullopt;  // Fn is a key, not a modifier bit, on X11
  unsigned mask = 0;
  if (bits & kModCtrl) mask |= ControlMask;
  if (bits & kModShift) mask |= ShiftMask;
  if (bits & kModOpt) mask |= altMask;
  if (bits & kModCmd) mask |= superMask;
  return mask;
}

std::vector<int> X11EventTap::Listener::userMasterKeyboards() {
  const std::string prefix = kSyntheticDeviceName;
  std::vector<int> keyboards;
  int count = 0;
  XIDeviceInfo* info = XIQueryDevice(grabDisplay, XIAllMasterDevices, &count);
  for (int i = 0; info && i < count; ++i) {
    const bool ours = info[i].name && std::strncmp(info[i].name, prefix.c_str(), prefix.size()) == 0;
    if (info[i].use == XIMasterKeyboard && !ours) keyboards.push_back(info[i].deviceid);
  }
  if (info) XIFreeDeviceInfo(info);
  return keyboards;
}

void X11EventTap::Listener::grabKey(unsigned keycode, unsigned modifiers) {
  std::vector<XIGrabModifiers> combinations;
  if (modifiers == AnyModifier) {
    combinations.push_back({static_cast<int>(XIAnyModifier), 0});
  } else {
    // Caps Lock and Num Lock do not change which combination is pressed.
    for (unsigned ignored : {0u, unsigned(LockMask), numLockMask, LockMask | numLockMask})
      combinations.push_back({static_cast<int>(modifiers | ignored), 0});
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_KeyPress);
  XISetMask(bits, XI_KeyRelease);
  for (int device : grabKeyboards) {
    XIEventMask mask{device, static_cast<int>(sizeof bits), bits};
    std::vector<XIGrabModifiers> asked = combinations;
    // The answer is the number of combinations another client already holds.
    const int refused = XIGrabKeycode(grabDisplay, device, static_cast<int>(keycode), root, XIGrabModeAsync,
                                      XIGrabModeAsync, False, &mask, static_cast<int>(asked.size()), asked.data());
    if (refused > 0) refusedGrabs += refused;
    for (const auto& c : combinations)
      keyGrabs.push_back({device, keycode, static_cast<unsigned>(c.modifiers)});
  }
}

void X11EventTap::Listener::ungrabKeys() {
  for (const KeyGrab& g : keyGrabs) {
    XIGrabModifiers modifiers{static_cast<int>(g.modifiers), 0};
    XIUngrabKeycode(grabDisplay, g.device, static_cast<int>(g.keycode), root, 1, &modifiers);
  }
  keyGrabs.clear();
}

void X11EventTap::Listener::grabButton(unsigned button, unsigned modifiers) {
  const unsigned mask = ButtonPressMask | ButtonReleaseMask;
  if (modifiers == AnyModifier) {
    XGrabButton(grabDisplay, button, AnyModifier, root, False, mask, GrabModeAsync, GrabModeAsync, None, None);
    return;
  }
  for (unsigned ignored : {0u, unsigned(LockMask), numLockMask, LockMask | numLockMask})
    XGrabButton(grabDisplay, button, modifiers | ignored, root, False, mask, GrabModeAsync, GrabModeAsync, None, None);
}

void X11EventTap::Listener::applyGrabs(const GrabSet& set) {
  ungrabKeys();
  XUngrabButton(grabDisplay, AnyButton, AnyModifier, root);
  grabs = set;
  grabKeyboards = userMasterKeyboards();
  refusedGrabs = 0;
  if (!listenOnly) {
    bool fnCombination = false;
    for (const auto& key : set.keys) {
      auto mods = xModifiers(key.mods);
      if (!mods) {
        fnCombination = true;
        continue;
      }
      for (unsigned keycode : x11::xKeycodes(key.keyCode))
        if (!modifierKeys.test(keycode)) grabKey(keycode, *mods);
    }
    if (set.allKeys) {
      int minKeycode = 0, maxKeycode = 0;
      XDisplayKeycodes(display, &minKeycode, &maxKeycode);
      for (int k = minKeycode; k <= maxKeycode && k < 256; ++k) {
        if (modifierKeys.test(k) || fnKeys.test(k)) continue;
        const uint16_t code = x11::virtualKeyCode(k).value_or(kUnknownKeyCode);
        bool excepted = false;
        for (const auto& e : set.keyExceptions) excepted = excepted || e.keyCode == code;
        if (!excepted) {
          grabKey(static_cast<unsigned>(k), AnyModifier);
          continue;
        }
        for (uint8_t bits = 0; bits < 16; ++bits)
          if (set.containsKey(code, bits)) grabKey(static_cast<unsigned>(k), *xModifiers(bits));
      }
    }
    for (const auto& b : set.buttons) {
      auto mods = xModifiers(b.mods);
      if (!mods) {
        fnCombination = true;
        continue;
      }
      grabButton(x11::xButton(b.button), *mods);
    }
    if (set.allButtons) {
      grabButton(2, AnyModifier);
      for (unsigned b = 8; b <= 15; ++b) grabButton(b, AnyModifier);
    }
    if (fnCombination) log("shortcuts with fn cannot be withheld on X11; they are only listened to");
  }
  XSync(grabDisplay, False);
  if (const int refused = takeErrors(grabDisplay) + refusedGrabs; refused > 0)
    log("the desktop refused " + std::to_string(refused) + " shortcut grabs (another application holds them)");
}

// ---- X11EventTap ----

X11EventTap::X11EventTap(std::optional<std::string> display) : displayName_(std::move(display)) {}

X11EventTap::~X11EventTap() { stop(); }

bool X11EventTap::start(Callbacks callbacks, bool listenOnly) {
  stop();
  auto listener = std::make_unique<Listener>();
  listener->callbacks = std::move(callbacks);
  listener->listenOnly = listenOnly;
  if (!listener->open(displayName_)) {
    listener->close();
    return false;
  }
  Listener* l = listener.get();
  listener->thread = std::thread([l] { l->run(); });
  listener_ = std::move(listener);
  return true;
}

void X11EventTap::stop() {
  if (!listener_) return;
  listener_->stopping = true;
  listener_->wake();
  if (listener_->thread.joinable()) listener_->thread.join();
  listener_->close();
  listener_.reset();
}

bool X11EventTap::isRunning() const { return listener_ && !listener_->ended; }

void X11EventTap::setGrabs(const GrabSet& grabs) {
  if (!listener_) return;
  {
    std::lock_guard<std::mutex> lock(listener_->grabMutex);
    listener_->pendingGrabs = grabs;
    ++listener_->grabsRequested;
  }
  listener_->wake();
}

bool X11EventTap::waitForGrabs(double seconds) {
  if (!listener_) return false;
  std::unique_lock<std::mutex> lock(listener_->grabMutex);
  const uint64_t target = listener_->grabsRequested;
  return listener_->grabsApplied.wait_for(lock, std::chrono::duration<double>(seconds),
                                          [&] { return listener_->grabsDone >= target || listener_->ended; });
}

std::optional<int> X11EventTap::frontmostPid() {
  Display* display = x11::openConnection(displayName_);
  if (!display) return std::nullopt;
  auto pid = x11::activeWindowPid(display);
  const bool lost = x11::isLost(display);
  x11::closeConnection(display);
  if (lost) return std::nullopt;
  return pid;
}

}  // namespace orlin::platform
