/*
 * Runs one Wayland connection on a thread of its own and shares it within the process. start()
 * connects, queues the first task and waits until two roundtrips have brought the globals and
 * their details, or until time runs out. After that, run() loops over posted tasks, due timers and
 * compositor events, sleeping in poll() until the socket, the wake descriptor or the next timer
 * needs it. The mutex guards the task queue, the waiters and the state flags; the protocol
 * objects, slots and timers belong to the loop's thread and need no lock. When the loop ends, it
 * destroys these objects before closing the display.
 */
#include "platform/linux/wayland/wayland_connection.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace orlin::platform::wayland {

namespace {

constexpr std::chrono::seconds kRetryInterval{1};
constexpr std::chrono::milliseconds kOpenTimeout{500};

void outputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t) {
  auto* o = static_cast<Output*>(data);
  // The xdg output gives the logical position and takes precedence; this one serves only without
  // it.
  if (!o->xdgOutput) o->x = x, o->y = y;
}
void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  auto* o = static_cast<Output*>(data);
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  o->modeWidth = width;
  o->modeHeight = height;
  // A mode of 3840 x 2160 at scale 2 gives 1920 x 1080. The scale may arrive after the mode, so
  // outputScale() computes the size again. With an xdg output this is a stopgap until xdgSize()
  // reports the real one.
  if (!o->xdgOutput || o->width == 0) {
    o->width = width / std::max(o->scale, 1);
    o->height = height / std::max(o->scale, 1);
  }
}
// Each event is applied as it arrives, so the end of a batch needs no work.
void outputDone(void*, wl_output*) {}
void outputScale(void* data, wl_output*, int32_t factor) {
  auto* o = static_cast<Output*>(data);
  o->scale = std::max(factor, 1);
  if (!o->xdgOutput && o->modeWidth > 0) {
    o->width = o->modeWidth / o->scale;
    o->height = o->modeHeight / o->scale;
  }
}
// The two null entries are for events added after version 2, the highest version outputs are bound
// with, so they are not called.
const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone, outputScale, nullptr, nullptr};

void xdgPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  auto* o = static_cast<Output*>(data);
  o->x = x;
  o->y = y;
}
void xdgSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
  auto* o = static_cast<Output*>(data);
  o->width = width;
  o->height = height;
}
void xdgDone(void*, zxdg_output_v1*) {}
void xdgName(void*, zxdg_output_v1*, const char*) {}
void xdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener = {xdgPosition, xdgSize, xdgDone, xdgName, xdgDescription};

// Called from both sides, because an output and the manager may be announced in either order;
// whichever comes second makes the xdg output.
void watchXdgOutput(Globals& g, Output& o) {
  if (!g.xdgOutputManager || o.xdgOutput) return;
  o.xdgOutput = zxdg_output_manager_v1_get_xdg_output(g.xdgOutputManager, o.output);
  zxdg_output_v1_add_listener(o.xdgOutput, &kXdgOutputListener, &o);
}

struct RegistryContext {
  Globals* globals;
  Offers* offers;
};

void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* ctx = static_cast<RegistryContext*>(data);
  Globals& g = *ctx->globals;
  const std::string iface = interface;
  auto bind = [&](const wl_interface* type, uint32_t maxVersion) {
    // Never above what the compositor announced, which would be a protocol error, nor above the
    // version this code knows: an output announced at 4 is bound at 2, one announced at 1 stays at
    // 1.
    return wl_registry_bind(registry, name, type, std::min(version, maxVersion));
  };
  if (iface == wl_seat_interface.name && !g.seat) {
    g.seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 2));
  } else if (iface == wl_shm_interface.name && !g.shm) {
    g.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (iface == wl_output_interface.name) {
    auto output = std::make_unique<Output>();
    output->name = name;
    output->output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
    // The listener keeps this address. It stays valid when the vector grows, because only the
    // unique_ptr moves.
    wl_output_add_listener(output->output, &kOutputListener, output.get());
    watchXdgOutput(g, *output);
    g.outputs.push_back(std::move(output));
  } else if (iface == zxdg_output_manager_v1_interface.name && !g.xdgOutputManager) {
    g.xdgOutputManager = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 2));
    for (auto& o : g.outputs) watchXdgOutput(g, *o);
  } else if (iface == zwp_virtual_keyboard_manager_v1_interface.name && !g.keyboardManager) {
    g.keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    ctx->offers->virtualKeyboard = true;
  } else if (iface == zwlr_data_control_manager_v1_interface.name && !g.dataControl) {
    g.dataControl = static_cast<zwlr_data_control_manager_v1*>(bind(&zwlr_data_control_manager_v1_interface, 2));
    ctx->offers->dataControl = true;
  } else if (iface == zwlr_foreign_toplevel_manager_v1_interface.name && !g.toplevelManagerName) {
    g.toplevelManagerName = name;
    g.toplevelManagerVersion = std::min(version, 3u);
    ctx->offers->foreignToplevel = true;
  } else if (iface == zwlr_screencopy_manager_v1_interface.name && !g.screencopy) {
    g.screencopyVersion = std::min(version, 3u);
    g.screencopy = static_cast<zwlr_screencopy_manager_v1*>(bind(&zwlr_screencopy_manager_v1_interface, 3));
    ctx->offers->screencopy = true;
  }
}

