// The controller of meeting notes: answers the meeting commands, runs the one meeting that may
// record at a time with its timers (levels, maximum length, end of the call), finishes it
// (transcribers, mixing) and turns periodic meeting detection on and off. Main thread.
#pragma once

#include "host/message.h"
#include "meetings/meeting_services.h"
#include "meetings/meeting_session.h"
#include "platform/joined_threads.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlin {

// Where a meeting start ("saveAudio" with "audioPath") asks to keep the audio, sets the
// session's audio path. Audio is kept only at an absolute path; any other path is logged, keeps
// no audio, and gives an "audio-path" warning saying why. Returns the warnings (an array).
Json takeAudioPath(const Json& message, MeetingSession& session);

class Meetings {
 public:
  explicit Meetings(MeetingServices services);
  ~Meetings();
  Meetings(const Meetings&) = delete;
  Meetings& operator=(const Meetings&) = delete;

  static Meetings& shared();
  static void setShared(Meetings* meetings);

  // One meeting command; replies itself.
  void handle(const Json& message);

  void start(const Json& message, const std::optional<Json>& rid);
  void stop(const std::string& reason);
  void setDetection(bool on);
  void schedule(const std::shared_ptr<MeetingSession>& session);
  void scheduleLimit(MeetingSession& session);
  void simulate(const Json& message, const std::optional<Json>& rid);
  // Ends any meeting at once: no event, no mix, raw files stay.
  void shutdown();

  // Other processes recording audio now (empty when that cannot be told), asked in place on the
  // caller's thread.
  std::vector<platform::AudioProcessUser> inputUsers();
  using InputUsersAnswer = std::optional<std::vector<platform::AudioProcessUser>>;
  // The same question asked off the main thread (where the services say so); `then` gets the
  // answer (none when the audio system could not be asked) on the main thread, unless the
  // controller has gone by then.
  void askInputUsers(std::function<void(InputUsersAnswer)> then);

  bool recording() const { return session != nullptr; }
  // Background threads started and not yet joined (mixes, real-time simulations).
  size_t backgroundThreads() const { return threads_.count(); }

  // One detection look, run by the detection timer every 3 s (filled by the desktop subsystem).
  std::function<void()> detectTick;

  std::shared_ptr<MeetingSession> session;
  TimerHandle detectTimer;
  std::optional<std::string> offeredFor;

 private:
  void callEndCheck(const std::shared_ptr<MeetingSession>& session);
  void callEndAnswer(const std::shared_ptr<MeetingSession>& session, TimePoint askedAt, const InputUsersAnswer& users);
  // Runs `work` on a thread of its own; finished threads are joined on the main thread.
  void runInBackground(std::function<void()> work);
  MainLoop& loop() { return *services_.loop; }

  MeetingServices services_;
  // Expires with the controller: delayed work checks it before touching the controller.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  // Declared last, so its threads are joined before anything they use goes.
  JoinedThreads threads_{services_.loop};
};

}  // namespace orlin
