#include "orlin/helper_notices.h"

#include "orlin/json_fields.h"

namespace orlin::host {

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
  if (reason == "busy")
    return {"The microphone is busy" + (device.empty() ? std::string() : " (" + device + ")"),
            "Another program holds it. Close that program or choose another microphone in config.toml."};
  return {"Orlin could not start recording", textField(event, "message", "unknown error") +
                                                 ". Check the microphone setting in config.toml."};
}

std::optional<Notice> permissionNotice(const Json& p) {
  if (!p.is_object()) return std::nullopt;
  auto mic = p.find("microphone");
  if (mic != p.end() && mic->is_string() && *mic == "denied")
    return Notice{"Orlin may not use the microphone",
                  "The audio server refuses this program. Allow microphone access for Orlin and restart it."};
  auto ax = p.find("accessibility");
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

Notice shortcutsNotice() {
  return {"Orlin's shortcuts are not working",
          "The keyboard listener could not start. Run Orlin inside an X11 desktop session; Orlin keeps trying."};
}

}  // namespace orlin::host