void destroyOutput(Output& o) {
  if (o.xdgOutput) zxdg_output_v1_destroy(o.xdgOutput);
  if (o.output) wl_output_destroy(o.output);
}

void registryRemove(void* data, wl_registry*, uint32_t name) {
  auto* ctx = static_cast<RegistryContext*>(data);
  auto& outputs = ctx->globals->outputs;
  std::erase_if(outputs, [name](const std::unique_ptr<Output>& o) {
    if (o->name != name) return false;
    // The protocol objects go before erase_if frees the Output, so no later event can reach freed
    // memory.
    destroyOutput(*o);
    return true;
  });
}
const wl_registry_listener kRegistryListener = {registryGlobal, registryRemove};

struct SyncContext {
  std::function<void()> done;
};
void syncDone(void* data, wl_callback* callback, uint32_t) {
  auto* ctx = static_cast<SyncContext*>(data);
  wl_callback_destroy(callback);
  // The context belongs to this one callback. It is freed before `done` runs, and `done` may
  // itself start another roundtrip.
  auto done = std::move(ctx->done);
  delete ctx;
  if (done) done();
}
const wl_callback_listener kSyncListener = {syncDone};

}  // namespace

std::shared_ptr<Connection> Connection::open(std::chrono::milliseconds timeout, const std::string& display) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  // Without a name, libwayland would try its default socket, wayland-0.
  if (display.empty() && (!name || !*name)) return nullptr;
  std::shared_ptr<Connection> connection(new Connection());
  if (!connection->start(timeout, display)) return nullptr;
  return connection;
}

bool Connection::start(std::chrono::milliseconds timeout, const std::string& display) {
  globals_.display = wl_display_connect(display.empty() ? nullptr : display.c_str());
  if (!globals_.display) return false;
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    wl_display_disconnect(globals_.display);
    globals_.display = nullptr;
    return false;
  }
  // The globals, then (a second round) the outputs' details.
  auto* registryContext = new RegistryContext{&globals_, &liveOffers_};
  registry_ = wl_display_get_registry(globals_.display);
  globals_.registry = registry_;
  wl_registry_add_listener(registry_, &kRegistryListener, registryContext);
  slots_.clear();
  // Queued before the thread exists and run in its first pass. The first sync answers after all
  // globals are announced and bound, the second after the events those bindings caused. offers_ is
  // filled before ready_ is set and not written again, so offers() can read it without the lock.
  post([this](Globals&) {
    afterRoundtrip([this] {
      afterRoundtrip([this] {
        {
          std::lock_guard lock(mutex_);
          offers_ = liveOffers_;
          ready_ = true;
        }
        changed_.notify_all();
      });
    });
  });
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return ready_ || lost_; });
  return ready_ && !lost_;
}

// Must not run on the connection's own thread, which cannot join itself. Once run() has ended, the
// display is null and teardown() returns early.
Connection::~Connection() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  teardown();
  if (wakeFd_ >= 0) close(wakeFd_);
}

void Connection::teardown() {
  // Services' objects first, then the globals, then the connection.
  timers_.clear();
  slots_.clear();
  if (!globals_.display) return;
  for (auto& o : globals_.outputs) destroyOutput(*o);
  globals_.outputs.clear();
  if (globals_.xdgOutputManager) zxdg_output_manager_v1_destroy(globals_.xdgOutputManager);
  if (globals_.keyboardManager) zwp_virtual_keyboard_manager_v1_destroy(globals_.keyboardManager);
  if (globals_.dataControl) zwlr_data_control_manager_v1_destroy(globals_.dataControl);
  if (globals_.screencopy) zwlr_screencopy_manager_v1_destroy(globals_.screencopy);
  if (globals_.shm) wl_shm_destroy(globals_.shm);
  if (globals_.seat) wl_seat_destroy(globals_.seat);
  if (registry_) {
    // Read from the registry, so it has to be deleted before the registry is destroyed.
    delete static_cast<RegistryContext*>(wl_registry_get_user_data(registry_));
    wl_registry_destroy(registry_);
    registry_ = nullptr;
  }
  // The destroy requests are only buffered until this sends them.
  wl_display_flush(globals_.display);
  wl_display_disconnect(globals_.display);
  // The null display makes a second teardown() harmless.
  globals_ = Globals{};
}

