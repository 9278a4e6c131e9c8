// The local model server reached over HTTP with libcurl (OpenAI-compatible chat completions,
// as served by llama.cpp's server and similar tools).
#pragma once

#include "platform/local_model.h"

namespace orlin::platform {

class CurlLocalModel final : public LocalModel {
 public:
  // Initialises libcurl once; construct on the main thread before any request.
  CurlLocalModel();
  Result<std::vector<std::string>> listModels(const LocalEndpoint& endpoint, Duration timeout) override;
  Result<std::string> complete(const LocalEndpoint& endpoint, const ChatRequest& request,
                               Duration timeout) override;
};

}  // namespace orlin::platform
