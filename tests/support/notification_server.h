// A stand-in desktop notification service for tests: owns org.freedesktop.Notifications on a
// private session bus, answers Notify, GetCapabilities, GetServerInformation and
// CloseNotification as a notification daemon does, and records every notification it was asked
// to show. It runs on a thread of its own in the test process and leaves the bus when it goes.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusConnection GDBusConnection;

namespace orlin::testing {

class NotificationServer {
 public:
  struct Notification {
    std::string appName;
    std::string summary;
    std::string body;
    std::string icon;
    unsigned replacesId = 0;  // the notice this one took the place of (0: none)
    unsigned id = 0;          // the id it was given
  };

  explicit NotificationServer(const std::string& busAddress);
  ~NotificationServer();
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  // True once the name is owned on the bus.
  bool ok() const;
  std::vector<Notification> notifications() const;
  // Waits up to `seconds` until at least `count` notifications were shown.
  bool waitForCount(size_t count, double seconds) const;

  // Called on the server's thread.
  void record(Notification n);
  void nameOwned(bool owned);

 private:
  void run(const std::string& busAddress);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool settled_ = false;
  bool owned_ = false;
  std::vector<Notification> shown_;
  std::thread thread_;
};

}  // namespace orlin::testing
