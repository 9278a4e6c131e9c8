// The seat's clipboard over the data control protocol (wlroots compositors). Reading asks the
// owner for every type it offers and collects the data from pipes on the caller's thread, at most
// 2 s in all; writing makes the helper the owner (its data is written to each client that asks,
// from a short-lived thread); the change count follows the compositor's selection events, and
// the content requests count the clients that fetched the helper's data.
#pragma once

#include "platform/clipboard.h"

#include <functional>
#include <memory>

namespace orlin::platform {

namespace wayland {
class Connection;
}

class WaylandClipboard final : public Clipboard {
 public:
  using ConnectionSource = std::function<std::shared_ptr<wayland::Connection>()>;
  // Without a source, the process's shared connection.
  explicit WaylandClipboard(ConnectionSource connection = {});
  ~WaylandClipboard() override;

  // Whether the compositor offers data control. Starts following the selection.
  bool available();

  // Any thread.
  ClipboardContents read() override;
  std::optional<std::string> readText() override;
  // Waits (at most 0.5 s) until the compositor has made the contents the selection.
  void write(ClipboardContents contents) override;
  uint64_t changeCount() override;
  std::optional<uint64_t> contentRequests() override;

  struct Counters;

 private:
  std::shared_ptr<wayland::Connection> connect();

  ConnectionSource connection_;
  std::shared_ptr<Counters> counters_;
};

}  // namespace orlin::platform
