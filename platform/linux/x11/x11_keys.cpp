/*
 * Types keystrokes through a master keyboard and pointer of its own, so the user's devices are not
 * the ones pressing keys. post() queues a keystroke and waits for a worker thread, which connects
 * to the server, creates the device when needed, sends the keys and removes the device once it has
 * been idle for kLinger. The queue, the serials and the stop flag are shared under mutex_. The
 * display, the device ids and the removal time are used by the worker without the lock, so they
 * must stay on that thread.
 */
#include "platform/linux/x11/x11_keys.h"

#include "platform/linux/x11/x11_connection.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <map>
#include <unistd.h>
#include <vector>

namespace orlin::platform {

namespace {

// Virtual key code -> Linux evdev key code, for the keys the helper posts: letters, digits and
// punctuation of the ANSI layout, Return, Tab, Space, Delete, Escape, arrows, Home, End, Insert.
const std::map<uint16_t, int>& evdevCodes() {
  static const std::map<uint16_t, int> table = {
      {0, 30},  {1, 31},  {2, 32},  {3, 33},  {4, 35},  {5, 34},  {6, 44},  {7, 45},  {8, 46},  {9, 47},
      {11, 48}, {12, 16}, {13, 17}, {14, 18}, {15, 19}, {16, 21}, {17, 20}, {18, 2},  {19, 3},  {20, 4},
      {21, 5},  {22, 7},  {23, 6},  {24, 13}, {25, 10}, {26, 8},  {27, 12}, {28, 9},  {29, 11}, {30, 27},
      {31, 24}, {32, 22}, {33, 26}, {34, 23}, {35, 25}, {36, 28}, {37, 38}, {38, 36}, {39, 40}, {40, 37},
      {41, 39}, {42, 43}, {43, 51}, {44, 53}, {45, 49}, {46, 50}, {47, 52}, {48, 15}, {49, 57}, {50, 41},
      {51, 14}, {53, 1},  {114, 110}, {115, 102}, {117, 111}, {119, 107}, {123, 105}, {124, 106}, {125, 108}, {126, 103},
  };
  return table;
}

// An id of -1 means the device was not found.
struct Devices {
  int masterKeyboard = -1;
  int masterPointer = -1;
  int xtestKeyboard = -1;
};

// The server derives several devices from the one name given to a new master, so each is told
// apart by its suffix and its use. If the query fails, all ids stay -1.
Devices findDevices(Display* display, const std::string& name) {
  Devices found;
  int count = 0;
  XIDeviceInfo* info = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; info && i < count; ++i) {
    const std::string deviceName = info[i].name ? info[i].name : "";
    if (deviceName == name + " keyboard" && info[i].use == XIMasterKeyboard) found.masterKeyboard = info[i].deviceid;
    if (deviceName == name + " pointer" && info[i].use == XIMasterPointer) found.masterPointer = info[i].deviceid;
    if (deviceName == name + " XTEST keyboard" && info[i].use == XISlaveKeyboard) found.xtestKeyboard = info[i].deviceid;
  }
  if (info) XIFreeDeviceInfo(info);
  return found;
}

// The master keyboard paired with the client pointer: the user's keyboard.
int userKeyboard(Display* display) {
  int pointer = 0;
  if (!XIGetClientPointer(display, None, &pointer)) return -1;
  int count = 0;
  XIDeviceInfo* info = XIQueryDevice(display, pointer, &count);
  // For a master pointer, the attachment is the id of the master keyboard it is paired with.
  const int keyboard = info && count > 0 ? info[0].attachment : -1;
  if (info) XIFreeDeviceInfo(info);
  return keyboard;
}

void removeMaster(Display* display, int master) {
  XIRemoveMasterInfo remove{};
  remove.type = XIRemoveMaster;
  remove.deviceid = master;
  // Slave devices still attached to the master are left floating, not moved to another master.
  remove.return_mode = XIFloating;
  XIChangeHierarchy(display, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&remove), 1);
  XSync(display, False);
}

}  // namespace

