/*
 * Records from a PulseAudio source and hands the sound out as float buffers of a fixed frame
 * count. A call connects, asks the server for the source's rate, channels and channel map, and a
 * capture then keeps that connection for its record stream. PulseAudio delivers data and state
 * changes on the connection's main loop thread, where samples are gathered until a buffer is full
 * and passed to the request's onBuffer. Other threads touch the stream only under the main loop
 * lock, which the callbacks already hold.
 */
#include "platform/linux/pulse/pulse_capture.h"

#include "platform/linux/pulse/pulse_session.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <chrono>
#include <cstring>
#include <thread>

namespace orlin::platform {

namespace {

using namespace std::chrono_literals;
using linux_pulse::PulseSession;
constexpr auto kCaptureConnectTimeout = 2000ms;
constexpr auto kCaptureOperationTimeout = 2000ms;
constexpr auto kStreamTimeout = 3000ms;
constexpr const char* kDomain = "pulseaudio";

PlatformError paError(int code) { return PlatformError{kDomain, code, pa_strerror(code)}; }

// Writes `error` only when it returns null. A failed connect that leaves the code at 0 is reported
// as refused, so the error never carries the code for success.
std::unique_ptr<PulseSession> connectSession(const char* name, PlatformError* error) {
  int code = 0;
  auto session = PulseSession::connect(name, kCaptureConnectTimeout, &code);
  if (!session) *error = paError(code ? code : PA_ERR_CONNECTIONREFUSED);
  return session;
}

// Filled by the query's callback on the main loop thread; it carries the session so that the
// callback can end the caller's wait.
struct SourceFormat {
  PulseSession* session;
  bool found = false;
  bool monitor = false;
  pa_sample_spec spec{};
  pa_channel_map map{};
};

// Reads the format of a source (empty name: the default one) on a connected session.
bool querySource(PulseSession* session, const std::string& uid, SourceFormat* out) {
  const std::string name = uid.empty() ? "@DEFAULT_SOURCE@" : uid;
  const bool answered = session->runOperation(
      [&] {
        return pa_context_get_source_info_by_name(
            session->context(), name.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
              auto* q = static_cast<SourceFormat*>(userdata);
              // The callback comes once with the source and eol 0, then once more with eol set; an
              // error such as an unknown name brings only a call with eol negative. Waking the
              // waiter here alone covers both cases.
              if (eol != 0 || !info) {
                q->session->signalDone();
                return;
              }
              q->found = true;
              q->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
              q->spec = info->sample_spec;
              q->map = info->channel_map;
            },
            out);
      },
      kCaptureOperationTimeout);
  // The server falls back to an output's monitor as its default source when it has no
  // microphone; that is the computer's own sound, not an input. Named monitors (the call audio
  // tap's) are taken as asked.
  if (uid.empty() && out->monitor) return false;
  // An unknown name is answered too, so `found` has to tell a real source from an error.
  return answered && out->found;
}

class PulseCaptureStream final : public CaptureStream {
 public:
  PulseCaptureStream(std::unique_ptr<PulseSession> session, CaptureRequest request, const pa_sample_spec& spec)
      : session_(std::move(session)), request_(std::move(request)), spec_(spec) {
    // With 0 frames take() would never advance: each round would move 0 samples and hand out an
    // empty buffer.
    if (request_.framesPerBuffer == 0) request_.framesPerBuffer = 512;
    // pending_ never holds more than one buffer, so this one allocation lasts: 512 frames of 2
    // channels are 1024 floats.
    pending_.reserve(request_.framesPerBuffer * spec_.channels);
  }
  ~PulseCaptureStream() override { stop(); }

