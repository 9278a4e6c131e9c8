// The app's icon in the desktop's status area, through the StatusNotifierItem interface (KDE
// Plasma, sway's bar, Xfce, Cinnamon, GNOME with the AppIndicator extension), with a menu to
// start or stop meeting notes, open the history, open the settings file and quit. It lives on
// the app's GLib main loop. Without a display or without a status host on the session bus the
// app runs without it, and says so once.
#pragma once

#include "orlin/app_state.h"

#include <functional>
#include <string>

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace orlin::host {

class StatusIcon {
 public:
  struct Actions {
    std::function<void()> toggleMeeting;
    std::function<void()> openHistory;
    std::function<void()> openSettings;
    std::function<void()> quit;
    // The session has no status area (once a run, soon after start).
    std::function<void()> noStatusArea;
  };
  // `iconDir` holds orlin-idle.svg, orlin-recording.svg, orlin-transcribing.svg, orlin-meeting.svg.
  StatusIcon(std::string iconDir, Actions actions);
  ~StatusIcon();
  StatusIcon(const StatusIcon&) = delete;
  StatusIcon& operator=(const StatusIcon&) = delete;

  // False when there is no display to build the menu on.
  bool start();
  // The icon for `state`; the menu offers to stop meeting notes while `meetingActive`.
  void show(AppState state, bool meetingActive);
  // The title hosts show as the icon's tooltip; empty: "Orlin".
  void setTitle(const std::string& title);

 private:
  static void activated(GtkWidget* item, void* self);
  void hostPresent(bool present);

  std::string iconDir_;
  Actions actions_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkWidget* meetingItem_ = nullptr;
  GtkWidget* historyItem_ = nullptr;
  GtkWidget* settingsItem_ = nullptr;
  GtkWidget* quitItem_ = nullptr;
  unsigned hostWatch_ = 0;
  bool saidNoHost_ = false;
  AppState state_ = AppState::idle;
  bool meetingActive_ = false;
};

// Where the status icons are: beside an installed program (../share/orlin/icons), else in the
// source tree the program was built from.
std::string statusIconDir();

}  // namespace orlin::host
