#include "app/termination_signals.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace orlin {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int pipeFds[2] = {-1, -1};

void onSignal(int signal) {
  const int savedErrno = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // Non-blocking: when the pipe is full an ending is already on its way.
  [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &number, 1);
  errno = savedErrno;
}

}  // namespace

void installTerminationSignals() {
  if (pipeFds[0] >= 0) return;
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;  // the signals keep their default action
  ::fcntl(pipeFds[1], F_SETFL, ::fcntl(pipeFds[1], F_GETFL) | O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

void watchTerminationSignals(MainLoop& loop, std::function<void(int signal)> onSignal,
                             std::function<void()> onStuck, Duration grace) {
  if (pipeFds[0] < 0) return;
  std::thread([&loop, onSignal = std::move(onSignal), onStuck = std::move(onStuck), grace] {
    pthread_setname_np(pthread_self(), "orlin-signals");
    unsigned char number = 0;
    for (;;) {
      const ssize_t n = ::read(pipeFds[0], &number, 1);
      if (n == 1) break;
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    loop.post([onSignal, signal = static_cast<int>(number)] { onSignal(signal); });
    // The loop ends the process long before this unless it is held.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd entry{pipeFds[0], POLLIN, 0};
      const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0 && ::read(pipeFds[0], &number, 1) != 1) continue;
      break;  // a second signal, or the time is up
    }
    onStuck();
  }).detach();
}

}  // namespace orlin
