/*
 * Starts a program in a process group of its own, with chosen pipes and environment, and sees it
 * through to its end. The constructor forks and keeps the parent's pipe ends, the read methods
 * drain them, and wait() reaps the process and records its status. A pid_ of -1 means there is
 * nothing left to wait for or signal, which makes wait() and stop() repeatable. A program that
 * writes much has to be read before it is waited for, or it blocks on a full pipe.
 */
#include "tests/support/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orlin::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  if (options.pipeStdin && pipe2(inPipe, O_CLOEXEC) != 0) return;
  if (options.pipeStdout && pipe2(outPipe, O_CLOEXEC) != 0) return;
  if (options.pipeStderr && pipe2(errPipe, O_CLOEXEC) != 0) return;

  // Build the environment before forking.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  // Removal comes before the additions, so a name in both unsetEnv and env ends up set to the
  // value in env.
  for (const auto& name : options.unsetEnv) env.erase(name);
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  // The child allocates nothing of its own before exec: in a test with several threads, another
  // one may hold the allocator's lock at the moment of the fork.
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    const int devnull = open("/dev/null", O_RDWR);
    // The pipe ends are close-on-exec, but dup2 gives a copy without that flag, so the program
    // keeps just its standard streams from them.
    if (options.pipeStdin) dup2(inPipe[0], STDIN_FILENO); else dup2(devnull, STDIN_FILENO);
    if (options.pipeStdout) dup2(outPipe[1], STDOUT_FILENO); else if (options.quiet) dup2(devnull, STDOUT_FILENO);
    if (options.pipeStderr) dup2(errPipe[1], STDERR_FILENO); else if (options.quiet) dup2(devnull, STDERR_FILENO);
    // The program is looked up in the PATH of the test itself; a PATH in options.env reaches the
    // program but does not change the lookup. If exec fails, the status is 127, as in a shell.
    execvpe(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  if (options.pipeStdin) { close(inPipe[0]); in_ = inPipe[1]; }
  if (options.pipeStdout) { close(outPipe[1]); out_ = outPipe[0]; }
  if (options.pipeStderr) { close(errPipe[1]); err_ = errPipe[0]; }
}

ChildProcess::~ChildProcess() { stop(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = other.pid_; in_ = other.in_; out_ = other.out_; err_ = other.err_; status_ = other.status_;
    other.pid_ = -1; other.in_ = other.out_ = other.err_ = -1;
  }
  return *this;
}

void ChildProcess::closeStdin() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

int ChildProcess::wait(double seconds) {
  if (pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      // A process ended by a signal gets the shell's number: SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (r < 0 && errno != EINTR) { pid_ = -1; return status_; }
    // pid_ stays set on a time-out, so the caller can wait again or call stop().
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::stop(double graceSeconds) {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // -1 may also be a recorded status, so pid_ tells whether the process is really still there.
    if (wait(graceSeconds) == -1 && pid_ > 0) {
      kill(pid_, SIGKILL);
      wait(10);
    }
  }
  closeStdin();
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
  out_ = err_ = -1;
}

int ChildProcess::run(const std::vector<std::string>& argv, const Options& options, double timeoutSeconds) {
  Options o = options;
  ChildProcess child(argv, o);
  if (!child.started()) return -1;
  const int status = child.wait(timeoutSeconds);
  if (status == -1) child.stop();
  return status;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orlin-test-XXXXXX").string();
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string ChildProcess::readOutput(double seconds) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (out_ >= 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out_, POLLIN, 0};
    // Short polls let the deadline be checked about every 100 ms while the process is silent.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[65536];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

std::pair<std::string, std::string> ChildProcess::readOutputAndError(double seconds) {
  std::pair<std::string, std::string> read;
  int fds[2] = {out_, err_};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while ((fds[0] >= 0 || fds[1] >= 0) && std::chrono::steady_clock::now() < deadline) {
    // Both streams are polled together, so a process that fills one pipe is not stuck while the
    // other is read. poll skips a negative descriptor, which is how a finished stream drops out;
    // out_ and err_ themselves stay open for stop() to close.
    pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    if (poll(p, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!p[i].revents) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
      if (n > 0)
        (i == 0 ? read.first : read.second).append(buffer, static_cast<size_t>(n));
      else
        fds[i] = -1;
    }
  }
  return read;
}

}  // namespace orlin::testing
