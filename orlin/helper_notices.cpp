/*
 * Turns helper events and the outcome of a dictation into a Notice, ready to show. Nothing here
 * keeps state or shows anything; the texts are built from the arguments alone. JSON input is read
 * leniently: a missing or mistyped field matches no special case and ends in a general text or in
 * no notice. Where several cases could fit, the first test that matches decides, so the order of
 * the tests is part of the behaviour.
 */
#include "orlin/helper_notices.h"

#include "orlin/json_fields.h"

#include <csignal>
#include <cstring>

namespace orlin::host {

// The reason is matched exactly. One that is missing, not a string or not listed here falls
// through to the last return, which shows the event's own message, so an unlisted reason still
// reaches the user.
Notice micErrorNotice(const Json& event) {
  const std::string reason = textField(event, "reason");
  const std::string device = textField(event, "device");
  if (reason == "no-device")
    return {"Orlin found no microphone",
            "Connect a microphone, check that PulseAudio or PipeWire runs (pactl info), or set [audio] "
            "microphone in config.toml to one listed by `pactl list short sources`."};
  if (reason == "permission")
    return {"Orlin may not use the microphone",
            "The audio server refused access. Allow microphone access for Orlin (for a sandbox: its audio "
            "permission), then dictate again."};
  // The device is named only when the event carries one: "USB Mic" gives "The microphone is busy
  // (USB Mic)".
  if (reason == "busy")
    return {"The microphone is busy" + (device.empty() ? std::string() : " (" + device + ")"),
            "Another program holds it. Close that program or choose another microphone in config.toml."};
  return {"Orlin could not start recording", textField(event, "message", "unknown error") +
                                                 ". Check the microphone setting in config.toml."};
}

// Only an explicit refusal counts: an absent or mistyped field is passed over. Several refusals at
// once give one notice, in the order microphone, typing, shortcuts, so a later one shows only in a
// snapshot where the earlier ones are solved.
std::optional<Notice> permissionNotice(const Json& p) {
  if (!p.is_object()) return std::nullopt;
  auto mic = p.find("microphone");
  if (mic != p.end() && mic->is_string() && *mic == "denied")
    return Notice{"Orlin may not use the microphone",
                  "The audio server refuses this program. Allow microphone access for Orlin and restart it."};
  auto ax = p.find("accessibility");
  // This field is a boolean, unlike the two strings around it; get<bool>() throws on another type,
  // so the type is checked first.
  if (ax != p.end() && ax->is_boolean() && !ax->get<bool>())
    return Notice{"Orlin cannot type into other applications",
                  "The accessibility bus (AT-SPI) or the X server's XTest extension is not available. Install "
                  "at-spi2-core and run Orlin inside your X11 desktop session."};
  auto input = p.find("inputMonitoring");
  // "not-determined" is no refusal: a desktop that reports the shortcuts itself needs no
  // keyboard watching, and an X server that did not answer in time may well allow it.
  if (input != p.end() && input->is_string() && *input == "denied")
    return Notice{"Orlin cannot see your shortcuts",
                  "The X server does not let Orlin watch the keyboard. Run Orlin inside your X11 desktop session "
                  "(DISPLAY must be set)."};
  return std::nullopt;
}

Notice shortcutsNotice(bool wayland) {
  if (wayland)
    return {"Orlin's shortcuts are not working",
            "The desktop did not pass Orlin its shortcuts. On KDE Plasma, approve Orlin's shortcuts when the "
            "desktop asks; on GNOME or sway, add the key bindings Orlin named at its first start (the README's "
            "\"Shortcuts on Wayland\"). Orlin keeps trying."};
  return {"Orlin's shortcuts are not working",
          "The keyboard listener could not start. Run Orlin inside your desktop session (DISPLAY must name "
          "its X server); Orlin keeps trying."};
}

Notice nothingHeardNotice(const std::string& device, bool muted, double peakLevel) {
  const std::string microphone = device.empty() ? "the microphone" : "the microphone " + device;
  // Tested before the level, because a muted source delivers silence and would otherwise be
  // reported as too quiet, pointing the user to the wrong setting.
  if (muted)
    return {"Nothing was heard — " + microphone + " is muted",
            "Nothing was typed. Unmute it (in the sound settings, or with pactl set-source-mute "
            "@DEFAULT_SOURCE@ 0) and dictate again."};
  // Below this loudest level a recording held no speech that could be made out.
  constexpr double kQuiet = 0.02;
  // The bound itself counts as sound: a peak of 0.01 is too quiet, while 0.02 goes on to the last
  // text.
  if (peakLevel < kQuiet)
    return {"Nothing was heard — " + microphone + " is too quiet",
            "Nothing was typed. Raise its input volume in the sound settings, speak closer to it, or choose "
            "another microphone in config.toml ([audio] microphone)."};
  return {"Orlin heard no words",
          "Nothing was typed: " + microphone +
              " picked up sound but no speech was recognised. Hold the keys while you speak, and let go after "
              "the last word."};
}

std::string helperEndDescription(int status) {
  // A status above 128 is read as 128 plus a signal number, as shells do. The range 129 to 192
  // covers signals 1 to 64: 139 is signal 11, while 3 or 128 is told as a plain exit status.
  if (status > 128 && status < 128 + 65) {
    const int signal = status - 128;
    // The text may sit in a buffer that a later strsignal call overwrites, so it is copied into
    // the string at once.
    const char* name = strsignal(signal);
    return std::string("it was stopped by a signal (") + (name ? name : "unknown") + ", " + std::to_string(signal) + ")";
  }
  return "it exited with status " + std::to_string(status);
}

Notice helperRestartedNotice(int status) {
  return {"Orlin's helper stopped and was started again",
          "The part of Orlin that listens and types ended (" + helperEndDescription(status) +
              "). It runs again in a moment; a meeting in progress keeps what was heard so far. If this keeps "
              "happening, run orlin-helper on a terminal to see why."};
}

Notice noStatusAreaNotice(const std::string& currentDesktop) {
  const std::string title = "Orlin has no icon on this desktop";
  // XDG_CURRENT_DESKTOP may be a list separated by colons, such as "ubuntu:GNOME", so the name is
  // searched for, not compared. An empty value gets the general text.
  if (currentDesktop.find("GNOME") != std::string::npos)
    return {title,
            "GNOME shows status icons with the AppIndicator extension: install it (sudo apt install "
            "gnome-shell-extension-appindicator), log out and in, and turn it on in Extensions. Until then "
            "Orlin works without its menu; while it listens, an indicator shows at the top of the screen."};
  return {title,
          "Orlin's icon and menu need a status area (system tray) that speaks StatusNotifierItem, such as "
          "Xfce's panel with its Status Notifier plugin (xfce4-statusnotifier-plugin), KDE Plasma, or waybar "
          "on Wayland. Without one Orlin works all the same; while it listens, an indicator shows at the top "
          "of the screen."};
}

Notice noTargetNotice() {
  return {"Orlin found no place to type the text",
          "No window or text field had the keyboard focus, so the dictation is on the clipboard: click where "
          "it belongs and paste it with Ctrl+V. It is also kept in `orlin history`."};
}

}  // namespace orlin::host
