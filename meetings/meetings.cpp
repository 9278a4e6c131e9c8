/*
 * Carries out the host's meeting commands and holds the one current meeting in `session`. A start
 * builds a MeetingSession, makes it current once a source runs, and sets timers for levels, the
 * length limit and the end of the call. The stop command, the limit, a quiet call and lost
 * captures all lead to `stop`, which ends capture, waits for the transcribers, mixes kept audio in
 * the background and then reports "meetingStopped". `session` stays set until that report, so a
 * new start is refused meanwhile. Delayed callbacks check the weak `life_` before they use the
 * object.
 */
#include "meetings/meetings.h"

#include "host/io.h"
#include "host/recording_id.h"
#include "meetings/audio_processes.h"
#include "meetings/milliseconds.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orlin {

namespace {

// Not owned. The destructor clears it if it still points to the object being destroyed.
Meetings* sharedMeetings = nullptr;

constexpr double kLevelInterval = 0.15;
constexpr double kCallCheckInterval = 2.0;
constexpr double kCallQuietSeconds = 8.0;
// Timers fire a little late, and unevenly: a quiet period is counted in whole check intervals.
constexpr double kCallTickSlack = kCallCheckInterval / 2;
constexpr double kFinalizeTimeout = 20.0;
constexpr double kDetectInterval = 3.0;
// Timers further out than this are as good as never (and stay within the clock's range).
constexpr double kLongestDelay = 1.0e9;

// Negative delays become 0, so an overdue timer fires as soon as it can.
Duration delay(double s) { return seconds(std::clamp(s, 0.0, kLongestDelay)); }

// A length limit kept finite whatever the host sends: a sum past the largest double stays there.
double saturated(double seconds) {
  // NaN is sorted out first because `clamp` would hand it back unchanged. As a length limit, 0
  // then means the shortest delay `scheduleLimit` allows.
  if (std::isnan(seconds)) return 0;
  return std::clamp(seconds, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
}

Json kindsOf(const MeetingSession& s) {
  Json kinds = Json::array();
  for (const auto& src : s.sources) kinds.push_back(src->kind);
  return kinds;
}

}  // namespace

Meetings::Meetings(MeetingServices services) : services_(std::move(services)) {}

// Ends capture without finishing the transcripts or reporting "meetingStopped". Setting `stopping`
// also ends the feeding loop of a real-time simulation.
Meetings::~Meetings() {
  if (sharedMeetings == this) sharedMeetings = nullptr;
  detectTimer.cancel();
  if (session) {
    session->stopping = true;
    session->stopCapture();
  }
}

// `setShared` must have been given an object before this is called, as the pointer is dereferenced
// unchecked.
Meetings& Meetings::shared() { return *sharedMeetings; }
void Meetings::setShared(Meetings* meetings) { sharedMeetings = meetings; }

void Meetings::runInBackground(std::function<void()> work) { threads_.start(std::move(work)); }

// Blocks until the audio system answers. A failed query gives an empty list here, so callers that
// must tell failure from nobody recording use `askInputUsers`.
std::vector<platform::AudioProcessUser> Meetings::inputUsers() {
  return AudioProcesses::inputUsers(services_.systemAudio, services_.ownPid, services_.parentPid)
      .value_or(std::vector<platform::AudioProcessUser>{});
}

// `then` runs either before this returns or later from the main loop, depending on
// `audioQueriesInBackground`; callers must have their state ready for both. The worker uses copied
// values instead of members, and the answer is dropped if this object has gone by then.
void Meetings::askInputUsers(std::function<void(InputUsersAnswer)> then) {
  platform::SystemAudio* audio = services_.systemAudio;
  const int ownPid = services_.ownPid, parentPid = services_.parentPid;
  if (!services_.audioQueriesInBackground) return then(AudioProcesses::inputUsers(audio, ownPid, parentPid));
  MainLoop* mainLoop = &loop();
  std::weak_ptr<int> life = life_;
  runInBackground([audio, ownPid, parentPid, mainLoop, life, then = std::move(then)] {
    InputUsersAnswer users = AudioProcesses::inputUsers(audio, ownPid, parentPid);
    mainLoop->post([life, then, users = std::move(users)] {
      if (life.lock()) then(users);
    });
  });
}

void Meetings::handle(const Json& message) {
  const std::string cmd = msg::str(message, "cmd").value_or("");
  const auto rid = ridOf(message);
  if (cmd == "meetingStart") {
    start(message, rid);
  } else if (cmd == "meetingStop") {
    // A meeting that is already stopping counts as not recording, so a repeated stop gets an error
    // reply. The reply to a successful stop does not wait for the transcripts or the mix;
    // "meetingStopped" tells when those are done.
    if (session && !session->stopping) {
      const std::string id = session->id;
      stop(msg::str(message, "reason").value_or("ui"));
      IO::reply(rid, {{"ok", true}, {"meetingId", id}});
    } else {
      IO::reply(rid, {{"ok", false}, {"error", "not recording"}});
    }
  } else if (cmd == "meetingStatus") {
    // Answered when the audio system has told who records, with the meeting as it is then.
    askInputUsers([this, rid](const InputUsersAnswer& answer) {
      Json users = Json::array();
      // A failed query shows up as an empty list.
      for (const auto& u : answer.value_or(std::vector<platform::AudioProcessUser>{}))
        users.push_back({{"pid", u.pid}, {"bundleId", u.bundleId}});
      IO::reply(rid, {{"recording", session != nullptr},
                      {"meetingId", session ? Json(session->id) : Json(nullptr)},
                      {"stopping", session ? session->stopping.load() : false},
                      {"elapsedMs", session ? truncatedMs(session->elapsed()) : 0},
                      {"sources", session ? kindsOf(*session) : Json::array()},
                      {"inputUsers", users}});
    });
  } else if (cmd == "meetingDetect") {
    setDetection(msg::boolean(message, "on", false));
    IO::reply(rid, {{"ok", true}});
  } else if (cmd == "meetingExtend") {
    const auto addSec = msg::num(message, "addSec");
    if (session && !session->stopping && addSec && *addSec > 0) {
      // The extension is added to the total length, not counted from now: 7200 plus 1800 gives
      // 9000 seconds since the start. The limit timers must then be set anew, or the old ones
      // would still end the meeting at 7200.
      session->maxSec = saturated(session->maxSec + *addSec);
      scheduleLimit(*session);
      IO::reply(rid, {{"ok", true}, {"maxSec", session->maxSec}});
    } else {
      IO::reply(rid, {{"ok", false}, {"error", "not recording"}});
    }
  } else if (cmd == "simulateMeeting") {
    simulate(message, rid);
  } else {
    IO::reply(rid, {{"error", "unknown command"}});
  }
}

void Meetings::start(const Json& message, const std::optional<Json>& rid) {
  if (session) {
    IO::reply(rid, {{"ok", false}, {"error", "A meeting is already being recorded."}});
    return;
  }
  if (!services_.speechAnalyzer()) {
    IO::reply(rid, {{"ok", false}, {"error", "Meeting notes need macOS 26 or later for on-device transcription."}});
    return;
  }
  const std::string id = msg::str(message, "id").value_or(newRecordingId());
  auto s = std::make_shared<MeetingSession>(id, services_);
  s->maxSec = saturated(msg::num(message, "maxSec").value_or(7200));
  s->stopWhenCallEnds = msg::boolean(message, "stopWhenCallEnds", true);
  s->locale = msg::str(message, "locale").value_or(services_.locale ? services_.locale() : std::string("en-US"));
  s->contextualStrings = msg::strs(message, "contextualStrings");
  // Must come before the captures start, because preparing a source opens its raw file when audio
  // is to be kept.
  Json warnings = takeAudioPath(message, *s);
  std::optional<std::string> mic = msg::str(message, "mic");
  if (!mic && services_.micPreference) mic = services_.micPreference();

  // One failed capture is a warning and the meeting goes on with the other. The start fails only
  // when neither source could be added.
  if (auto error = s->startMic(mic)) warnings.push_back({{"code", "mic"}, {"message", error->description}});
  if (auto error = s->startSystem()) warnings.push_back({{"code", "system-audio"}, {"message", error->description}});

  if (s->sources.empty()) {
    s->stopCapture();
    IO::reply(rid, {{"ok", false}, {"error", "Orlin could not hear the microphone or the call audio."}, {"warnings", warnings}});
    return;
  }
  // Set before the timers and callbacks below, since they act through `stop`, which does nothing
  // without a current session.
  session = s;
  std::weak_ptr<int> life = life_;
  std::weak_ptr<MeetingSession> weak = s;
  // The session owns this callback, so a strong pointer in it would keep the session alive
  // forever. The comparison with `session` stops a late call from ending a newer meeting.
  s->onCapturesLost = [this, life, weak] {
    auto current = weak.lock();
    if (life.lock() && current && session == current) stop("device-lost");
  };
  schedule(s);
  if (services_.playCue) services_.playCue("start");
  IO::emit("meetingStarted", {{"meetingId", id}, {"sources", kindsOf(*s)}, {"warnings", warnings}});
  IO::reply(rid, {{"ok", true}, {"meetingId", id}, {"sources", kindsOf(*s)}, {"warnings", warnings}});
}

// The session owns these timers, so their callbacks hold it weakly.
void Meetings::schedule(const std::shared_ptr<MeetingSession>& s) {
  std::weak_ptr<MeetingSession> weak = s;
  s->timers.push_back(loop().every(seconds(kLevelInterval), [weak] {
    auto s = weak.lock();
    if (!s || s->stopping) return;
    // A source that did not start is reported with level 0.
    auto mic = s->source("mic");
    auto system = s->source("system");
    IO::emit("meetingLevel", {{"meetingId", s->id},
                              {"mic", mic ? static_cast<double>(mic->level()) : 0.0},
                              {"system", system ? static_cast<double>(system->level()) : 0.0}});
  }));
  scheduleLimit(*s);
  // A simulated meeting has no real call whose end could be watched.
  if (!s->simulated) {
    std::weak_ptr<int> life = life_;
    s->timers.push_back(loop().every(seconds(kCallCheckInterval), [this, life, weak] {
      auto s = weak.lock();
      if (!life.lock() || !s) return;
      callEndCheck(s);
    }));
  }
}

void Meetings::callEndCheck(const std::shared_ptr<MeetingSession>& s) {
  // A question still unanswered (a stalled audio server) makes this tick count as unanswered.
  if (s->stopping || !s->stopWhenCallEnds || s->callQueryPending) return;
  // Set before asking, because the answer may arrive inside the call and clear it again.
  s->callQueryPending = true;
  const TimePoint askedAt = loop().now();
  std::weak_ptr<MeetingSession> weak = s;
  askInputUsers([this, weak, askedAt](const InputUsersAnswer& users) {
    if (auto s = weak.lock()) callEndAnswer(s, askedAt, users);
  });
}

// The answer counts for the moment of the question, whenever it comes.
void Meetings::callEndAnswer(const std::shared_ptr<MeetingSession>& s, TimePoint askedAt, const InputUsersAnswer& users) {
  // Cleared before the early return, or one failed query would block all later checks of this
  // meeting.
  s->callQueryPending = false;
  // When the audio system cannot be asked, this tick neither counts as quiet nor as a call.
  if (!users || s->stopping || session != s) return;
  // Quiet counts only after somebody was seen recording, so notes started ahead of the call are
  // not ended by the wait. Any later use of an input restarts the quiet period.
  if (!users->empty()) {
    s->callSeen = true;
    s->quietSince.reset();
  } else if (s->callSeen) {
    if (!s->quietSince) s->quietSince = askedAt;
    // The threshold is 8 - 1 = 7 seconds. With checks every 2 seconds, the first quiet one gives
    // 0, then 2, 4, 6 and 8, so the fifth stops the meeting, even if timing makes it 7.9.
    if (toSeconds(askedAt - *s->quietSince) >= kCallQuietSeconds - kCallTickSlack) stop("call-ended");
  }
}

// Replaces the limit timers, so it can be called again whenever `maxSec` changes. The time left is
// counted from the meeting's start.
void Meetings::scheduleLimit(MeetingSession& s) {
  for (auto& t : s.limitTimers) t.cancel();
  s.limitTimers.clear();
  const double remaining = s.maxSec - s.elapsed();
  // With 7200 seconds left, the warning comes after 7140. With 70 or less there is none, as it
  // would follow within ten seconds.
  if (remaining > 70) {
    const std::string id = s.id;
    s.limitTimers.push_back(loop().after(delay(remaining - 60), [id] {
      IO::emit("meetingWarning",
               {{"meetingId", id}, {"code", "limit-soon"}, {"message", "Notes stop in one minute (maximum length)."}});
    }));
  }
  std::weak_ptr<int> life = life_;
  // A limit already reached, or nearly so, still leaves five seconds before the stop.
  s.limitTimers.push_back(loop().after(delay(std::max(remaining, 5.0)), [this, life] {
    if (life.lock()) stop("limit");
  }));
}

// Main thread. Later calls return at once because `stopping` is set before anything else happens.
void Meetings::stop(const std::string& reason) {
  if (!session || session->stopping) return;
  const std::shared_ptr<MeetingSession> s = session;
  s->stopping = true;
  s->stopCapture();
  if (services_.playCue) services_.playCue("stop");

  double duration = s->elapsed();
  // A simulated meeting is as long as its audio, not the time spent feeding it: sources ending at
  // 95 and 120 seconds give 120.
  if (s->simulated && !s->sources.empty()) {
    duration = 0;
    for (const auto& src : s->sources) duration = std::max(duration, src->offset() + src->seconds());
  }
  const int64_t durationMs = truncatedMs(duration);
  // Must be set before the transcribers finish, since the segments they still deliver are kept
  // within this length.
  s->setLengthMs(durationMs);

  std::weak_ptr<int> life = life_;
  // Shared by the normal end and the timeout: whichever comes first goes on to the report, and the
  // other does nothing.
  auto finished = std::make_shared<bool>(false);
  auto report = [this, life, s, reason, durationMs](const std::optional<std::string>& path) {
    Json event = {{"meetingId", s->id}, {"reason", reason}, {"durationMs", durationMs}};
    if (path) event["audioPath"] = *path;
    IO::emit("meetingStopped", std::move(event));
    // Frees the place for the next meeting. If `shutdown` has already dropped this session, there
    // is nothing to reset.
    if (life.lock() && session == s) session.reset();
  };
  std::function<void()> finishing = [this, life, s, finished, report] {
    if (*finished) return;
    *finished = true;
    if (!s->audioPath) {
      report(std::nullopt);
      return;
    }
    if (!life.lock()) return;
    MainLoop* mainLoop = &loop();
    const std::string path = *s->audioPath;
    // Mixing a long meeting would block the main thread, so a worker does it and posts the result
    // back. The captured `s` keeps the session and its raw file names alive until then. Without a
    // mixed file, the event carries no "audioPath".
    runInBackground([s, path, mainLoop, report] {
      auto mixed = s->mixAudio(path);
      mainLoop->post([report, mixed] { report(mixed); });
    });
  };

  // Starts at the full number of sources, so a transcriber that completes inside the loop cannot
  // bring it to zero while others are still to be asked.
  auto pending = std::make_shared<size_t>(s->sources.size());
  const bool analyzer = services_.speechAnalyzer();
  for (const auto& src : s->sources) {
    if (analyzer && src->transcriber) {
      src->finish([pending, finishing] {
        if (*pending > 0 && --*pending == 0) finishing();
      });
    } else {
      --*pending;
    }
  }
  // With no transcriber left to wait for, nothing else would trigger the end. Posting it lets the
  // caller send its reply first; if a completion already ran it, `finished` makes this a no-op.
  if (*pending == 0) loop().post(finishing);
  // A transcriber that never completes would otherwise keep `session` set and block new meetings.
  // After 20 seconds the meeting is reported with the segments delivered so far.
  loop().after(seconds(kFinalizeTimeout), [finished, finishing] {
    if (*finished) return;
    IO::log("meeting finalize timed out");
    finishing();
  });
}

void Meetings::setDetection(bool on) {
  // Cancelling first means that switching on twice restarts the interval instead of running two
  // timers.
  detectTimer.cancel();
  detectTimer = TimerHandle();
  if (!on) return;
  std::weak_ptr<int> life = life_;
  detectTimer = loop().every(seconds(kDetectInterval), [this, life] {
    if (life.lock() && detectTick) detectTick();
  });
}

// Unlike `stop`, this waits for nothing: transcribers are cancelled, no mix is made and
// "meetingStopped" is not sent from here. Kept raw files stay on the disk, and the log names them
// so the audio can be found.
void Meetings::shutdown() {
  if (!session) return;
  const std::shared_ptr<MeetingSession> s = session;
  s->stopping = true;
  s->stopCapture();
  if (services_.speechAnalyzer()) {
    for (const auto& src : s->sources) src->cancel();
  }
  std::string kept;
  for (const auto& raw : s->rawPaths()) kept += (kept.empty() ? "" : ", ") + raw;
  if (!kept.empty()) IO::log("meeting " + s->id + " ended unmixed; the recorded audio stays in " + kept);
  session.reset();
}

// Sets the session's audio path and keep flag when the message asks for audio, and returns the
// array to which `start` adds its own warnings. An empty or relative path costs the audio but not
// the meeting; a missing path or "saveAudio" gives no warning.
Json takeAudioPath(const Json& message, MeetingSession& session) {
  Json warnings = Json::array();
  const auto audioPath = msg::str(message, "audioPath");
  if (!msg::boolean(message, "saveAudio", false) || !audioPath) return warnings;
  if (!audioPath->empty() && audioPath->front() == '/') {
    session.audioPath = audioPath;
    session.keepAudio = true;
    return warnings;
  }
  IO::log("meeting " + session.id + ": audioPath \"" + *audioPath + "\" is not absolute; no audio is kept");
  warnings.push_back({{"code", "audio-path"},
                      {"message", "No audio will be kept: the audioPath \"" + *audioPath +
                                      "\" is not an absolute path, and the helper's working folder is not the host's."}});
  return warnings;
}

}  // namespace orlin
