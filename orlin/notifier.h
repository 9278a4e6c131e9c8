// Telling the user about a problem and what to do about it.
#pragma once

#include <string>

namespace orlin::host {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // `title` says what happened, `body` what to do. Never blocks the caller.
  virtual void notify(const std::string& title, const std::string& body) = 0;
  // The same, and the text goes to the log too, once (a notice written to standard error for want
  // of a notification server is that line already).
  virtual void notifyAndLog(const std::string& title, const std::string& body) { notify(title, body); }
  // A notice that takes the place of the last one shown with the same `key` (a download's
  // progress). A `transient` one is only worth showing in place: without a notification server
  // it is dropped, and one still waiting is replaced by the next.
  virtual void notifyInPlace(const std::string& key, const std::string& title, const std::string& body,
                             bool transient) {
    (void)key;
    if (!transient) notify(title, body);
  }
};

}  // namespace orlin::host