  // Connects the record stream and waits until it runs.
  std::optional<PlatformError> open(const pa_channel_map& map) {
    pa_threaded_mainloop_lock(session_->mainloop());
    stream_ = pa_stream_new(session_->context(), "orlin-helper capture", &spec_, &map);
    if (!stream_) {
      const int code = pa_context_errno(session_->context());
      pa_threaded_mainloop_unlock(session_->mainloop());
      return paError(code);
    }
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_read_callback(stream_, onRead, this);
    // The value -1 leaves a field to the server; tlength, prebuf and minreq matter to playback
    // only. fragsize asks for one buffer per delivery: 512 frames of 2 float channels are 512 * 8
    // = 4096 bytes.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(request_.framesPerBuffer * pa_frame_size(&spec_));
    int flags = PA_STREAM_ADJUST_LATENCY;
    // A source asked for by name must not be swapped for another by the server; a capture of the
    // default one may be moved.
    if (!request_.deviceUid.empty()) flags |= PA_STREAM_DONT_MOVE;
    if (pa_stream_connect_record(stream_, request_.deviceUid.empty() ? nullptr : request_.deviceUid.c_str(), &attr,
                                 static_cast<pa_stream_flags_t>(flags)) < 0) {
      const int code = pa_context_errno(session_->context());
      pa_threaded_mainloop_unlock(session_->mainloop());
      return paError(code);
    }
    const auto deadline = std::chrono::steady_clock::now() + kStreamTimeout;
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) {
        const int code = pa_context_errno(session_->context());
        pa_threaded_mainloop_unlock(session_->mainloop());
        return paError(code ? code : PA_ERR_UNKNOWN);
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        pa_threaded_mainloop_unlock(session_->mainloop());
        return paError(PA_ERR_TIMEOUT);
      }
      // The lock is let go while sleeping, since the main loop thread needs it to bring the stream
      // to READY.
      pa_threaded_mainloop_unlock(session_->mainloop());
      std::this_thread::sleep_for(2ms);
      pa_threaded_mainloop_lock(session_->mainloop());
    }
    // Until this is set onState stays silent, so a failure to open is returned here and not
    // reported through onFailure as well. onRead does not wait for it: buffers may arrive before
    // open() returns.
    running_ = true;
    pa_threaded_mainloop_unlock(session_->mainloop());
    return std::nullopt;
  }

  // Clears the callbacks before disconnecting, so the stream's own end is not taken for a failure.
  // As callbacks run under the lock, none is under way or follows once it is released. Must not be
  // called from onBuffer or onFailure, because the main loop thread may not take this lock. A
  // second call finds no session and returns.
  void stop() override {
    if (!session_) return;
    pa_threaded_mainloop_lock(session_->mainloop());
    running_ = false;
    if (stream_) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    pa_threaded_mainloop_unlock(session_->mainloop());
    session_.reset();
  }

 private:
  static void onState(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseCaptureStream*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (me->running_ && !PA_STREAM_IS_GOOD(state) && !me->failed_) {
      // A stream that breaks is reported once, however many state changes follow.
      me->failed_ = true;
      if (me->request_.onFailure) me->request_.onFailure(paError(pa_context_errno(pa_stream_get_context(stream))));
    }
  }

  static void onRead(pa_stream* stream, size_t, void* self) {
    auto* me = static_cast<PulseCaptureStream*>(self);
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &data, &bytes) < 0) return;
      // Zero bytes mean that nothing is queued, and then there is nothing to drop. A hole has null
      // data but a size, and must be dropped like data.
      if (bytes == 0) return;
      me->take(data, bytes);
      // Only after take(), which still reads from the memory that the drop gives back.
      pa_stream_drop(stream);
    }
  }

  // Adds captured bytes (null data is a hole: silence) and hands out every whole buffer.
  void take(const void* data, size_t bytes) {
    const size_t channels = spec_.channels;
    const size_t count = bytes / sizeof(float);
    const float* samples = static_cast<const float*>(data);
    const size_t perBuffer = request_.framesPerBuffer * channels;
    size_t done = 0;
    while (done < count) {
      // Takes what the buffer still lacks or what is left, whichever is less. With 1024 samples
      // per buffer, 1000 pending and 100 arriving, 24 complete the buffer and 76 start the next.
      const size_t n = std::min(perBuffer - pending_.size(), count - done);
      if (samples) pending_.insert(pending_.end(), samples + done, samples + done + n);
      else pending_.insert(pending_.end(), n, 0.0f);
      done += n;
      if (pending_.size() == perBuffer) {
        AudioBuffer buffer;
        buffer.format = {static_cast<double>(spec_.rate), static_cast<int>(channels)};
        buffer.type = SampleType::Float32;
        // Points into pending_, which is cleared and refilled after the call, so a receiver must
        // copy what it wants to keep.
        buffer.data = pending_.data();
        buffer.frames = request_.framesPerBuffer;
        if (request_.onBuffer) request_.onBuffer(buffer);
        pending_.clear();
      }
    }
  }

  std::unique_ptr<PulseSession> session_;
  CaptureRequest request_;
  pa_sample_spec spec_;
  pa_stream* stream_ = nullptr;
  std::vector<float> pending_;
  bool running_ = false;  // guarded by the main loop lock
  bool failed_ = false;
};

}  // namespace

// Connects just for this question. A missing source, an unanswered query and a default that is
// only a monitor all give PA_ERR_NOENTITY.
Result<AudioFormat> PulseAudioEngine::inputFormat(const std::string& deviceUid) {
  PlatformError error;
  auto session = connectSession("orlin-helper format", &error);
  if (!session) return error;
  SourceFormat q{session.get()};
  if (!querySource(session.get(), deviceUid, &q)) return paError(PA_ERR_NOENTITY);
  return AudioFormat{static_cast<double>(q.spec.rate), q.spec.channels};
}

Result<std::unique_ptr<CaptureStream>> PulseAudioEngine::startCapture(CaptureRequest request) {
  PlatformError error;
  auto session = connectSession("orlin-helper capture", &error);
  if (!session) return error;
  SourceFormat q{session.get()};
  if (!querySource(session.get(), request.deviceUid, &q)) return paError(PA_ERR_NOENTITY);
  // Keeps the source's own rate and channels and has the server convert the samples to native
  // floats, which take() relies on.
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, q.spec.rate, q.spec.channels};
  if (!pa_sample_spec_valid(&spec)) return paError(PA_ERR_INVALID);
  auto stream = std::make_unique<PulseCaptureStream>(std::move(session), std::move(request), spec);
  // On failure the stream's destructor runs stop(), which frees whatever open() had made.
  if (auto failed = stream->open(q.map)) return *failed;
  return std::unique_ptr<CaptureStream>(std::move(stream));
}

}  // namespace orlin::platform
