// Tells when anything in the calendar store changed.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace orlin {

class StoreWatcher {
 public:
  virtual ~StoreWatcher() = default;
  // Starts watching; `onChange` may be called on another thread, once per batch of changes.
  // False when watching could not start (the reason is logged).
  virtual bool start(std::function<void()> onChange) = 0;
};

using StoreWatcherFactory = std::function<std::unique_ptr<StoreWatcher>(const std::string& root)>;

}  // namespace orlin
