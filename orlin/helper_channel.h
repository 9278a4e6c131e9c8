// The app's side of the helper's protocol: commands out, replies back to the one who asked.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>

namespace orlin::host {

using Json = nlohmann::json;

class HelperChannel {
 public:
  using ReplyHandler = std::function<void(const Json& reply)>;
  virtual ~HelperChannel() = default;
  // Sends one command; `onReply` (if any) gets its reply, or an object with "error" =
  // "helper-gone" when the helper ends first.
  virtual void request(Json command, ReplyHandler onReply) = 0;
};

}  // namespace orlin::host
