// One connection to the Wayland compositor named by WAYLAND_DISPLAY, with a thread of its own
// that dispatches the compositor's events. Every protocol object lives on that thread: callers
// hand it tasks, and wait for an answer only as long as they choose. A compositor that goes
// away marks the connection lost; its tasks are then dropped, and waiting callers see no answer
// at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_output;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwlr_data_control_manager_v1;
struct zwlr_screencopy_manager_v1;

namespace orlin::platform::wayland {

// An output and where it lies in the compositor's global (logical) space.
struct Output {
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  uint32_t name = 0;
  int x = 0, y = 0, width = 0, height = 0;  // logical
  int scale = 1;
  int modeWidth = 0, modeHeight = 0;  // pixels of the current mode
};

// What the compositor offers, bound once the connection is made. Connection thread only.
struct Globals {
  wl_display* display = nullptr;
  wl_seat* seat = nullptr;
  wl_shm* shm = nullptr;
  zxdg_output_manager_v1* xdgOutputManager = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;
  zwlr_data_control_manager_v1* dataControl = nullptr;
  wl_registry* registry = nullptr;
  // Bound by the window list itself, which must listen from its first event.
  uint32_t toplevelManagerName = 0, toplevelManagerVersion = 0;
  zwlr_screencopy_manager_v1* screencopy = nullptr;
  uint32_t screencopyVersion = 0;
  std::vector<std::unique_ptr<Output>> outputs;
};

// Which of the protocols the helper uses the compositor offers (interface names as announced).
struct Offers {
  bool virtualKeyboard = false;
  bool dataControl = false;
  bool foreignToplevel = false;
  bool screencopy = false;
};

class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  // State a service keeps on the connection's thread, destroyed there before the connection
  // closes (so its protocol objects go first).
  struct Slot {
    virtual ~Slot() = default;
  };

  // Connects and learns the compositor's globals, waiting at most `timeout`. `display` is a
  // socket name or path; empty means WAYLAND_DISPLAY. Empty when there is no such socket, no
  // compositor answers, or it does not answer in time.
  static std::shared_ptr<Connection> open(std::chrono::milliseconds timeout, const std::string& display = "");
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Any thread.
  const Offers& offers() const { return offers_; }
  bool lost() const;
  // Runs `task` on the connection's thread, after the tasks posted before it. False (and the
  // task is dropped) when the connection is lost.
  bool post(std::function<void(Globals&)> task);

  // Runs `task` on the connection's thread and waits at most `timeout` for it to call `reply`
  // (now or from a later event). Empty on time-out or loss.
  template <class T>
  std::optional<T> ask(std::function<void(Globals&, std::function<void(T)> reply)> task,
                       std::chrono::milliseconds timeout);

  // Connection thread only: runs `done` once the compositor has handled every request sent
  // before (a wl_display sync), and the state a service keeps here.
  void afterRoundtrip(std::function<void()> done);
  // Connection thread only: runs `task` there at `when` (tasks due at the same time in order).
  void runAt(Clock::time_point when, std::function<void(Globals&)> task);
  template <class S>
  S& slot() {
    auto& entry = slots_[std::type_index(typeid(S))];
    if (!entry) entry = std::make_unique<S>();
    return static_cast<S&>(*entry);
  }

 private:
  struct Waiter;
  Connection() = default;
  bool start(std::chrono::milliseconds timeout, const std::string& display);
  void run();
  void runTasks();
  int runTimers();  // the milliseconds to the next timer, -1 when none
  void markLost();
  void wake();
  void teardown();

  Globals globals_;
  Offers liveOffers_;  // connection thread
  Offers offers_;      // as found at start; read-only afterwards
  wl_registry* registry_ = nullptr;
  std::map<std::type_index, std::unique_ptr<Slot>> slots_;
  std::multimap<Clock::time_point, std::function<void(Globals&)>> timers_;
  int wakeFd_ = -1;
  std::thread thread_;

  mutable std::mutex mutex_;  // everything below
  std::condition_variable changed_;
  std::vector<std::function<void(Globals&)>> tasks_;
  bool ready_ = false;
  bool lost_ = false;
  bool stopping_ = false;
  std::vector<std::weak_ptr<Waiter>> waiters_;

  void addWaiter(const std::shared_ptr<Waiter>& waiter);
};

// A waiting caller, woken when its answer comes or the connection is lost.
struct Connection::Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  void finish() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    cv.notify_all();
  }
};

template <class T>
std::optional<T> Connection::ask(std::function<void(Globals&, std::function<void(T)> reply)> task,
                                 std::chrono::milliseconds timeout) {
  struct State : Waiter {
    std::optional<T> value;
  };
  auto state = std::make_shared<State>();
  addWaiter(state);
  std::weak_ptr<State> weak = state;
  const bool posted = post([task = std::move(task), weak](Globals& globals) {
    task(globals, [weak](T value) {
      if (auto s = weak.lock()) {
        {
          std::lock_guard lock(s->mutex);
          if (!s->done) s->value = std::move(value);
        }
        s->finish();
      }
    });
  });
  if (!posted) return std::nullopt;
  std::unique_lock lock(state->mutex);
  state->cv.wait_for(lock, timeout, [&] { return state->done; });
  state->done = true;  // a late answer is dropped
  return std::move(state->value);
}

// One connection shared by the Wayland services of the process, made again after the
// compositor went away (at most once a second).
class SharedConnection {
 public:
  static SharedConnection& instance();
  // The live connection, or empty when none can be made. Any thread.
  std::shared_ptr<Connection> get();

 private:
  std::mutex mutex_;
  std::shared_ptr<Connection> connection_;
  std::optional<Connection::Clock::time_point> lastTry_;
};

}  // namespace orlin::platform::wayland
