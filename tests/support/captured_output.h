// Captures what the in-process host channel writes, for tests of the controller and subsystems.
#pragma once

#include "host/message.h"

#include <mutex>
#include <string>
#include <vector>

namespace orlin::testing {

class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();

  // Every event written so far (flushes first).
  std::vector<Json> events();
  // Events with this name.
  std::vector<Json> events(const std::string& name);
  // The replies whose id equals rid.
  std::vector<Json> replies(const Json& rid);
  std::vector<std::string> logLines();
  void clear();

 private:
  std::mutex mutex_;
  std::vector<Json> events_;  // each written line, parsed (discarded where it is not JSON)
  std::vector<std::string> logs_;
};

}  // namespace orlin::testing
