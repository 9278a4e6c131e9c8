/*
 * Runs a private audio server, PulseAudio or PipeWire, in a temporary directory, with virtual
 * speakers and optionally a virtual microphone. Everything addresses the server through address_,
 * which env() hands to child processes as PULSE_SERVER and exportToThisProcess() sets for the test
 * itself. The constructor starts the server and cleans up after a failed start, leaving the cause
 * in error_. Sound reaches the microphone by being played into a null sink whose monitor the
 * microphone records. Control goes through the pactl tool, and kill() ends the server abruptly
 * where stopServer() ends it in order.
 */
#include "tests/support/pulse_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orlin::testing {

namespace {

using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads what the child writes to standard output until it ends or `seconds` pass; returns the
// number of bytes (and the text if asked).
size_t readOutput(ChildProcess& child, double seconds, std::string* text) {
  size_t total = 0;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (child.stdoutFd() >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{child.stdoutFd(), POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left.count()));
    // A signal only interrupts the wait; the remaining time is worked out anew on the next round.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char chunk[8192];
    const ssize_t n = ::read(child.stdoutFd(), chunk, sizeof chunk);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
    if (text) text->append(chunk, static_cast<size_t>(n));
  }
  return total;
}

// Signal 0 only tests whether the process exists, and EPERM means it does but belongs to someone
// else. The pid must be positive, since kill() takes 0 and negative numbers as groups of
// processes.
bool processAlive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

PulseServer::Kind PulseServer::kindFromEnvironment() {
  const char* kind = std::getenv("ORLIN_TEST_AUDIO_SERVER");
  // An unset variable or any other value selects PulseAudio.
  return kind && std::string(kind) == "pipewire" ? Kind::pipewire : Kind::pulseaudio;
}

PulseServer::PulseServer(Devices devices, Kind kind) : kind_(kind), dir_(std::make_unique<TempDir>()) {
  if (!start(devices)) stopServer();
}

PulseServer::~PulseServer() {
  // Puts the variable back as it was before the first export: its old value if it had one,
  // otherwise unset.
  if (exported_) {
    if (hadOldServer_) setenv("PULSE_SERVER", oldServer_.c_str(), 1);
    else unsetenv("PULSE_SERVER");
  }
  keepAwake_.stop();
  stopServer();
}

const std::string& PulseServer::directory() const { return dir_->path(); }

std::map<std::string, std::string> PulseServer::env() const { return {{"PULSE_SERVER", address_}}; }

void PulseServer::exportToThisProcess() {
  // Only the first call saves the old value; a second would save this server's own address and the
  // destructor would restore that.
  if (!exported_) {
    const char* old = std::getenv("PULSE_SERVER");
    hadOldServer_ = old != nullptr;
    if (old) oldServer_ = old;
  }
  setenv("PULSE_SERVER", address_.c_str(), 1);
  exported_ = true;
}

// The devices, as lines of a PulseAudio configuration (module, then its arguments).
std::vector<std::vector<std::string>> deviceModules(PulseServer::Devices devices) {
  // The order matters, as the lines run one by one: the remapped source needs the monitor of the
  // sink made before it, and a device must exist before it can become the default.
  std::vector<std::vector<std::string>> modules{
      {"load-module", "module-null-sink", std::string("sink_name=") + PulseServer::kSpeakers,
       "sink_properties=device.description=Speakers"}};
  if (devices == PulseServer::Devices::speakersAndMicrophone) {
    modules.push_back({"load-module", "module-null-sink", std::string("sink_name=") + PulseServer::kMicSink, "rate=16000",
                       "channels=1", "sink_properties=device.description=MicSink"});
    // The words end up joined by spaces, hence the nested quotes: the double ones keep the three
    // properties together as one argument, the single ones keep a description with spaces as one
    // value.
    modules.push_back({"load-module", "module-remap-source", std::string("source_name=") + PulseServer::kMicrophone,
                       std::string("master=") + PulseServer::kMicSink + ".monitor",
                       std::string("source_properties=\"device.description='") + PulseServer::kMicrophoneName +
                           "' device.bus=usb device.class=sound\""});
    modules.push_back({"set-default-source", PulseServer::kMicrophone});
  }
  modules.push_back({"set-default-sink", PulseServer::kSpeakers});
  return modules;
}

