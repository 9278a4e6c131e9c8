// Desktop notifications (org.freedesktop.Notifications on the session bus), shown from a thread
// of their own so that a slow or missing notification server never holds up the app. Without a
// server the message goes to standard error instead. Every call to the server is bounded: a
// server that lets one go unanswered for kServerTimeout counts as absent for the rest of the run,
// and every later notice goes to standard error at once. When the notifier goes, notices not yet
// shown go to standard error, and the thread is waited for at most kExitWait: a thread still
// inside a call then finishes on its own with the state it shares with this object.
#pragma once

#include "orlin/notifier.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace orlin::host {

class DesktopNotifier final : public Notifier {
 public:
  static constexpr std::chrono::milliseconds kServerTimeout{2000};
  static constexpr std::chrono::milliseconds kExitWait{200};

  // `busAddress`: the session bus to find the server on; none means no server.
  explicit DesktopNotifier(std::string busAddress = sessionBusAddress());
  ~DesktopNotifier() override;
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;
  void notify(const std::string& title, const std::string& body) override;
  void notifyAndLog(const std::string& title, const std::string& body) override;
  void notifyInPlace(const std::string& key, const std::string& title, const std::string& body,
                     bool transient) override;
  // Whether a notice is in a call to the server now.
  bool showing() const;

  // DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when that socket exists, else "".
  static std::string sessionBusAddress();

 private:
  struct Message;
  struct Shared;
  void add(Message message);
  static void run(const std::shared_ptr<Shared>& shared, const std::string& address);
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// The stderr form of a notification: "[orlin] TITLE. BODY", one line for each line of the body.
void logNotification(const std::string& title, const std::string& body);

}  // namespace orlin::host
