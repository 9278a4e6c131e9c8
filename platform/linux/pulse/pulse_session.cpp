/*
 * Connects to the sound server and runs single requests on it, turning PulseAudio's callbacks into
 * blocking calls with a deadline. The calling thread takes the main loop's lock, issues a request
 * and polls until a callback on the loop's thread has changed the context state or set `done_`.
 * There is one `done_` per session, so operations must run one after another. The lock guards the
 * context and the flag alike, and the destructor takes the parts down in a fixed order.
 */
#include "platform/linux/pulse/pulse_session.h"

#include <chrono>

namespace orlin::platform::linux_pulse {

namespace {

void contextStateChanged(pa_context*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// Waits on the locked main loop until `ready()` or the deadline passes.
template <typename Pred>
bool waitLocked(pa_threaded_mainloop* loop, std::chrono::steady_clock::time_point deadline, Pred ready) {
  // The lock is held on entry, during each `ready()` and on both returns. The predicate is tested
  // before the clock, so even a zero time-out gets one look at the state.
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // pa_threaded_mainloop_wait has no time-out: poll with short unlocked sleeps instead.
    pa_threaded_mainloop_unlock(loop);
    // 2 ms. The loop's thread can only dispatch callbacks while the lock is free, so sleeping with
    // it held would stall the very event awaited.
    struct timespec ts{0, 2'000'000};
    nanosleep(&ts, nullptr);
    pa_threaded_mainloop_lock(loop);
  }
  return true;
}

}  // namespace

std::unique_ptr<PulseSession> PulseSession::connect(const std::string& appName,
                                                    std::chrono::milliseconds timeout, int* paError) {
  std::unique_ptr<PulseSession> session(new PulseSession());
  int dummy = 0;
  int& error = paError ? *paError : dummy;
  // Preset for the early returns below, which come before libpulse has an error of its own to
  // give.
  error = PA_ERR_CONNECTIONREFUSED;
  session->mainloop_ = pa_threaded_mainloop_new();
  if (!session->mainloop_) return nullptr;
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, appName.c_str());
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "app.orlin.desktop.helper");
  session->context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(session->mainloop_),
                                                   appName.c_str(), props);
  pa_proplist_free(props);
  if (!session->context_) return nullptr;
  // The loop's thread does not run yet, so the context can be set up without the lock; from the
  // start on, it needs the lock.
  pa_context_set_state_callback(session->context_, contextStateChanged, session->mainloop_);
  if (pa_threaded_mainloop_start(session->mainloop_) < 0) return nullptr;

  pa_threaded_mainloop_lock(session->mainloop_);
  bool connected = false;
  if (pa_context_connect(session->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pa_context* ctx = session->context_;
    const bool settled = waitLocked(session->mainloop_, deadline, [ctx] {
      const pa_context_state_t s = pa_context_get_state(ctx);
      // Failed and terminated states end the wait too, so a refusal is reported at once instead of
      // after the full time-out.
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!settled) {
      error = PA_ERR_TIMEOUT;
    } else if (pa_context_get_state(ctx) == PA_CONTEXT_READY) {
      connected = true;
      error = 0;
    } else {
      error = pa_context_errno(ctx);
    }
  } else {
    error = pa_context_errno(session->context_);
  }
  // Must come before the return below: the session's destructor stops the loop, which joins its
  // thread, and that thread needs the lock to finish.
  pa_threaded_mainloop_unlock(session->mainloop_);
  if (!connected) return nullptr;
  return session;
}

PulseSession::~PulseSession() {
  // Stopping first ends the loop's thread, so no callback runs during the rest and no lock is
  // needed. The context goes before the loop whose API it uses.
  if (mainloop_) pa_threaded_mainloop_stop(mainloop_);
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (mainloop_) pa_threaded_mainloop_free(mainloop_);
}

void PulseSession::signalDone() {
  done_ = true;
  pa_threaded_mainloop_signal(mainloop_, 0);
}

bool PulseSession::runOperation(const std::function<pa_operation*()>& start, std::chrono::milliseconds timeout) {
  pa_threaded_mainloop_lock(mainloop_);
  // Cleared under the lock and before `start`, so the callback of the new operation cannot set it
  // too early and have it wiped.
  done_ = false;
  pa_operation* op = start();
  bool ok = false;
  if (op) {
    ok = waitLocked(mainloop_, std::chrono::steady_clock::now() + timeout, [this] { return done_; });
    // Callbacks point at data on the caller's stack. Cancelling while still locked keeps a late
    // answer from writing there after this returns.
    if (!ok) pa_operation_cancel(op);
    pa_operation_unref(op);
  }
  pa_threaded_mainloop_unlock(mainloop_);
  return ok;
}

bool PulseSession::serverDefaults(ServerDefaults* out, std::chrono::milliseconds timeout) {
  struct Ctx {
    PulseSession* self;
    ServerDefaults* out;
  } ctx{this, out};
  // `ctx` and `out` are used from the loop's thread, but only until runOperation returns. True
  // means the server answered; the names may still be empty.
  return runOperation(
      [&] {
        return pa_context_get_server_info(
            context_,
            [](pa_context*, const pa_server_info* info, void* userdata) {
              auto* c = static_cast<Ctx*>(userdata);
              if (info) {
                c->out->defaultSink = info->default_sink_name ? info->default_sink_name : "";
                c->out->defaultSource = info->default_source_name ? info->default_source_name : "";
              }
              c->self->signalDone();
            },
            &ctx);
      },
      timeout);
}

}  // namespace orlin::platform::linux_pulse
