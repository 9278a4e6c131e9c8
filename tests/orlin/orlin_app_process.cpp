/*
 * Runs the built app as a child process in a temporary home and turns its standard error into a
 * log that tests can wait on. The constructor prepares the folders, variables and settings, then
 * launches. No thread reads the pipe: output reaches log_ through pump(), which the log methods
 * and cli() call.
 */
#include "tests/orlin/orlin_app_process.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlin::testing {

OrlinAppProcess::OrlinAppProcess(std::map<std::string, std::string> env, const std::string& config,
                                 const std::function<void(const std::string& configFile)>& prepare,
                                 const std::optional<RunAs>& runAs)
    : home_(std::make_unique<TempDir>()), env_(std::move(env)) {
  const std::string home = home_->path();
  for (const char* dir : {"/config/orlin", "/data", "/runtime", "/Documents"})
    std::filesystem::create_directories(home + dir);
  chmod((home + "/runtime").c_str(), 0700);
  env_["HOME"] = home;
  env_["XDG_CONFIG_HOME"] = home + "/config";
  env_["XDG_DATA_HOME"] = home + "/data";
  // A runtime directory named in `env` is kept only with `runAs`; otherwise the private one
  // replaces it.
  if (!runAs || !env_.count("XDG_RUNTIME_DIR")) env_["XDG_RUNTIME_DIR"] = home + "/runtime";
  if (!env_.count("ORLIN_HELPER")) env_["ORLIN_HELPER"] = ORLIN_HELPER_BINARY;
  // The speech model is fetched at the first start: from nowhere unless a test serves one (a
  // closed port on loopback), so dictation stays on PocketSphinx.
  if (!env_.count("HF_ENDPOINT")) env_["HF_ENDPOINT"] = "http://127.0.0.1:1";
  // The temporary stream closes at the end of the statement, so the text is written before
  // `prepare` and the app see the file.
  if (!config.empty()) std::ofstream(configFile()) << config;
  if (prepare) prepare(configFile());
  ChildProcess::Options o;
  o.env = env_;
  o.pipeStderr = true;
  o.quiet = true;
  if (!runAs) {
    child_ = ChildProcess({ORLIN_APP_BINARY}, o);
    return;
  }
  // Ownership changes last, so it also covers the settings and whatever `prepare` wrote. If it
  // fails, nothing is launched.
  if (chown(home.c_str(), runAs->uid, runAs->gid) != 0) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
    if (lchown(entry.path().c_str(), runAs->uid, runAs->gid) != 0) return;
  child_ = runAs->launch({ORLIN_APP_BINARY}, o);
}

// Stopped in the body, before the members are destroyed, so home_ outlives the app's shutdown.
OrlinAppProcess::~OrlinAppProcess() { child_.stop(10); }

// One read of up to 4096 bytes per call; 0.05 waits at most 50 ms, 0 takes what is there without
// waiting.
void OrlinAppProcess::pump(double seconds) {
  pollfd p{child_.stderrFd(), POLLIN, 0};
  if (p.fd < 0 || poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return;
  char buffer[4096];
  const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
  if (n > 0) log_.append(buffer, static_cast<size_t>(n));
}

// Positions are offsets into log_, which is only appended to, so a logSize() taken before an
// action stays a valid `from`. "inserted" found at 100 returns 108 once a newline follows.
std::optional<size_t> OrlinAppProcess::waitForLog(const std::string& text, double seconds, size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // A match counts once its line is complete, so the caller can read the whole line.
    const auto at = log_.find(text, from);
    if (at != std::string::npos && log_.find('\n', at + text.size()) != std::string::npos) return at + text.size();
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    pump(0.05);
  }
}

size_t OrlinAppProcess::logSize() {
  pump(0);
  return log_.size();
}

std::string OrlinAppProcess::log() {
  pump(0);
  return log_;
}

void OrlinAppProcess::writeConfig(const std::string& text) {
  // The stream is closed before the rename, so a reader finds the old text or the complete new
  // one.
  std::ofstream(configFile() + ".tmp") << text;
  std::filesystem::rename(configFile() + ".tmp", configFile());
}

std::optional<std::string> OrlinAppProcess::cli(const std::vector<std::string>& args, double seconds, int* status) {
  std::vector<std::string> argv{ORLIN_APP_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess::Options o;
  o.env = env_;
  o.pipeStdout = true;
  ChildProcess child(argv, o);
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pump(0);  // keep the app's diagnostics flowing while the command waits for it
    pollfd p{child.stdoutFd(), POLLIN, 0};
    // Waiting in 50 ms slices brings the loop back to pump() even while the command prints
    // nothing.
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(child.stdoutFd(), buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  const int code = child.wait(5);
  // Stored before the check, so the caller gets the code of a failed command too, though its
  // output is dropped.
  if (status) *status = code;
  if (code != 0) return std::nullopt;
  return out;
}

int runIn(const std::map<std::string, std::string>& env, const std::vector<std::string>& argv, double seconds) {
  ChildProcess::Options o;
  o.env = env;
  o.quiet = true;
  return ChildProcess::run(argv, o, seconds);
}

}  // namespace orlin::testing

namespace orlin::testing {

bool makeDictationWav(const std::string& text, const std::string& wavPath) {
  ChildProcess::Options quiet;
  quiet.quiet = true;
  const std::string raw = wavPath + ".espeak.wav";
  // sox runs only if espeak-ng succeeded. At 32000 bytes a second, the 0.4 s and 0.5 s of padding
  // add 28800 bytes.
  const bool ok =
      ChildProcess::run({"espeak-ng", "-v", "en-us+klatt2", "-s", "170", "-w", raw, text}, quiet, 60) == 0 &&
      ChildProcess::run({"sox", raw, "-r", "16000", "-c", "1", "-b", "16", wavPath, "pad", "0.4", "0.5"}, quiet, 60) ==
          0;
  unlink(raw.c_str());
  return ok;
}

}  // namespace orlin::testing
