// The top-level windows of a compositor with the foreign toplevel protocol (wlroots): app id,
// title and which is activated. The protocol gives no process ids and no positions (both 0), and
// no stacking order: windows are listed by when they were last activated, the active one first.
#pragma once

#include "platform/linux/window_list_source.h"

#include <functional>
#include <memory>

namespace orlin::platform {

namespace wayland {
class Connection;
}

class ForeignToplevelWindowList final : public WindowListSource {
 public:
  using ConnectionSource = std::function<std::shared_ptr<wayland::Connection>()>;
  // Without a source, the process's shared connection.
  explicit ForeignToplevelWindowList(ConnectionSource connection = {});
  ~ForeignToplevelWindowList() override;
  // At most 0.5 s; empty when the compositor does not answer.
  std::vector<ListedWindow> list() override;

 private:
  ConnectionSource connection_;
};

}  // namespace orlin::platform
