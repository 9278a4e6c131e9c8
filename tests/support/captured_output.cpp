/*
 * Takes the place of the host channel's output and log writers while the object lives, and keeps
 * parsed events and raw log lines behind one mutex. Readers get copies, so a test can go through
 * them while more is written.
 */
#include "tests/support/captured_output.h"

#include "host/io.h"

namespace orlin::testing {

CapturedOutput::CapturedOutput() {
  IO::setOutputWriterForTesting([this](const std::string& line) {
    // Parsed once here: long virtual-time tests ask for the events many thousand times.
    Json event = Json::parse(line, nullptr, false);
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  });
  IO::setLogWriterForTesting([this](const std::string& line) {
    std::lock_guard lock(mutex_);
    logs_.push_back(line);
  });
}

CapturedOutput::~CapturedOutput() {
  IO::setOutputWriterForTesting(nullptr);
  IO::setLogWriterForTesting(nullptr);
}

std::vector<Json> CapturedOutput::events() {
  // Flushed before locking: the output writer takes the same mutex, which is not recursive, so a
  // flush that ran it under the lock would deadlock.
  IO::flush();
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<Json> CapturedOutput::events(const std::string& name) {
  IO::flush();
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  for (const auto& e : events_)
    if (e.is_object() && e.value("event", "") == name) out.push_back(e);
  return out;
}

std::vector<Json> CapturedOutput::replies(const Json& rid) {
  std::vector<Json> out;
  for (auto& e : events("reply"))
    if (e.contains("id") && e["id"] == rid) out.push_back(e);
  return out;
}

std::vector<std::string> CapturedOutput::logLines() {
  std::lock_guard lock(mutex_);
  return logs_;
}

void CapturedOutput::clear() {
  IO::flush();
  std::lock_guard lock(mutex_);
  events_.clear();
  logs_.clear();
}

}  // namespace orlin::testing
