// A connection to the PulseAudio (or PipeWire-Pulse) server on a threaded main loop, with every
// wait bounded so that a missing or stuck server never holds the caller for long. Never starts
// a server.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace orlin::platform::linux_pulse {

class PulseSession {
 public:
  // Connects, waiting at most `timeout`. On failure returns null and sets `*paError` to the
  // PulseAudio error code (PA_ERR_ACCESS when the server refuses this process,
  // PA_ERR_CONNECTIONREFUSED or PA_ERR_TIMEOUT when there is no server).
  static std::unique_ptr<PulseSession> connect(const std::string& appName,
                                               std::chrono::milliseconds timeout, int* paError);
  ~PulseSession();
  PulseSession(const PulseSession&) = delete;
  PulseSession& operator=(const PulseSession&) = delete;

  pa_threaded_mainloop* mainloop() const { return mainloop_; }
  pa_context* context() const { return context_; }

  // Runs `start` with the main loop locked; `start` issues an operation whose callback must call
  // signalDone(). Waits until then, or `timeout`. Returns false on time-out or a null operation.
  bool runOperation(const std::function<pa_operation*()>& start, std::chrono::milliseconds timeout);
  // For operation callbacks (they run on the main loop thread with the lock held).
  void signalDone();

  // The default sink and source names (empty when the server has none).
  struct ServerDefaults {
    std::string defaultSink;
    std::string defaultSource;
  };
  bool serverDefaults(ServerDefaults* out, std::chrono::milliseconds timeout);

 private:
  PulseSession() = default;
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  bool done_ = false;
};

}  // namespace orlin::platform::linux_pulse
