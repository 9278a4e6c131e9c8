// Telling the user about a problem and what to do about it.
#pragma once

#include <string>

namespace orlin::host {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // `title` says what happened, `body` what to do. Never blocks the caller.
  virtual void notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace orlin::host
