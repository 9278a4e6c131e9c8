// The built orlin-helper binary, driven over its standard streams as the host app drives it.
#pragma once

#include "host/message.h"
#include "tests/support/child_process.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orlin::testing {

class HelperProcess {
 public:
  // Starts the helper; `env` is added to the test's environment.
  explicit HelperProcess(const std::map<std::string, std::string>& env = {},
                         const std::vector<std::string>& unsetEnv = {});
  // Drives a helper started by the test itself (for example as another user), with its standard
  // input, output and error piped.
  explicit HelperProcess(ChildProcess child);
  ~HelperProcess();

  // Writes raw bytes (no line feed added).
  void write(const std::string& bytes);
  // Writes one command line.
  void send(const Json& command);
  void closeInput() { child_.closeStdin(); }

  // The next output line as JSON, waiting up to `seconds`; absent on time-out or end of output.
  std::optional<Json> next(double seconds = 10);
  // Reads lines until one matches; the lines passed over are kept in skipped().
  std::optional<Json> waitFor(const std::function<bool(const Json&)>& match, double seconds = 10);
  std::optional<Json> waitForEvent(const std::string& name, double seconds = 10);
  std::optional<Json> waitForReply(const Json& rid, double seconds = 10);
  // Sends a command with the given rid and waits for its reply.
  std::optional<Json> request(Json command, const Json& rid, double seconds = 10);

  // Every raw output line read so far (valid JSON or not).
  const std::vector<std::string>& rawLines() const { return rawLines_; }
  const std::vector<Json>& skipped() const { return skipped_; }
  // Reads everything until end of output (after closing input or quit), up to `seconds`.
  std::vector<Json> drain(double seconds = 10);
  // Waits for exit; the exit status or -1.
  int wait(double seconds = 10) { return child_.wait(seconds); }
  std::string stderrText();
  pid_t pid() const { return child_.pid(); }

 private:
  std::optional<std::string> readLine(double seconds);
  ChildProcess child_;
  std::string buffer_;
  std::string errBuffer_;
  bool eof_ = false;
  std::vector<std::string> rawLines_;
  std::vector<Json> skipped_;
};

}  // namespace orlin::testing
