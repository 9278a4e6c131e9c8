// A process started by a test, stopped by its process id when the test ends.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

namespace orlin::testing {

struct ChildOptions {
  std::map<std::string, std::string> env;  // added to (or replacing in) the test's environment
  std::vector<std::string> unsetEnv;
  bool pipeStdin = false;
  bool pipeStdout = false;
  bool pipeStderr = false;  // otherwise inherited
  bool quiet = false;       // stdout and stderr to /dev/null when not piped
};

class ChildProcess {
 public:
  using Options = ChildOptions;

  ChildProcess() = default;
  ChildProcess(const std::vector<std::string>& argv, const Options& options);
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int stdinFd() const { return in_; }
  int stdoutFd() const { return out_; }
  int stderrFd() const { return err_; }
  void closeStdin();
  // Reads what the process writes to its piped standard output until it closes it or `seconds`
  // pass.
  std::string readOutput(double seconds);
  // Reads both piped streams until the process closes them or `seconds` pass: {stdout, stderr}.
  std::pair<std::string, std::string> readOutputAndError(double seconds);

  // Waits up to `seconds` for the process to exit; returns its exit status, or -1 on time-out.
  int wait(double seconds);
  // SIGTERM, then SIGKILL after a grace period; always reaps.
  void stop(double graceSeconds = 2.0);

  // Runs a command to completion and returns its exit status (-1 when it could not start).
  static int run(const std::vector<std::string>& argv, const Options& options = {}, double timeoutSeconds = 60);

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  int status_ = -1;
};

// A fresh temporary directory, removed with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace orlin::testing
