// A small window at the top of the screen while Orlin records, with the microphone's live
// level: the sign that it listens on desktops without a status area. It never takes the keyboard
// focus: on X11 (and through XWayland) it is an override-redirect window; where the Wayland
// compositor offers the layer shell (sway, KDE Plasma) it is an overlay surface that takes no
// keyboard. Without either it shows nothing.
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;

namespace orlin::host {

class RecordingIndicator {
 public:
  RecordingIndicator() = default;
  ~RecordingIndicator();
  RecordingIndicator(const RecordingIndicator&) = delete;
  RecordingIndicator& operator=(const RecordingIndicator&) = delete;

  // Builds the window (hidden); false when there is no display to show it on. `how` then or
  // afterwards names the kind: "layer shell", "X11", "XWayland".
  bool start();
  const std::string& how() const { return how_; }

  void show();
  // The latest level (RMS, 0 to 1).
  void level(double rms);
  void hide();
  bool shown() const { return shown_; }

 private:
  static int draw(GtkWidget* widget, cairo_t* cr, void* self);
  void place();

  GtkWidget* window_ = nullptr;
  std::string how_;
  double level_ = 0;
  bool shown_ = false;
};

// On a Wayland desktop without the layer shell the indicator opens XWayland's display beside
// the default one, which GTK allows only where GDK_BACKEND names X11 too: a GDK_BACKEND that
// names Wayland alone gets X11 added after it (the default display stays Wayland's). Call it
// first in main, before any thread runs.
void allowIndicatorOnXWayland();

// The level as the bar shows it: 0 to 1, on a scale of decibels from -60 dB to 0 dB.
double levelFraction(double rms);

}  // namespace orlin::host