bool PulseServer::start(Devices devices) {
  const std::string dir = dir_->path();
  if (dir.empty()) {
    error_ = "no temporary directory";
    return false;
  }
  const std::string runtime = dir + "/run";
  const std::string home = dir + "/home";
  // Mode 0700 is what the XDG rules require of a runtime directory.
  mkdir(runtime.c_str(), 0700);
  mkdir(home.c_str(), 0700);

  if (kind_ == Kind::pipewire) {
    // PipeWire gets its devices through pactl once it answers, whereas PulseAudio reads them from
    // its start-up script below.
    if (!startPipeWire(runtime, home) || !loadDevices(devices)) return false;
  } else {
    const std::string socket = runtime + "/native";
    // Must be set before startPulseAudio(), whose check for an answer connects through env().
    address_ = "unix:" + socket;
    const std::string config = dir + "/server.pa";
    {
      // The inner block closes the file, so the whole script is on disk before the daemon reads
      // it.
      std::ofstream out(config);
      out << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket << "\n";
      for (const auto& line : deviceModules(devices)) {
        for (size_t i = 0; i < line.size(); ++i) out << (i ? " " : "") << line[i];
        out << "\n";
      }
    }
    if (!startPulseAudio(config)) return false;
  }

  if (devices == Devices::speakersOnly) return true;
  ChildProcess::Options keep;
  keep.env = env();
  keep.quiet = true;
  // Plays endless silence into the microphone's sink, which keeps a stream running there between
  // the recordings a test plays. The shell is needed for the redirection from /dev/zero; exec
  // replaces it with pacat, so that stopping this child stops pacat itself and not just a shell
  // around it.
  keepAwake_ = ChildProcess({"sh", "-c", std::string("exec pacat -p -d ") + kMicSink +
                                             " --latency-msec=10 --raw --format=s16le --rate=16000"
                                             " --channels=1 < /dev/zero"},
                            keep);
  if (!keepAwake_.started()) {
    error_ = "pacat did not start";
    return false;
  }
  return true;
}

