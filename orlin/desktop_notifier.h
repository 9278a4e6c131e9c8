// Desktop notifications through libnotify, shown from a thread of their own so that a slow or
// missing notification server never holds up the app. Without a server the message goes to
// standard error instead.
#pragma once

#include "orlin/notifier.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace orlin::host {

class DesktopNotifier final : public Notifier {
 public:
  DesktopNotifier();
  ~DesktopNotifier() override;
  void notify(const std::string& title, const std::string& body) override;

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::string, std::string>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// The stderr form of a notification: "[orlin] TITLE. BODY".
void logNotification(const std::string& title, const std::string& body);

}  // namespace orlin::host
