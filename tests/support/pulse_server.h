// A private audio server for one test, speaking PulseAudio's protocol: PulseAudio itself, or
// PipeWire with pipewire-pulse and WirePlumber (as Debian 12's GNOME runs them), chosen by
// ORLIN_TEST_AUDIO_SERVER ("pulseaudio", the default, or "pipewire"). Virtual devices:
//   - "speakers": a null sink, the default output;
//   - "micsink": a 16 kHz mono null sink that stands for the air in front of the microphone;
//   - "usbmic": a source remapped from micsink's monitor, described as "USB Microphone" with
//     device.bus=usb and device.class=sound; the default input.
// A silent low-latency stream is kept playing into micsink (a null sink otherwise runs with 2 s
// latency). The server and every helper process are stopped by pid when the object goes.
//
//   PulseServer pulse;
//   ASSERT_TRUE(pulse.ok()) << pulse.error();
//   pulse.exportToThisProcess();              // in-process clients (PULSE_SERVER)
//   HelperProcess helper(pulse.env());        // or a child process
//   ASSERT_TRUE(pulse.waitForMicrophone());   // before playing speech
//   pulse.playIntoMicrophone(wavPath);        // paplay -d micsink, waits until played
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/session_bus.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orlin::testing {

class PulseServer {
 public:
  static constexpr const char* kMicrophone = "usbmic";
  static constexpr const char* kMicrophoneName = "USB Microphone";
  static constexpr const char* kMicSink = "micsink";
  static constexpr const char* kSpeakers = "speakers";

  // What the server offers: the devices above, or only the speakers (a machine with an output
  // and no microphone: its default source is then the speakers' monitor).
  enum class Devices { speakersAndMicrophone, speakersOnly };

  enum class Kind { pulseaudio, pipewire };
  // ORLIN_TEST_AUDIO_SERVER's choice.
  static Kind kindFromEnvironment();

  explicit PulseServer(Devices devices = Devices::speakersAndMicrophone, Kind kind = kindFromEnvironment());
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // "unix:DIR/native".
  const std::string& address() const { return address_; }
  // PULSE_SERVER for a client process of this server.
  std::map<std::string, std::string> env() const;
  // Sets PULSE_SERVER in this process (for in-process clients); restored when the object goes.
  void exportToThisProcess();

  // Records short bursts from the virtual microphone until one returns data (a fresh virtual
  // microphone may deliver nothing for about two seconds). False after `seconds`.
  bool waitForMicrophone(double seconds = 20);

  // Plays a sound file into the microphone (paplay -d micsink) and waits until it has played.
  bool playIntoMicrophone(const std::string& wavPath, double timeoutSeconds = 60);
  // The same without waiting; the returned process is stopped by pid when dropped.
  ChildProcess startPlayingIntoMicrophone(const std::string& wavPath);
  // Plays a sound file to the default output ("speakers") and waits.
  bool playToSpeakers(const std::string& wavPath, double timeoutSeconds = 60);
  // The same without waiting, as a call's audio plays; the process is stopped when dropped.
  ChildProcess startPlayingToSpeakers(const std::string& wavPath);

  // Unloads the virtual microphone's module (the source disappears). True on success.
  bool unloadMicrophone();
  // Runs pactl against this server; returns its standard output ("" on failure).
  std::string pactl(const std::vector<std::string>& args, int* status = nullptr);
  // Sets the mute state of the speakers sink; reads it back.
  bool speakersMuted();
  bool setSpeakersMuted(bool muted);

  // Writes speech made with espeak-ng, converted to 16 kHz mono 16-bit WAV, at `wavPath`.
  static bool makeSpeechWav(const std::string& text, const std::string& wavPath);

  Kind kind() const { return kind_; }
  // The server's pid (0 when it is not running); with PipeWire, pipewire-pulse's.
  int pid() const { return pid_; }
  // Ends the server at once (SIGKILL), as a crash would, and waits until it is gone (with
  // PipeWire: pipewire-pulse, WirePlumber and PipeWire itself).
  void kill();
  const std::string& directory() const;

 private:
  bool start(Devices devices);
  bool startPulseAudio(const std::string& config);
  bool startPipeWire(const std::string& runtime, const std::string& home);
  bool loadDevices(Devices devices);
  void stopServer();
  Kind kind_;
  SessionBus bus_;                 // PipeWire's session bus
  std::vector<ChildProcess> pipewire_;  // pipewire, wireplumber, pipewire-pulse
  std::unique_ptr<TempDir> dir_;
  std::string address_;
  std::string error_;
  int pid_ = 0;
  ChildProcess keepAwake_;
  bool exported_ = false;
  bool hadOldServer_ = false;
  std::string oldServer_;
};

}  // namespace orlin::testing