bool PulseServer::startPulseAudio(const std::string& config) {
  const std::string runtime = dir_->path() + "/run";
  ChildProcess::Options options;
  options.env = {{"XDG_RUNTIME_DIR", runtime}, {"HOME", dir_->path() + "/home"}};
  // Keeps the daemon off any audio server and bus that the test's own environment points to.
  options.unsetEnv = {"PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS"};
  options.quiet = true;
  // With --daemonize=yes the command returns once the daemon is up or has failed, so its status
  // tells the result. The server then isn't a child of this process: its pid has to come from the
  // pid file, and later its end is polled for instead of waited on.
  const int status = ChildProcess::run({"pulseaudio", "-n", "-F", config, "--daemonize=yes", "--use-pid-file=yes",
                                        "--exit-idle-time=-1", "--disallow-exit"},
                                       options, 30);
  const std::string pidText = readFile(runtime + "/pulse/pid");
  // A missing or empty pid file gives 0, which counts as a failed start.
  pid_ = std::atoi(pidText.c_str());
  if (status != 0 || pid_ <= 0) {
    error_ = "pulseaudio did not start (status " + std::to_string(status) + ")";
    return false;
  }
  // Wait until the server answers.
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  for (;;) {
    int st = -1;
    pactl({"info"}, &st);
    if (st == 0) return true;
    if (Clock::now() >= deadline) {
      error_ = "pulseaudio does not answer";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// As a person's session runs them (systemd's user units): PipeWire, its session manager
// WirePlumber and its PulseAudio server pipewire-pulse, with the session's bus, in the session's
// runtime folder, each with the configuration Debian installs.
bool PulseServer::startPipeWire(const std::string& runtime, const std::string& home) {
  bus_ = SessionBus(dir_->path(), {});
  if (!bus_.ok()) {
    error_ = "PipeWire's session bus did not start";
    return false;
  }
  ChildProcess::Options options;
  options.env = {{"XDG_RUNTIME_DIR", runtime},
                 {"HOME", home},
                 {"XDG_CONFIG_HOME", home + "/.config"},
                 {"XDG_STATE_HOME", home + "/.local/state"},
                 {"DBUS_SESSION_BUS_ADDRESS", bus_.address()}};
  // Without these the programs could connect to the sound server or display of the surrounding
  // session instead of the private one.
  options.unsetEnv = {"PULSE_SERVER", "PIPEWIRE_REMOTE", "DISPLAY", "WAYLAND_DISPLAY"};
  options.quiet = true;
  address_ = "unix:" + runtime + "/pulse/native";
  for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse"}) {
    pipewire_.emplace_back(std::vector<std::string>{program}, options);
    if (!pipewire_.back().started()) {
      error_ = std::string(program) + " did not start";
      return false;
    }
    if (std::string(program) == "pipewire") {
      // The others connect to its socket.
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      // Running out of time here is no error yet; if PipeWire really is down, the check for an
      // answer at the end reports it.
      struct stat st {};
      while (stat((runtime + "/pipewire-0").c_str(), &st) != 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The last program started is pipewire-pulse. A pid_ above 0 also marks the server as running
  // for kill().
  pid_ = pipewire_.back().pid();
  // Until the PulseAudio server answers, and WirePlumber has made the session's default devices.
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  for (;;) {
    int st = -1;
    const std::string info = pactl({"info"}, &st);
    if (st == 0 && info.find("Default Sink:") != std::string::npos) return true;
    if (Clock::now() >= deadline) {
      error_ = "pipewire-pulse does not answer";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool PulseServer::loadDevices(Devices devices) {
  for (const auto& line : deviceModules(devices)) {
    int st = -1;
    pactl(line, &st);
    // Stops at the first failure, because later lines may refer to the device that is lacking.
    if (st != 0) {
      error_ = "pactl " + line[0] + " " + line[1] + " failed";
      return false;
    }
  }
  return true;
}

// Simulates a crash: no program gets the chance to shut down in order. address_ stays as it is, so
// clients keep pointing at a server that is gone.
void PulseServer::kill() {
  if (pid_ <= 0) return;
  keepAwake_.stop();
  if (kind_ == Kind::pipewire) {
    // All of them are signalled before the first stop(), so they go down almost together instead
    // of one after another.
    for (auto it = pipewire_.rbegin(); it != pipewire_.rend(); ++it)
      if (it->started()) ::kill(it->pid(), SIGKILL);
    for (auto& p : pipewire_) p.stop(0);
    pipewire_.clear();
    pid_ = 0;
    return;
  }
  ::kill(pid_, SIGKILL);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (processAlive(pid_) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Zero makes a later kill() return at once, and with PulseAudio stopServer() too, so neither
  // signals a pid that may since belong to another process.
  pid_ = 0;
}

void PulseServer::stopServer() {
  // pid_ isn't consulted for PipeWire: a start that failed partway leaves it at 0 while some of
  // the programs already run.
  if (kind_ == Kind::pipewire) {
    // The PulseAudio server first, PipeWire last, as a session ends them.
    for (auto it = pipewire_.rbegin(); it != pipewire_.rend(); ++it) it->stop();
    pipewire_.clear();
    bus_ = SessionBus();
    pid_ = 0;
    return;
  }
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Up to 5 seconds for an orderly end, then SIGKILL and up to 5 more, so this can block for about
  // 10 seconds.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (processAlive(pid_) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (processAlive(pid_)) {
    ::kill(pid_, SIGKILL);
    const auto hard = Clock::now() + std::chrono::seconds(5);
    while (processAlive(pid_) && Clock::now() < hard) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = 0;
}

// Returns what pactl printed, or an empty string if it failed; callers that must tell failure from
// empty output pass `status`.
std::string PulseServer::pactl(const std::vector<std::string>& args, int* status) {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess::Options options;
  options.env = env();
  options.pipeStdout = true;
  options.quiet = true;
  ChildProcess child(argv, options);
  std::string text;
  // The output is read before waiting for the exit, since a child that fills the pipe would block
  // and not finish.
  readOutput(child, 20, &text);
  const int st = child.wait(10);
  if (status) *status = st;
  return st == 0 ? text : std::string();
}

// Checks by recording that the microphone delivers data; silence counts, as only the number of
// bytes matters.
bool PulseServer::waitForMicrophone(double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    ChildProcess::Options options;
    options.env = env();
    options.pipeStdout = true;
    options.pipeStderr = false;
    options.quiet = true;
    ChildProcess probe({"parec", "-d", kMicrophone, "--raw", "--latency-msec=20", "--format=s16le", "--rate=16000",
                        "--channels=1"},
                       options);
    // Reads for the full half second even if data comes at once, so success usually takes that
    // long, and the last probe may run past `seconds` by about as much. If parec ends early
    // because the source isn't there yet, the next round tries again.
    const size_t bytes = readOutput(probe, 0.5, nullptr);
    probe.stop();
    if (bytes > 0) return true;
  }
  return false;
}

// Returns while the sound is still playing, and the caller owns the player process;
// playIntoMicrophone() instead blocks until the file has been played. Both play to the sink behind
// the microphone, not to the source that records it.
ChildProcess PulseServer::startPlayingIntoMicrophone(const std::string& wavPath) {
  ChildProcess::Options options;
  options.env = env();
  options.quiet = true;
  return ChildProcess({"paplay", "-d", kMicSink, wavPath}, options);
}

bool PulseServer::playIntoMicrophone(const std::string& wavPath, double timeoutSeconds) {
  ChildProcess::Options options;
  options.env = env();
  options.quiet = true;
  return ChildProcess::run({"paplay", "-d", kMicSink, wavPath}, options, timeoutSeconds) == 0;
}

ChildProcess PulseServer::startPlayingToSpeakers(const std::string& wavPath) {
  ChildProcess::Options options;
  options.env = env();
  options.quiet = true;
  return ChildProcess({"paplay", "-d", kSpeakers, wavPath}, options);
}

// True only if paplay ended with status 0 within the time given.
bool PulseServer::playToSpeakers(const std::string& wavPath, double timeoutSeconds) {
  ChildProcess::Options options;
  options.env = env();
  options.quiet = true;
  return ChildProcess::run({"paplay", "-d", kSpeakers, wavPath}, options, timeoutSeconds) == 0;
}

bool PulseServer::unloadMicrophone() {
  int status = -1;
  // Unloading by name removes each module of that kind; the microphone is the only one
  // deviceModules() makes. Its sink stays loaded, so to clients the microphone alone disappears.
  pactl({"unload-module", "module-remap-source"}, &status);
  return status == 0;
}

bool PulseServer::speakersMuted() {
  const std::string out = pactl({"get-sink-mute", kSpeakers});
  // If pactl fails, its output is empty and the answer is false, the same as for speakers that
  // aren't muted.
  return out.find("yes") != std::string::npos;
}

bool PulseServer::setSpeakersMuted(bool muted) {
  int status = -1;
  pactl({"set-sink-mute", kSpeakers, muted ? "1" : "0"}, &status);
  return status == 0;
}

bool PulseServer::makeSpeechWav(const std::string& text, const std::string& wavPath) {
  ChildProcess::Options options;
  options.quiet = true;
  // The speech first goes to a file next to the target, because espeak-ng picks its own sample
  // rate; sox then converts it to 16 kHz, mono, 16 bits, the rate and channel count of the
  // microphone's sink.
  const std::string raw = wavPath + ".espeak.wav";
  if (ChildProcess::run({"espeak-ng", "-w", raw, text}, options, 60) != 0) return false;
  const int st = ChildProcess::run({"sox", raw, "-r", "16000", "-c", "1", "-b", "16", wavPath}, options, 60);
  unlink(raw.c_str());
  return st == 0;
}

}  // namespace orlin::testing
