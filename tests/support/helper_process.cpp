/*
 * Runs a child process behind a line-based JSON exchange: commands go out as one line each on its
 * standard input, and events come back as lines on its standard output. Reads of that output go
 * through readLine(), which cuts lines from one buffer; next(), waitFor() and drain() are layered
 * on it. They consume the same stream, so a line taken by one is gone for the others, and
 * waitFor() moves the lines it passes over to skipped_.
 */
#include "tests/support/helper_process.h"

#include "host/output_queue.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orlin::testing {

HelperProcess::HelperProcess(const std::map<std::string, std::string>& env,
                             const std::vector<std::string>& unsetEnv) {
  ChildProcess::Options options;
  options.env = env;
  options.unsetEnv = unsetEnv;
  options.pipeStdin = true;
  options.pipeStdout = true;
  options.pipeStderr = true;
  child_ = ChildProcess({ORLIN_HELPER_BINARY}, options);
  // stderrText() reads until nothing is left; without O_NONBLOCK that read would hang while the
  // helper is alive and quiet.
  if (child_.stderrFd() >= 0) fcntl(child_.stderrFd(), F_SETFL, O_NONBLOCK);
}

HelperProcess::HelperProcess(ChildProcess child) : child_(std::move(child)) {
  if (child_.stderrFd() >= 0) fcntl(child_.stderrFd(), F_SETFL, O_NONBLOCK);
}

HelperProcess::~HelperProcess() { child_.stop(); }

void HelperProcess::write(const std::string& bytes) {
  if (child_.stdinFd() >= 0) writeAll(child_.stdinFd(), bytes);
}

void HelperProcess::send(const Json& command) { write(command.dump() + "\n"); }

std::optional<std::string> HelperProcess::readLine(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Buffered lines come first, so those that arrived in one read with an earlier line are still
    // handed out after end of output.
    const size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      rawLines_.push_back(line);
      return line;
    }
    if (eof_ || child_.stdoutFd() < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{child_.stdoutFd(), POLLIN, 0};
    // A time-out or an interrupted poll goes round again, and the deadline check above decides.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::read(child_.stdoutFd(), chunk, sizeof chunk);
    if (n <= 0) {
      // Text after the last line feed stays in buffer_ and is not returned as a line.
      eof_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

std::optional<Json> HelperProcess::next(double seconds) {
  auto line = readLine(seconds);
  if (!line) return std::nullopt;
  Json value = Json::parse(*line, nullptr, false);
  if (value.is_discarded()) return Json();  // an invalid line shows up as null
  return value;
}

std::optional<Json> HelperProcess::waitFor(const std::function<bool(const Json&)>& match, double seconds) {
  // One deadline covers the whole search: with 10 seconds and a passed-over line arriving after 4,
  // the next read gets about 6.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return std::nullopt;
    auto event = next(left);
    if (!event) return std::nullopt;
    if (match(*event)) return event;
    skipped_.push_back(*event);
  }
}

std::optional<Json> HelperProcess::waitForEvent(const std::string& name, double seconds) {
  // A line that isn't valid JSON arrives here as null, and value() throws on anything but an
  // object, hence the is_object() test first.
  return waitFor([&](const Json& e) { return e.is_object() && e.value("event", "") == name; }, seconds);
}

std::optional<Json> HelperProcess::waitForReply(const Json& rid, double seconds) {
  return waitFor(
      [&](const Json& e) {
        return e.is_object() && e.value("event", "") == "reply" && e.contains("id") && e["id"] == rid;
      },
      seconds);
}

// The rid sent with the command is matched against the reply's "id"; a rid already in the command
// is overwritten.
std::optional<Json> HelperProcess::request(Json command, const Json& rid, double seconds) {
  command["rid"] = rid;
  send(command);
  return waitForReply(rid, seconds);
}

std::vector<Json> HelperProcess::drain(double seconds) {
  std::vector<Json> out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    auto e = next(left);
    if (!e) break;
    out.push_back(*e);
  }
  return out;
}

std::string HelperProcess::stderrText() {
  if (child_.stderrFd() >= 0) {
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(child_.stderrFd(), chunk, sizeof chunk)) > 0) errBuffer_.append(chunk, static_cast<size_t>(n));
  }
  return errBuffer_;
}

}  // namespace orlin::testing
