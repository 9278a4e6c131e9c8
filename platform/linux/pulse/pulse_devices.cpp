/*
 * Answers questions about sources and the default sink over one shared PulseAudio connection, and
 * turns the server's events into observer calls. A query holds mutex_, gets the live session and
 * waits while a callback on the main loop thread fills a struct on the caller's stack and signals
 * the end. Observers have a mutex of their own, because the main loop thread must never wait for
 * mutex_: its holder may be waiting for that very thread.
 */
#include "platform/linux/pulse/pulse_devices.h"

#include <chrono>
#include <cstring>

namespace orlin::platform {

namespace {

using namespace std::chrono_literals;
using linux_pulse::PulseSession;
constexpr auto kConnectTimeout = 1500ms;
constexpr auto kOperationTimeout = 2000ms;

std::string prop(const pa_proplist* list, const char* key) {
  const char* v = list ? pa_proplist_gets(list, key) : nullptr;
  return v ? v : "";
}

struct SourceQuery {
  PulseSession* session;
  std::vector<AudioSourceFacts> sources;
};

// Called once per source and a last time with eol set, for the end of the list or an error; only
// that last call ends the wait.
void collectSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* q = static_cast<SourceQuery*>(userdata);
  if (eol != 0 || !info) {
    q->session->signalDone();
    return;
  }
  AudioSourceFacts f;
  // PulseAudio counts from 0, while 0 means "none" in defaultSourceId() and defaultSinkId(): index
  // 0 becomes id 1.
  f.id = info->index + 1;
  f.name = info->name ? info->name : "";
  f.description = info->description ? info->description : "";
  f.bus = prop(info->proplist, PA_PROP_DEVICE_BUS);
  f.formFactor = prop(info->proplist, PA_PROP_DEVICE_FORM_FACTOR);
  f.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
  f.channels = info->sample_spec.channels;
  f.muted = info->mute != 0;
  // Sources made by modules (remap, loopback, null source, echo cancel and other filters) carry
  // no hardware flag; filters name their master device, null sources call themselves abstract.
  const std::string deviceClass = prop(info->proplist, PA_PROP_DEVICE_CLASS);
  // One sign is enough: a source with the hardware flag still counts as virtual when it names a
  // master device.
  f.isVirtual = (info->flags & PA_SOURCE_HARDWARE) == 0 || deviceClass == "filter" || deviceClass == "abstract" ||
                !prop(info->proplist, "device.master_device").empty();
  q->sources.push_back(std::move(f));
}

// The starting values, id 0 and no mute state, remain when the server reports no such device.
struct IndexQuery {
  PulseSession* session;
  uint32_t id = 0;
  std::optional<bool> muted;
};

// Fills both id and mute state, so it serves defaultSinkId() and defaultSinkMuted() alike.
void collectSinkIndex(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* q = static_cast<IndexQuery*>(userdata);
  if (eol != 0 || !info) {
    q->session->signalDone();
    return;
  }
  q->id = info->index + 1;
  q->muted = info->mute != 0;
}

void collectSourceIndex(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* q = static_cast<IndexQuery*>(userdata);
  if (eol != 0 || !info) {
    q->session->signalDone();
    return;
  }
  q->id = info->index + 1;
}

}  // namespace

PulseAudioDevices::PulseAudioDevices() = default;

PulseAudioDevices::~PulseAudioDevices() {
  std::lock_guard lock(mutex_);
  dropSession();
}

// Call with mutex_ held. The callbacks are cleared under the main loop lock first, so closing the
// connection neither reaches observers as a change nor calls into an object being destroyed. The
// lock is released before the session goes.
void PulseAudioDevices::dropSession() {
  if (!session_) return;
  pa_threaded_mainloop_lock(session_->mainloop());
  pa_context_set_state_callback(session_->context(), nullptr, nullptr);
  pa_context_set_subscribe_callback(session_->context(), nullptr, nullptr);
  pa_threaded_mainloop_unlock(session_->mainloop());
  session_.reset();
}

void PulseAudioDevices::onContextState(pa_context* context, void* self) {
  auto* me = static_cast<PulseAudioDevices*>(self);
  // A lost connection counts as a change, as the devices known so far may no longer hold. The
  // session is not dropped here, on its own thread; the next call of session() replaces it.
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) me->notifyObservers();
}

// The event's kind and index are ignored: observers learn only that something changed and have to
// ask again.
void PulseAudioDevices::onSubscription(pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
  static_cast<PulseAudioDevices*>(self)->notifyObservers();
}

