/*
 * Shows the app's state as a status area icon with a menu, and watches the session bus for a
 * status host. start creates the indicator, the menu and the watch; show and setTitle then update
 * what is displayed, and menu clicks return through activated to the callbacks in actions_. Until
 * start has created the indicator, show only stores its arguments and setTitle does nothing. Menu
 * signals and the bus watch carry a raw `this`, so the object must stay at one address while they
 * are connected.
 */
#include "orlin/status_icon.h"

#include "orlin/log_line.h"

#include <libayatana-appindicator/app-indicator.h>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace orlin::host {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Idle leaves the switch and shares the final return with any value outside the enum.
const char* description(AppState state) {
  switch (state) {
    case AppState::recording: return "Orlin is listening";
    case AppState::transcribing: return "Orlin is writing down what it heard";
    case AppState::meeting: return "Orlin is taking meeting notes";
    case AppState::idle: break;
  }
  return "Orlin is ready";
}

}  // namespace

// For a program at /opt/orlin/bin/orlin, `bin` is /opt/orlin/bin and the directory tried is
// /opt/orlin/share/orlin/icons. If that is not a directory, or the link cannot be read, the path
// fixed at build time is returned.
std::string statusIconDir() {
  char self[PATH_MAX];
  // readlink does not add a terminating zero, so the string below is built from the returned
  // length.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    const std::string exe(self, static_cast<size_t>(n));
    const std::string bin = exe.substr(0, exe.find_last_of('/'));
    const std::string installed = bin.substr(0, bin.find_last_of('/')) + "/share/orlin/icons";
    if (isDirectory(installed)) return installed;
  }
  return ORLIN_SOURCE_ICON_DIR;
}

StatusIcon::StatusIcon(std::string iconDir, Actions actions) : iconDir_(std::move(iconDir)), actions_(std::move(actions)) {}

StatusIcon::~StatusIcon() {
  // The watch goes first because its callbacks use this object. The tests cover an object whose
  // start was never called or failed early.
  if (hostWatch_) g_bus_unwatch_name(hostWatch_);
  if (indicator_) g_object_unref(indicator_);
  if (menu_) gtk_widget_destroy(menu_);
}

// Call it once: a second call would overwrite the indicator, menu and watch id without releasing
// the first ones.
bool StatusIcon::start() {
  // Numbers in the settings and in the helper's lines are read in the C locale; GTK keeps it.
  if (!gdk_display_get_default()) {
    // This works only before GTK is initialised, hence the order. If a display is already open,
    // both calls are skipped.
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) return false;
  }
  // Without a status host the library would fall back to an old-style tray icon after a while;
  // Debian 12's version of that fallback reads past the end of the icon theme's search path
  // and can crash. The app runs without an icon then instead (it says so once).
  auto* indicatorClass = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
  // The change is made on the class, so it applies to every indicator in the process.
  indicatorClass->fallback = nullptr;
  indicatorClass->unfallback = nullptr;  indicator_ = app_indicator_new_with_path("orlin", "orlin-idle", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                           iconDir_.c_str());
  app_indicator_set_title(indicator_, "Orlin");

  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  const auto add = [this](const char* label) {
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    g_signal_connect(item, "activate", G_CALLBACK(activated), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    return item;
  };
  // The item pointers are kept because activated tells the items apart by comparing them, and show
  // relabels the meeting item.
  meetingItem_ = add("Start meeting notes");
  historyItem_ = add("Open history");
  settingsItem_ = add("Open settings file");
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
  quitItem_ = add("Quit Orlin");
  gtk_widget_show_all(menu_);
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  // Needs the menu items to exist already, since show sets the meeting item's label.
  show(AppState::idle, false);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);

  // GLib reports whether the name has an owner soon after the watch begins, and again at each
  // change, so a missing host is noticed without polling.
  hostWatch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer self) { static_cast<StatusIcon*>(self)->hostPresent(true); },
      [](GDBusConnection*, const gchar*, gpointer self) { static_cast<StatusIcon*>(self)->hostPresent(false); }, this,
      nullptr);
  return true;
}

// Absences in a row are reported once. A host appearing clears the flag, so losing it later is
// reported again.
void StatusIcon::hostPresent(bool present) {
  if (present) {
    logLine("status icon shown by the desktop's status area");
    saidNoHost_ = false;
    return;
  }
  if (saidNoHost_) return;
  saidNoHost_ = true;
  logLine("this desktop has no status area (system tray) for Orlin's icon; Orlin works without it");
  if (actions_.noStatusArea) actions_.noStatusArea();
}

void StatusIcon::show(AppState state, bool meetingActive) {
  state_ = state;
  meetingActive_ = meetingActive;
  if (!indicator_) return;
  // The result must match an icon file name in iconDir_, without its .svg ending.
  const std::string icon = std::string("orlin-") + stateName(state);
  app_indicator_set_icon_full(indicator_, icon.c_str(), description(state));
  // In the attention status hosts show the attention icon in place of the normal one, so recording
  // depends on the icon set just below.
  app_indicator_set_status(indicator_, state == AppState::recording ? APP_INDICATOR_STATUS_ATTENTION
                                                                    : APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_attention_icon_full(indicator_, "orlin-recording", description(AppState::recording));
  gtk_menu_item_set_label(GTK_MENU_ITEM(meetingItem_), meetingActive ? "Stop meeting notes" : "Start meeting notes");
}

void StatusIcon::activated(GtkWidget* item, void* self) {
  auto* icon = static_cast<StatusIcon*>(self);
  // Calling an empty std::function throws, so actions left unset are skipped.
  const auto run = [](const std::function<void()>& action) {
    if (action) action();
  };
  if (item == icon->meetingItem_) run(icon->actions_.toggleMeeting);
  if (item == icon->historyItem_) run(icon->actions_.openHistory);
  if (item == icon->settingsItem_) run(icon->actions_.openSettings);
  if (item == icon->quitItem_) run(icon->actions_.quit);
}

void StatusIcon::setTitle(const std::string& title) {
  if (indicator_) app_indicator_set_title(indicator_, title.empty() ? "Orlin" : title.c_str());
}

}  // namespace orlin::host
