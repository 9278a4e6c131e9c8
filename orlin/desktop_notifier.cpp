#include "orlin/desktop_notifier.h"

#include "orlin/log_line.h"

#include <libnotify/notify.h>

namespace orlin::host {

void logNotification(const std::string& title, const std::string& body) {
  logLine(title + ". " + body);
}

DesktopNotifier::DesktopNotifier() : thread_([this] { run(); }) {}

DesktopNotifier::~DesktopNotifier() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void DesktopNotifier::notify(const std::string& title, const std::string& body) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.emplace_back(title, body);
  }
  wake_.notify_all();
}

void DesktopNotifier::run() {
  pthread_setname_np(pthread_self(), "orlin-notify");
  bool initialised = false;
  for (;;) {
    std::pair<std::string, std::string> message;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) break;  // stopping, everything shown
      message = std::move(queue_.front());
      queue_.pop_front();
    }
    if (!initialised) initialised = notify_init("Orlin");
    bool shown = false;
    if (initialised) {
      NotifyNotification* n =
          notify_notification_new(message.first.c_str(), message.second.c_str(), "audio-input-microphone");
      GError* error = nullptr;
      shown = notify_notification_show(n, &error);
      g_clear_error(&error);
      g_object_unref(n);
    }
    if (!shown) logNotification(message.first, message.second);
  }
  if (initialised) notify_uninit();
}

}  // namespace orlin::host