// Runs on the main loop thread with observersMutex_ held. An observer must therefore neither add
// or remove observers nor query the devices from within its call; it should pass the work to
// another thread.
void PulseAudioDevices::notifyObservers() {
  std::lock_guard lock(observersMutex_);
  for (auto& [token, observer] : observers_)
    if (observer) observer();
}

PulseSession* PulseAudioDevices::session() {
  if (session_ && pa_context_get_state(session_->context()) != PA_CONTEXT_READY) dropSession();
  if (session_) return session_.get();
  int error = 0;
  session_ = PulseSession::connect("orlin-helper devices", kConnectTimeout, &error);
  if (!session_) return nullptr;
  pa_threaded_mainloop_lock(session_->mainloop());
  pa_context_set_state_callback(session_->context(), onContextState, this);
  pa_context_set_subscribe_callback(session_->context(), onSubscription, this);
  // Source events tell of devices that come, go or change, server events of a new default.
  pa_operation* op = pa_context_subscribe(
      session_->context(),
      static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr, nullptr);
  // Gives up only this reference; the request goes on, and its result is not awaited.
  if (op) pa_operation_unref(op);
  pa_threaded_mainloop_unlock(session_->mainloop());
  return session_.get();
}

std::vector<AudioSourceFacts> PulseAudioDevices::sources() {
  std::lock_guard lock(mutex_);
  PulseSession* s = session();
  if (!s) return {};
  SourceQuery q{s, {}};
  // A list that did not finish in time is given up whole, not returned in part.
  if (!s->runOperation([&] { return pa_context_get_source_info_list(s->context(), collectSource, &q); },
                       kOperationTimeout))
    return {};
  return q.sources;
}

// Gives 0 without a server, without an answer in time or without a default source.
uint32_t PulseAudioDevices::defaultSourceId() {
  std::lock_guard lock(mutex_);
  PulseSession* s = session();
  if (!s) return 0;
  IndexQuery q{s};
  if (!s->runOperation(
          [&] { return pa_context_get_source_info_by_name(s->context(), "@DEFAULT_SOURCE@", collectSourceIndex, &q); },
          kOperationTimeout))
    return 0;
  return q.id;
}

uint32_t PulseAudioDevices::defaultSinkId() {
  std::lock_guard lock(mutex_);
  PulseSession* s = session();
  if (!s) return 0;
  IndexQuery q{s};
  if (!s->runOperation(
          [&] { return pa_context_get_sink_info_by_name(s->context(), "@DEFAULT_SINK@", collectSinkIndex, &q); },
          kOperationTimeout))
    return 0;
  return q.id;
}

// No value means that the state is unknown, which callers must keep apart from "not muted".
std::optional<bool> PulseAudioDevices::defaultSinkMuted() {
  std::lock_guard lock(mutex_);
  PulseSession* s = session();
  if (!s) return std::nullopt;
  IndexQuery q{s};
  if (!s->runOperation(
          [&] { return pa_context_get_sink_info_by_name(s->context(), "@DEFAULT_SINK@", collectSinkIndex, &q); },
          kOperationTimeout))
    return std::nullopt;
  return q.muted;
}

bool PulseAudioDevices::setDefaultSinkMuted(bool muted) {
  std::lock_guard lock(mutex_);
  PulseSession* s = session();
  if (!s) return false;
  struct Ctx {
    PulseSession* session;
    bool success = false;
  } ctx{s};
  const bool answered = s->runOperation(
      [&] {
        return pa_context_set_sink_mute_by_name(
            s->context(), "@DEFAULT_SINK@", muted ? 1 : 0,
            [](pa_context*, int success, void* userdata) {
              auto* c = static_cast<Ctx*>(userdata);
              c->success = success != 0;
              c->session->signalDone();
            },
            &ctx);
      },
      kOperationTimeout);
  // An answer in time may still be a refusal, so both are needed.
  return answered && ctx.success;
}

int PulseAudioDevices::addChangeObserver(std::function<void()> observer) {
  int token = 0;
  {
    // The scope frees observersMutex_ before session() takes the main loop lock. Held together
    // they could lock up with notifyObservers(), which takes them the other way round.
    std::lock_guard lock(observersMutex_);
    token = nextToken_++;
    observers_[token] = std::move(observer);
  }
  // Notices come over the connection: make sure there is one.
  std::lock_guard lock(mutex_);
  // Without a server the observer stays registered, and gets notices once a later query connects.
  session();
  return token;
}

void PulseAudioDevices::removeChangeObserver(int token) {
  // Waits for a round of notices under way, so the observer is not called again once this returns.
  // An unknown token changes nothing.
  std::lock_guard lock(observersMutex_);
  observers_.erase(token);
}

}  // namespace orlin::platform