// The process id in the name keeps two running helpers from finding, or removing, each other's
// devices.
X11KeyPoster::X11KeyPoster() : deviceName_(std::string(kDevicePrefix) + "-" + std::to_string(getpid())) {}

X11KeyPoster::~X11KeyPoster() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The worker looks at the stop flag only when the queue is empty, so this waits until the queued
  // keystrokes are sent and the device is removed.
  if (thread_.joinable()) thread_.join();
}

std::optional<int> X11KeyPoster::xKeycode(uint16_t key) {
  auto it = evdevCodes().find(key);
  if (it == evdevCodes().end()) return std::nullopt;
  // X keycodes are evdev codes plus 8: virtual key 0 is evdev 30 and so keycode 38.
  return it->second + 8;
}

bool X11KeyPoster::connect() {
  if (display_ && x11::isLost(display_)) {
    // The server went away (and its devices with it): start over with the next one.
    x11::closeConnection(display_);
    display_ = nullptr;
    masterKeyboard_ = masterPointer_ = xtestKeyboard_ = -1;
    removeAt_.reset();
  }
  if (display_) return true;
  display_ = x11::openConnection();
  if (!display_) return false;
  // The version numbers go in as the XInput version this client asks for (2.2) and are then
  // overwritten by the replies.
  int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
  if (!XQueryExtension(display_, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(display_, &major, &minor) != Success || !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
    // Nothing half usable is kept: the next keystroke finds no display and tries to connect
    // afresh.
    x11::closeConnection(display_);
    display_ = nullptr;
    return false;
  }
  return true;
}

bool X11KeyPoster::ensureDevice() {
  // The remembered id is checked against the server each time, since the device can disappear
  // while the connection lives on.
  if (masterKeyboard_ >= 0 && findDevices(display_, deviceName_).xtestKeyboard == xtestKeyboard_) return true;
  // A stale device of ours (left by a post cut short) goes first.
  if (Devices stale = findDevices(display_, deviceName_); stale.masterKeyboard >= 0) removeMaster(display_, stale.masterKeyboard);
  masterKeyboard_ = masterPointer_ = xtestKeyboard_ = -1;

  XIAddMasterInfo add{};
  add.type = XIAddMaster;
  add.name = const_cast<char*>(deviceName_.c_str());
  // Core events reach programs that do not listen through XInput2.
  add.send_core = True;
  add.enable = True;
  XIChangeHierarchy(display_, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1);
  XSync(display_, False);
  // The hierarchy request has no reply to say that it worked, so success is judged by whether the
  // new devices can be found.
  const Devices devices = findDevices(display_, deviceName_);
  if (devices.masterKeyboard < 0 || devices.xtestKeyboard < 0) {
    // A master without its XTEST keyboard is no use for typing and would otherwise stay on the
    // desktop.
    if (devices.masterKeyboard >= 0) removeMaster(display_, devices.masterKeyboard);
    return false;
  }
  masterKeyboard_ = devices.masterKeyboard;
  masterPointer_ = devices.masterPointer;
  xtestKeyboard_ = devices.xtestKeyboard;
  return true;
}

void X11KeyPoster::removeDevice() {
  if (display_ && masterKeyboard_ >= 0) removeMaster(display_, masterKeyboard_);
  masterKeyboard_ = masterPointer_ = xtestKeyboard_ = -1;
  removeAt_.reset();
}

void X11KeyPoster::run() {
  std::unique_lock lock(mutex_);
  // Each turn takes the first case that applies: a queued keystroke, then stopping, then a removal
  // that is due, then waiting. Everything is checked again after a wake, so an early or needless
  // one does no harm.
  while (true) {
    if (!queue_.empty()) {
      const Keystroke k = queue_.front();
      queue_.pop_front();
      // The X calls run without the lock, so other threads can queue keystrokes meanwhile.
      lock.unlock();
      send(k);
      // Each keystroke puts the removal off again, so a burst of typing shares one device.
      removeAt_ = std::chrono::steady_clock::now() + kLinger;
      lock.lock();
      // Set even when send() gave up, so the caller does not sit out the whole wait for a
      // keystroke that was dropped.
      done_ = k.serial;
      sent_.notify_all();
      continue;
    }
    if (stopping_) break;
    if (removeAt_ && std::chrono::steady_clock::now() >= *removeAt_) {
      // A keystroke queued while the lock is released is not missed: the loop looks at the queue
      // again before it waits.
      lock.unlock();
      removeDevice();
      x11::takeLastError(display_);
      lock.lock();
    } else if (removeAt_) {
      wake_.wait_until(lock, *removeAt_);
    } else {
      wake_.wait(lock);
    }
  }
  lock.unlock();
  removeDevice();
  x11::closeConnection(display_);
  display_ = nullptr;
}

void X11KeyPoster::post(uint16_t key, uint64_t flags) {
  auto keycode = xKeycode(key);
  // A key without a table entry is dropped without a sign to the caller.
  if (!keycode) return;
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  // Serials rise by one and a single worker takes the queue in order, so done_ reaching 7 means
  // that keystrokes 1 to 7 have been handled.
  const uint64_t serial = ++queued_;
  queue_.push_back({*keycode, flags, serial});
  // The new thread cannot take the lock until the wait below releases it.
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  wake_.notify_all();
  // Keys go out in order before post returns, as the callers expect of a synchronous post.
  sent_.wait_for(lock, kPostWait, [&] { return done_ >= serial; });
}

void X11KeyPoster::send(const Keystroke& k) {
  if (!connect() || !ensureDevice()) return;

  // Our keyboard types into whatever the user's keyboard types into.
  Window focus = None;
  const int user = userKeyboard(display_);
  if (user >= 0 && XIGetFocus(display_, user, &focus) == Success && focus != None) {
    XISetFocus(display_, masterKeyboard_, focus, CurrentTime);
    // Keys go to the window under the keyboard's pointer when it lies inside the focus window.
    // Toolkits that hand keys on only after a focus event of their own (Xt: xterm) take them
    // there, so our pointer rests in the middle of the focus window.
    XWindowAttributes attributes;
    if (masterPointer_ >= 0 && focus != PointerRoot && XGetWindowAttributes(display_, focus, &attributes))
      XIWarpPointer(display_, masterPointer_, None, focus, 0, 0, 0, 0, attributes.width / 2.0, attributes.height / 2.0);
  }

  // The XTest device calls need an XInput 1 device handle; the XInput2 id alone will not do.
  XDevice* device = XOpenDevice(display_, xtestKeyboard_);
  if (device) {
    std::vector<int> modifiers;
    // Command and Control both become the left Control key, pressed once even when both flags are
    // set.
    if (k.flags & (KeyFlags::command | KeyFlags::control)) modifiers.push_back(XKeysymToKeycode(display_, XK_Control_L));
    if (k.flags & KeyFlags::shift) modifiers.push_back(XKeysymToKeycode(display_, XK_Shift_L));
    if (k.flags & KeyFlags::option) modifiers.push_back(XKeysymToKeycode(display_, XK_Alt_L));
    // A keycode of 0 means that the keymap has no such key; it is skipped here and at the release.
    // Command with Shift goes out as Control down, Shift down, key down, key up, Shift up, Control
    // up.
    for (int m : modifiers)
      if (m) XTestFakeDeviceKeyEvent(display_, device, m, True, nullptr, 0, CurrentTime);
    XTestFakeDeviceKeyEvent(display_, device, static_cast<unsigned>(k.keycode), True, nullptr, 0, CurrentTime);
    XTestFakeDeviceKeyEvent(display_, device, static_cast<unsigned>(k.keycode), False, nullptr, 0, CurrentTime);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
      if (*it) XTestFakeDeviceKeyEvent(display_, device, *it, False, nullptr, 0, CurrentTime);
    XCloseDevice(display_, device);
  }
  // Waits until the server has processed the events, so that their errors have arrived before the
  // last one is taken and post() is told that the keystroke is done.
  XSync(display_, False);
  x11::takeLastError(display_);
}

}  // namespace orlin::platform
