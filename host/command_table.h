// The commands the helper answers: each name maps to the handler that answers it. Subsystems
// add theirs; the dispatcher looks them up. A handler gets the whole message and replies itself
// (with IO::reply and the message's rid), now or later.
#pragma once

#include "host/message.h"

#include <functional>
#include <map>
#include <string>

namespace orlin {

class CommandTable {
 public:
  using Handler = std::function<void(const Json& message)>;

  // A later handler for the same name replaces the earlier one.
  void add(const std::string& name, Handler handler) { handlers_[name] = std::move(handler); }
  // The handler of `name`, or null when no one answers it.
  const Handler* find(const std::string& name) const {
    auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Handler> handlers_;
};

}  // namespace orlin