bool Connection::lost() const {
  std::lock_guard lock(mutex_);
  return lost_;
}

bool Connection::post(std::function<void(Globals&)> task) {
  {
    std::lock_guard lock(mutex_);
    if (lost_ || stopping_) return false;
    tasks_.push_back(std::move(task));
  }
  wake();
  return true;
}

// ask() registers its waiter before posting, so a connection lost in between still wakes the
// caller. Waiters of finished calls are cleared out here, which keeps the list from growing with
// each question.
void Connection::addWaiter(const std::shared_ptr<Waiter>& waiter) {
  std::lock_guard lock(mutex_);
  std::erase_if(waiters_, [](const std::weak_ptr<Waiter>& w) { return w.expired(); });
  if (lost_) {
    waiter->finish();
    return;
  }
  waiters_.push_back(waiter);
}

void Connection::afterRoundtrip(std::function<void()> done) {
  wl_callback* callback = wl_display_sync(globals_.display);
  wl_callback_add_listener(callback, &kSyncListener, new SyncContext{std::move(done)});
}

void Connection::runAt(Clock::time_point when, std::function<void(Globals&)> task) {
  timers_.emplace(when, std::move(task));
}

int Connection::runTimers() {
  while (!timers_.empty() && timers_.begin()->first <= Clock::now()) {
    // Moved out and erased before it runs, because the task may add timers through runAt().
    auto task = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    task(globals_);
  }
  if (timers_.empty()) return -1;
  // Rounded up: with 0.3 ms left, rounding down would give 0, and poll() would return at once over
  // and over until the timer is due.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(timers_.begin()->first - Clock::now());
  return static_cast<int>(std::max<int64_t>(wait.count(), 0));
}

void Connection::wake() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  // The eventfd adds up its writes, so several wakes before the loop gets there cost one pass and
  // one read.
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

void Connection::markLost() {
  std::vector<std::weak_ptr<Waiter>> waiters;
  {
    std::lock_guard lock(mutex_);
    lost_ = true;
    tasks_.clear();
    // Taken out under the lock and finished after it, so woken callers do not run into a held
    // mutex_.
    waiters.swap(waiters_);
  }
  changed_.notify_all();
  for (auto& w : waiters)
    if (auto waiter = w.lock()) waiter->finish();
}

void Connection::runTasks() {
  std::vector<std::function<void(Globals&)>> tasks;
  {
    std::lock_guard lock(mutex_);
    // Swapped out so that tasks run without the lock and can call post() themselves. What they add
    // waits for the next pass, which the wake descriptor starts without delay.
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) task(globals_);
}

void Connection::run() {
  wl_display* display = globals_.display;
  const int fd = wl_display_get_fd(display);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    runTasks();
    const int timeout = runTimers();
    // libwayland refuses to prepare a read while events are still queued, so those are dispatched
    // first; otherwise poll() could sleep on events already received. A prepared read has to end
    // in read_events or cancel_read.
    while (wl_display_prepare_read(display) != 0)
      if (wl_display_dispatch_pending(display) < 0) break;
    bool wantWrite = false;
    if (wl_display_flush(display) < 0) {
      if (errno == EAGAIN) {
        // The socket's buffer is full. Polling for POLLOUT resumes the flush once there is room.
        wantWrite = true;
      } else {
        wl_display_cancel_read(display);
        markLost();
        break;
      }
    }
    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
      wl_display_cancel_read(display);
      markLost();
      break;
    }
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      if (wl_display_read_events(display) < 0) {
        markLost();
        break;
      }
    } else {
      wl_display_cancel_read(display);
    }
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
    }
    // read_events only queues; the listeners, and with them the roundtrip callbacks, run here.
    // Requests they make are flushed at the start of the next pass.
    if (wl_display_dispatch_pending(display) < 0 || wl_display_get_error(display) != 0) {
      markLost();
      break;
    }
  }
  // Objects are destroyed on this thread, before the connection closes.
  teardown();
}

SharedConnection& SharedConnection::instance() {
  static SharedConnection shared;
  return shared;
}

std::shared_ptr<Connection> SharedConnection::get() {
  std::lock_guard lock(mutex_);
  if (connection_ && !connection_->lost()) return connection_;
  const auto now = Connection::Clock::now();
  // Measured from the start of the last attempt. If one began at 10.0 s and failed at 10.5 s, a
  // call at 10.8 s gets null at once and a call at 11.0 s tries again. The lock is held while
  // connecting, so other callers wait for that result instead of opening a second connection.
  if (lastTry_ && now - *lastTry_ < kRetryInterval) return connection_ && !connection_->lost() ? connection_ : nullptr;
  lastTry_ = now;
  connection_ = Connection::open(kOpenTimeout);
  return connection_;
}

}  // namespace orlin::platform::wayland
