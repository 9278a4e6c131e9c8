/*
 * Finds the default output's monitor and records it, and tells which clients record and whether an
 * input device is active. Each question opens a short-lived PulseSession, issues introspection
 * requests through runOperation and gathers the replies in a struct on the caller's stack, which
 * the callbacks fill from the loop's thread. The tap closes that session before it hands the
 * monitor's name to its capture engine. List callbacks run once per item and once more at the end,
 * and only that last call may signal completion.
 */
#include "platform/linux/pulse/pulse_system_audio.h"

#include "platform/linux/pulse/pulse_capture.h"
#include "platform/linux/pulse/pulse_session.h"

#include <chrono>
#include <cstdlib>
#include <set>

namespace orlin::platform {

namespace {

using namespace std::chrono_literals;
using linux_pulse::PulseSession;
constexpr auto kTapConnectTimeout = 2000ms;
// Applies to each request, not to their sum: a tap start may spend about 2 s connecting and 2 s on
// each of two queries, so some 6 s before capture begins.
constexpr auto kTapOperationTimeout = 2000ms;
constexpr const char* kMeetingDomain = "orlin.meeting";

PlatformError stepError(const char* step, int code) {
  return PlatformError{kMeetingDomain, code, std::string(step) + " failed (" + std::to_string(code) + ")"};
}

struct OutputDevice {
  PulseSession* session = nullptr;
  bool found = false;
  std::string monitor;
  pa_sample_spec spec{};
};

bool queryOutput(PulseSession* session, const std::string& sink, OutputDevice* out) {
  out->session = session;
  // Being answered is not enough: for an unknown name the server replies with an error, which ends
  // the request with `found` still false. Both are therefore needed for success.
  const bool answered = session->runOperation(
      [&] {
        return pa_context_get_sink_info_by_name(
            session->context(), sink.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
              auto* q = static_cast<OutputDevice*>(userdata);
              // `eol` is positive after the last item and negative on an error; `info` is not
              // usable in either case. Signalling on an item instead would let the caller go on,
              // and cancel the operation, before the list is complete.
              if (eol != 0 || !info) {
                q->session->signalDone();
                return;
              }
              q->found = true;
              // Copied, because libpulse's info structures are valid only during the callback.
              q->monitor = info->monitor_source_name ? info->monitor_source_name : "";
              q->spec = info->sample_spec;
            },
            out);
      },
      kTapOperationTimeout);
  return answered && out->found;
}

class PulseSystemAudioTap final : public SystemAudioTap {
 public:
  ~PulseSystemAudioTap() override { stop(); }

  std::optional<PlatformError> start(std::function<void(const AudioBuffer&)> onBuffer,
                                     std::function<void(const PlatformError&)> onFailure) override {
    // A second start replaces the running capture instead of adding one beside it.
    stop();
    int code = 0;
    auto session = PulseSession::connect("orlin-helper meeting tap", kTapConnectTimeout, &code);
    // The fallback keeps the reported code from being 0 when connect gives no reason.
    if (!session) return stepError("Creating the system audio tap", code ? code : PA_ERR_CONNECTIONREFUSED);

    PulseSession::ServerDefaults defaults;
    if (!session->serverDefaults(&defaults, kTapOperationTimeout) || defaults.defaultSink.empty()) {
      return stepError("Finding the output device", -1);
    }
    OutputDevice output;
    if (!queryOutput(session.get(), defaults.defaultSink, &output) || output.monitor.empty()) {
      return stepError("Finding the output device", -1);
    }
    // Checked before the rate is used below, where it sets the buffer size.
    if (!pa_sample_spec_valid(&output.spec)) return stepError("Reading the tap format", 0);
    // The queries are done and their results copied into `output`, so this connection need not
    // stay open for as long as the capture runs.
    session.reset();

    // 20 ms buffers: the echo analysis works on 20 ms frames numbered from each buffer's start.
    CaptureRequest request;
    request.deviceUid = output.monitor;
    // A fiftieth of a second: 48000 Hz gives 960 frames, 44100 Hz gives 882. The minimum of 1
    // keeps a rate below 50 Hz from asking for empty buffers.
    request.framesPerBuffer = std::max<size_t>(1, output.spec.rate / 50);
    request.onBuffer = std::move(onBuffer);
    request.onFailure = std::move(onFailure);
    auto stream = engine_.startCapture(std::move(request));
    if (!stream) return stepError("Starting system audio", stream.error().code);
    stream_ = std::move(stream.value());
    return std::nullopt;
  }

