#include "platform/linux/atspi/atspi_nodes.h"

#include <cstdlib>

namespace orlin::platform::atspi {

namespace {
int state = 0;  // 0 not tried, 1 ready, -1 unavailable
}

bool ready() {
  if (state == 0) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    state = ((bus && *bus) || (runtime && *runtime)) && atspi_init() >= 0 ? 1 : -1;
    if (state == 1) atspi_set_timeout(250, 1000);
  }
  if (state == 1) {
    // Signals queued since the last query (cache updates) are taken in now.
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
  }
  return state == 1;
}

std::string take(gchar* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

bool hasState(AtspiAccessible* a, AtspiStateType s) {
  AtspiStateSet* set = atspi_accessible_get_state_set(a);
  if (!set) return false;
  const bool has = atspi_state_set_contains(set, s);
  g_object_unref(set);
  return has;
}

AtspiRole roleOf(AtspiAccessible* a) {
  GError* error = nullptr;
  AtspiRole role = atspi_accessible_get_role(a, &error);
  if (error) {
    g_error_free(error);
    return ATSPI_ROLE_INVALID;
  }
  return role;
}

AtspiAccessible* child(AtspiAccessible* a, int index) {
  GError* error = nullptr;
  AtspiAccessible* c = atspi_accessible_get_child_at_index(a, index, &error);
  if (error) g_error_free(error);
  return c;
}

int childCount(AtspiAccessible* a) {
  GError* error = nullptr;
  const int n = atspi_accessible_get_child_count(a, &error);
  if (error) {
    g_error_free(error);
    return 0;
  }
  return n;
}

std::string nameOf(AtspiAccessible* a) {
  GError* error = nullptr;
  std::string name = take(atspi_accessible_get_name(a, &error));
  if (error) {
    g_error_free(error);
    return "";
  }
  return name;
}

int processId(AtspiAccessible* application) {
  GError* error = nullptr;
  const guint pid = atspi_accessible_get_process_id(application, &error);
  if (error) {
    g_error_free(error);
    return 0;
  }
  return static_cast<int>(pid);
}

bool isWindowRole(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_ALERT: return true;
    default: return false;
  }
}

AtspiAccessible* activeWindow(AtspiAccessible* application) {
  const int n = childCount(application);
  for (int i = 0; i < n; ++i) {
    AtspiAccessible* w = child(application, i);
    if (!w) continue;
    if (hasState(w, ATSPI_STATE_ACTIVE)) return w;
    g_object_unref(w);
  }
  return nullptr;
}

bool activeFrame(AtspiAccessible** application, AtspiAccessible** window) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return false;
  bool found = false;
  const int n = childCount(desktop);
  for (int i = 0; i < n && !found; ++i) {
    AtspiAccessible* app = child(desktop, i);
    if (!app) continue;
    if (AtspiAccessible* w = activeWindow(app)) {
      *application = app;
      *window = w;
      found = true;
    } else {
      g_object_unref(app);
    }
  }
  g_object_unref(desktop);
  return found;
}

}  // namespace orlin::platform::atspi
