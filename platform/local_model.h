// The on-device language model: a chat-completions server that runs on this machine.
#pragma once

#include "platform/error.h"
#include "platform/main_loop.h"

#include <optional>
#include <string>
#include <vector>

namespace orlin::platform {

// Where the model server listens, already checked to be on this machine: either an HTTP base
// address on the loopback interface (for example "http://127.0.0.1:8080/v1"), or a Unix socket
// path with the base path to use on it.
struct LocalEndpoint {
  std::string baseUrl;     // scheme, loopback host, port and base path; no trailing slash
  std::string unixSocket;  // absolute path, or empty for plain TCP
  // How the endpoint is named in messages to the user.
  std::string displayName;
};

// One chat request: the instructions as the system message and the input as the user message.
struct ChatRequest {
  std::string model;  // empty: the server's choice
  std::string instructions;
  std::string input;
  std::optional<double> temperature;
  std::optional<int> maxTokens;  // only for warming up
  bool cachePrompt = false;      // ask the server to keep the prompt's evaluation for later
};

// Error codes of the domain "orlin.polish".
enum class LocalModelError {
  noServer = 1,     // nothing listens at the address
  timedOut = 2,     // the server did not answer in time
  httpStatus = 3,   // the server answered with an error status
  badAnswer = 4,    // the answer is not the expected JSON
  transport = 5,    // any other connection failure
};

class LocalModel {
 public:
  virtual ~LocalModel() = default;
  // The ids of the models the server offers. Blocking, at most `timeout`; any thread.
  virtual Result<std::vector<std::string>> listModels(const LocalEndpoint& endpoint, Duration timeout) = 0;
  // The text of the model's answer to one chat request. Blocking, at most `timeout`; any thread,
  // several at once.
  virtual Result<std::string> complete(const LocalEndpoint& endpoint, const ChatRequest& request,
                                       Duration timeout) = 0;
};

}  // namespace orlin::platform