  void stop() override {
    // Does nothing without a stream, so start, the destructor and callers may all call it, in any
    // number.
    if (stream_) stream_->stop();
    stream_.reset();
  }

 private:
  PulseAudioEngine engine_;
  std::unique_ptr<CaptureStream> stream_;
};

struct ClientQuery {
  PulseSession* session = nullptr;
  // Indexes of the sources that are monitors of an output. listSources fills the set and
  // listSourceOutputs reads it, so the two must run in that order on the same query.
  std::set<uint32_t> monitorSources;
  size_t sources = 0;
  bool inputRunning = false;
  std::vector<AudioProcessUser> users;
};

bool listSources(PulseSession* session, ClientQuery* q) {
  return session->runOperation(
      [&] {
        return pa_context_get_source_info_list(
            session->context(),
            [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
              auto* q = static_cast<ClientQuery*>(userdata);
              if (eol != 0 || !info) {
                q->session->signalDone();
                return;
              }
              ++q->sources;
              // A monitor runs whenever something records the output, the tap included, so it must
              // not count as a live input. Only sources that belong to no sink can set
              // `inputRunning`.
              if (info->monitor_of_sink != PA_INVALID_INDEX) {
                q->monitorSources.insert(info->index);
              } else if (info->state == PA_SOURCE_RUNNING) {
                q->inputRunning = true;
              }
            },
            q);
      },
      kTapOperationTimeout);
}

bool listSourceOutputs(PulseSession* session, ClientQuery* q) {
  return session->runOperation(
      [&] {
        return pa_context_get_source_output_info_list(
            session->context(),
            [](pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
              auto* q = static_cast<ClientQuery*>(userdata);
              if (eol != 0 || !info) {
                q->session->signalDone();
                return;
              }
              // Streams without a client (loopbacks, the server's own) are not processes;
              // paused streams and recordings of an output's monitor are not audio input.
              if (info->client == PA_INVALID_INDEX || info->corked) return;
              // With source 3 being a monitor and 4 a microphone, a client recording from 3 is
              // dropped here and one recording from 4 is listed.
              if (q->monitorSources.count(info->source)) return;
              AudioProcessUser user;
              // Clients set these properties themselves and may leave them out; the pid then keeps
              // its default. One entry is added per stream, so a process with two recordings
              // appears twice.
              if (const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID)) {
                user.pid = std::atoi(pid);
              }
              const char* id = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_ID);
              // Programs without an application id are named by their binary instead, and by an
              // empty string when they give neither.
              if (!id) id = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
              user.bundleId = id ? id : "";
              q->users.push_back(std::move(user));
            },
            q);
      },
      kTapOperationTimeout);
}

}  // namespace

std::unique_ptr<SystemAudioTap> PulseSystemAudio::makeTap() { return std::make_unique<PulseSystemAudioTap>(); }

std::optional<std::vector<AudioProcessUser>> PulseSystemAudio::recordingClients() {
  int code = 0;
  auto session = PulseSession::connect("orlin-helper audio users", kTapConnectTimeout, &code);
  // No value means the server could not be asked, which callers must keep apart from an empty
  // list: that one says nobody is recording.
  if (!session) return std::nullopt;
  ClientQuery q;
  q.session = session.get();
  if (!listSources(session.get(), &q)) return std::nullopt;
  if (!listSourceOutputs(session.get(), &q)) return std::nullopt;
  return q.users;
}

bool PulseSystemAudio::anyInputRunning() {
  int code = 0;
  auto session = PulseSession::connect("orlin-helper audio users", kTapConnectTimeout, &code);
  // Not knowing counts as running, here and when the query fails. Unlike recordingClients this
  // looks at device states, so streams without a client count as well.
  if (!session) return true;
  ClientQuery q;
  q.session = session.get();
  // An empty device list tells nothing: count input as running then.
  if (!listSources(session.get(), &q) || q.sources == 0) return true;
  return q.inputRunning;
}

}  // namespace orlin::platform
