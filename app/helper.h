// The controller of the helper process: boot, the command dispatcher and the orderly end.
#pragma once

#include "host/command_table.h"
#include "host/message.h"
#include "app/mode.h"
#include "app/platform_services.h"
#include "app/settings.h"
#include "app/shortcut_actions.h"
#include "audio/cues.h"
#include "audio/output_ducker.h"
#include "audio/recorder.h"
#include "app/background_worker.h"
#include "permissions/permissions.h"
#include "shortcuts/hotkey_monitor.h"
#include "platform/main_loop.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orlin {

class Helper {
 public:
  static constexpr const char* kVersion = "0.1.0";
  using CommandHandler = CommandTable::Handler;

  Helper(MainLoop& loop, PlatformServices services);
  ~Helper();
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // The process's controller (set by main, or by a test).
  static Helper& shared();
  static void setShared(Helper* helper);

  void boot();
  void handle(const Json& message);
  void shutdown();
  // The end asked for by "quit" or the end of input: waits (on the loop, serving completions)
  // until every command taken before has had its reply, at most kEndGrace, then runs `end`.
  // Commands that arrive meanwhile are not served.
  static constexpr double kEndGrace = 2.0;  // seconds
  void endWhenAnswered(std::function<void()> end);

  // Subsystems add the commands they answer. A command handler gets the whole message and
  // replies itself (with IO::reply and the message's rid), now or later.
  void addCommand(const std::string& name, CommandHandler handler) { commands_.add(name, std::move(handler)); }
  // The table the subsystems register their commands into.
  CommandTable& commands() { return commands_; }

  // Hooks filled by the subsystems that provide them.
  // The availability word of local polishing ("unsupported" when unset): the last one known, at
  // once, while a fresh check runs in the background for the next asker ("ready", "status").
  std::function<std::string()> localPolishAvailability;
  // Which engine gives final text ("finalTranscription" of "ready" and "status"); answers at once.
  std::function<std::string()> finalTranscription;
  std::function<void()> shutdownMeetings;
  // The desktop's part of the end (the clipboard handed to the clipboard manager).
  std::function<void()> shutdownDesktop;
  // Ends the process after shutdown and flush (tests replace it).
  std::function<void(int status)> exitProcess;

  MainLoop& loop() { return loop_; }
  const PlatformServices& services() const { return services_; }
  Permissions& permissions() { return permissions_; }

  // Settings (written by "configure" and "recordShortcut").
  Settings settings;
  DeviceAndCueSettings deviceAndCueSettings;

  // Dictation session state.
  std::optional<std::string> recordingId;
  // The recording whose context is still to be read.
  std::optional<std::string> contextPending;
  Mode mode = Mode::dictation;

  // Audio and the dictation session (app/dictation_session.cpp).
  Recorder recorder;
  OutputDucker ducker;
  Cues cues;
  bool holding = false;  // the recording ends when its held shortcut is released
  TimePoint startedAt;
  Json context = Json::object();
  std::optional<std::string> selection;
  TimerHandle maxTimer;
  void begin(Mode newMode, bool held, const std::string& source);
  void stop(const std::string& source);
  void cancel(const std::string& reason);
  void switchToCommand();
  void latchHandsFree();
  void captureSelection(const std::string& id);
  // The context of the recording `id`, read from the accessibility tree after "recording" was
  // emitted; at once when it is still pending (the recording ends first).
  void completeContext(const std::string& id);
  // Seams filled by other subsystems. captureContext: the context object at the start of a
  // recording (empty object when unset); applicationContext: its application part, which the
  // window system tells at once, for the "recording" event (empty when unset); copySelection:
  // the selected text, delivered on the main thread; recordingChanged: told whether a recording
  // is active after every change.
  std::function<Json(bool includeText)> captureContext;
  std::function<Json()> applicationContext;
  std::function<void(std::function<void(std::optional<std::string>)>)> copySelection;
  std::function<void(bool recording)> recordingChanged;

  // The shortcut monitor and its supervision (app/supervision.cpp).
  HotkeyMonitor hotkeys;
  // What each shortcut does to the dictation (app/shortcut_actions.cpp).
  ShortcutActions shortcutActions{*this, hotkeys};
  void startHotkeys();
  void onTapRestarted(const std::string& reason);
  void schedulePermissionCheck();
  void checkPermissions(Json snapshot);
  // Runs a permission snapshot off the main thread; a worker thread when unset (tests run it
  // inline).
  std::function<void(std::function<void()>)> runInBackground;

  // The controller's reactions to the monitor's callbacks (app/hotkey_handlers.cpp).
  bool onHotkeyKey(HotkeyAction action, bool down, const Binding& binding);
  void onHotkeyModifiersChanged(ModifierSet before, ModifierSet after);
  void onHotkeyForeignKeyWhileHeld();
  void onHotkeyCustom(const std::string& name);
  void onHotkeyTyped();
  void onHotkeyFnDoubleTap();
  void onHotkeyFnTripleTap();

  // Supervision state.
  Json lastPermissions = Json::object();
  TimePoint nextTapAttempt = TimePoint::min();  // the distant past
  double tapBackoff = 1.5;                       // seconds
  std::optional<std::pair<bool, bool>> lastHotkeysReport;  // (running, listenOnly)
  // Where the desktop asked for the keys to be assigned, in the last report, when it did.
  std::optional<std::string> lastAssignKeys;

 private:
  void addControllerCommands();
  void addDictationCommands();
  void wireRecorder();
  void applyAudioSettings();
  void cancelWithoutEvents();
  void setRecordingId(std::optional<std::string> id);
  std::optional<std::string> audioFileFor(const std::string& id) const;
  void simulateRecording(const Json& message);
  void configure(const Json& message);
  void status(const Json& message);
  void addSpeechEngineFields(Json& fields) const;
  void wireHotkeys();
  void configureShortcuts(const Json& message, bool wasEnabled);
  void addShortcutCommands();
  void simulateFnTaps(const Json& message);
  Json customShortcutNames() const;

  // While "simulateFnTaps" scripts run: the monitor's own Fn callbacks and tap settings, put back
  // when the last script ends, and the fired lists of the scripts running, each tap recorded in
  // every one.
  struct FnSimulations {
    std::function<void(ModifierSet, ModifierSet)> onModifiersChanged;
    std::function<void()> onFnDoubleTap, onFnTripleTap;
    bool doubleTapHandsFree = false, tripleTapNotes = false;
    struct Script {
      std::shared_ptr<Json> fired;
      TimePoint start;
    };
    std::vector<Script> running;
  };
  std::optional<FnSimulations> fnSimulations_;

  MainLoop& loop_;
  PlatformServices services_;
  Permissions permissions_;
  CommandTable commands_;
  // Delayed work of the supervision holds this weakly and does nothing once the helper is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  TimerHandle permissionTimer_;
  // Commands taken (all but "quit"), and the process's reply count when this helper was made.
  uint64_t commandsTaken_ = 0;
  uint64_t repliesBefore_ = 0;
  bool ending_ = false;
  TimerHandle endTimer_;
  BackgroundWorker permissionWorker_;
};

}  // namespace orlin
