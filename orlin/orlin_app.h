// The desktop app: reads the settings, starts the helper, and wires the helper's events to the
// dictation loop, meeting notes, notifications and the control socket, on one GLib main loop.
#pragma once

#include "orlin/app_state.h"
#include "orlin/config.h"
#include "orlin/config_watcher.h"
#include "orlin/control_socket.h"
#include "orlin/desktop_notifier.h"
#include "orlin/dictation_flow.h"
#include "orlin/helper_link.h"
#include "orlin/history_store.h"
#include "orlin/meeting_flow.h"
#include "orlin/model_download.h"
#include "orlin/recording_indicator.h"
#include "orlin/status_icon.h"
#include "orlin/terminal_progress.h"
#include "orlin/xdg_paths.h"

#include <glib.h>

#include <memory>

namespace orlin::host {

class OrlinApp {
 public:
  explicit OrlinApp(XdgPaths paths);
  ~OrlinApp();
  // Runs until SIGINT or SIGTERM, or until the helper cannot be kept running; the exit status.
  int run();

 private:
  void loadConfig(bool firstTime);
  bool startHelper();
  void onHelperEvent(const Json& event);
  void onHelperExit(int status);
  void sendConfiguration();
  void control(const std::string& request, ControlServer::Respond respond);
  void startStatusIcon();
  // Builds or drops the recording indicator as the settings say.
  void applyIndicatorSetting();
  // Shows what the app does now on the status icon (after any event that may change it).
  void refreshState();
  void toggleMeetingFromMenu();
  void openHistory();
  void openFile(const std::string& path, const std::string& what);
  static gboolean restartHelper(gpointer self);
  static gboolean probeHelper(gpointer self);
  static gboolean quit(gpointer self);

  XdgPaths paths_;
  GMainLoop* loop_ = nullptr;
  Config config_;
  DesktopNotifier notifier_;
  HelperLink helper_;
  std::unique_ptr<HistoryStore> history_;
  DictationFlow dictation_;
  MeetingFlow meetings_;
  ModelDownload modelDownload_;
  TerminalProgress terminalProgress_;
  std::unique_ptr<ConfigWatcher> watcher_;
  std::unique_ptr<ControlServer> control_;
  AppStateTracker state_;
  AppState shownState_ = AppState::idle;
  std::unique_ptr<StatusIcon> statusIcon_;
  std::unique_ptr<RecordingIndicator> indicator_;
  bool firstStart_ = false;  // no settings file was there: this is Orlin's first start
  int exitStatus_ = 0;
  int quickExits_ = 0;
  gint64 helperStartedAt_ = 0;
  guint restartTimer_ = 0;
  guint probeTimer_ = 0;
  int badLines_ = 0;
  bool hungTold_ = false;  // the helper was killed for not answering, and the user told so
  bool bindingsTold_ = false;  // what to bind for the trigger socket, said once a run
};

double wallClock();

}  // namespace orlin::host
