// The address check for the local model server: text to polish must never leave this machine,
// so only the loopback address or a Unix socket is accepted.
#pragma once

#include "platform/local_model.h"

#include <optional>
#include <string>

namespace orlin {

struct LocalAddressCheck {
  std::optional<platform::LocalEndpoint> endpoint;  // set when the address is accepted
  std::string refusal;                              // why it was not, otherwise
};

// Accepts "http://" or "https://" with the host 127.x.x.x, [::1] or localhost (always reached as
// 127.0.0.1), an optional port and an optional base path, or "unix:" followed by an absolute
// socket path. The endpoint's base address is rebuilt from the checked parts and ends in "/v1".
LocalAddressCheck checkLocalAddress(const std::string& address);

}  // namespace orlin
