/*
 * Shows a small pill-shaped window with a red dot and a level bar. One successful start() builds
 * it hidden and settles how it reaches the screen; place() later reads that choice from how_ to
 * decide whether it must position the window itself. show() and level() store a level and queue a
 * redraw, and draw() turns the stored level into the bar's length through levelFraction(). Until
 * start() has made a window, show() and hide() do nothing.
 */
#include "orlin/recording_indicator.h"

#include <gtk-layer-shell.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orlin::host {
namespace {

constexpr int kWidth = 168;
constexpr int kHeight = 34;
constexpr int kTopMargin = 10;

}  // namespace

double levelFraction(double rms) {
  // Written as a negation so that NaN also gives 0, along with zero and negative levels, which
  // have no usable logarithm.
  if (!(rms > 0)) return 0;
  const double db = 20 * std::log10(rms);
  // An RMS of 0.1 is -20 dB, so (-20 + 60) / 60 fills two thirds of the bar; 0.001 is -60 dB and
  // leaves it empty.
  return std::clamp((db + 60) / 60, 0.0, 1.0);
}

void allowIndicatorOnXWayland() {
  const char* backends = std::getenv("GDK_BACKEND");
  // With the variable unset or empty GTK may try its backends freely, so there is nothing to
  // widen.
  if (!backends || !*backends) return;
  const std::string list = backends;
  if (list.find("x11") != std::string::npos || list.find('*') != std::string::npos) return;
  // GDK tries the names in order, so "wayland" becomes "wayland,x11" and Wayland still comes
  // first.
  setenv("GDK_BACKEND", (list + ",x11").c_str(), 1);
}

RecordingIndicator::~RecordingIndicator() {
  if (window_) gtk_widget_destroy(window_);
}

bool RecordingIndicator::start() {
  // GTK may be up already (the status icon); numbers are read in the C locale either way.
  if (!gdk_display_get_default()) {
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) return false;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  bool layerShell = false;
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    if (gtk_layer_is_supported()) {
      layerShell = true;
      how_ = "layer shell";
    } else {
      // A Wayland desktop without the layer shell (GNOME): its XWayland shows override-redirect
      // windows above the others, as it does X11 applications' menus.
      const char* x = std::getenv("DISPLAY");
      display = x && *x ? gdk_display_open(x) : nullptr;
      if (!display) return false;
      how_ = "XWayland";
    }
  }
#endif
  if (how_.empty()) how_ = "X11";

  // A popup is override-redirect on X11, so the window manager neither places nor focuses it; the
  // layer shell needs a toplevel.
  window_ = gtk_window_new(layerShell ? GTK_WINDOW_TOPLEVEL : GTK_WINDOW_POPUP);
  // The display may be the second one opened above, not GTK's default, so the window is tied to
  // its screen explicitly.
  gtk_window_set_screen(GTK_WINDOW(window_), gdk_display_get_default_screen(display));
  gtk_window_set_title(GTK_WINDOW(window_), "Orlin is listening");
  gtk_window_set_accept_focus(GTK_WINDOW(window_), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
  gtk_widget_set_size_request(window_, kWidth, kHeight);
  gtk_widget_set_app_paintable(window_, TRUE);
  // The see-through corners need an alpha visual and a compositor, and the visual has to be set
  // before the window is realized below.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gdk_display_get_default_screen(display));
      rgba && gdk_screen_is_composited(gdk_display_get_default_screen(display)))
    gtk_widget_set_visual(window_, rgba);
  if (layerShell) {
    gtk_layer_init_for_window(GTK_WINDOW(window_));
    gtk_layer_set_namespace(GTK_WINDOW(window_), "orlin-indicator");
    gtk_layer_set_layer(GTK_WINDOW(window_), GTK_LAYER_SHELL_LAYER_OVERLAY);
    // Anchored to the top edge alone, the surface is centred horizontally.
    gtk_layer_set_anchor(GTK_WINDOW(window_), GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    gtk_layer_set_margin(GTK_WINDOW(window_), GTK_LAYER_SHELL_EDGE_TOP, kTopMargin);
    gtk_layer_set_keyboard_mode(GTK_WINDOW(window_), GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  }
  g_signal_connect(window_, "draw", G_CALLBACK(draw), this);
  // Clicks go through to what is below it wherever the desktop allows (an empty input region).
  gtk_widget_realize(window_);
  if (GdkWindow* w = gtk_widget_get_window(window_)) {
    cairo_region_t* none = cairo_region_create();
    gdk_window_input_shape_combine_region(w, none, 0, 0);
    cairo_region_destroy(none);
  }
  return true;
}

void RecordingIndicator::place() {
  if (how_ == "layer shell") return;  // the compositor places it at the top, centred
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Some desktops name no primary monitor; the first one stands in.
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  // Below the desktop's panels (the work area leaves them out), at the top.
  GdkRectangle area{0, 0, 1280, 720};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  // A 1920 wide work area starting at x 0, y 32 puts the window at x (1920 - 168) / 2 = 876 and y
  // 42.
  gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - kWidth) / 2, area.y + kTopMargin);
}

void RecordingIndicator::show() {
  if (!window_) return;
  // Starts from an empty bar, not the level left from the last recording.
  level_ = 0;
  if (!shown_) {
    place();
    gtk_widget_show(window_);
  }
  shown_ = true;
  gtk_widget_queue_draw(window_);
  // Out at once, not at the loop's next turn: the person is already speaking.
  gdk_display_flush(gtk_widget_get_display(window_));
}

void RecordingIndicator::level(double rms) {
  level_ = rms;
  if (window_ && shown_) gtk_widget_queue_draw(window_);
}

void RecordingIndicator::hide() {
  if (!window_ || !shown_) return;
  shown_ = false;
  gtk_widget_hide(window_);
  gdk_display_flush(gtk_widget_get_display(window_));
}

int RecordingIndicator::draw(GtkWidget* widget, cairo_t* cr, void* self) {
  auto* indicator = static_cast<RecordingIndicator*>(self);
  const double w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  // SOURCE replaces the pixels, alpha included, so this paint clears the window to transparent;
  // with OVER it would change nothing.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // A dark rounded box, a red dot, and the level as a bar.
  const double r = h / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, w - r, r, r, -M_PI / 2, M_PI / 2);
  cairo_arc(cr, r, r, r, M_PI / 2, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 0.13, 0.13, 0.15, 0.92);
  cairo_fill(cr);
  cairo_arc(cr, r, r, h * 0.22, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 0.90, 0.16, 0.16);
  cairo_fill(cr);
  // At 168 by 34 the bar starts at x 32.3 and is 118.7 wide, ending where the right-hand rounding
  // begins.
  const double barX = h * 0.95, barW = w - barX - r, barY = h * 0.38, barH = h * 0.24;
  cairo_rectangle(cr, barX, barY, barW, barH);
  cairo_set_source_rgb(cr, 0.32, 0.32, 0.36);
  cairo_fill(cr);
  cairo_rectangle(cr, barX, barY, barW * levelFraction(indicator->level_), barH);
  cairo_set_source_rgb(cr, 0.35, 0.85, 0.45);
  cairo_fill(cr);
  // TRUE stops GTK's own drawing from running over this.
  return TRUE;
}

}  // namespace orlin::host
