// One libcurl transfer to a server on this machine (the local model, the transcription server).
// The checked address is the only place the request may go: no proxy from the environment, no
// redirects, nothing but HTTP. The whole transfer ends by its time-out, connecting by a shorter
// one, and an answer larger than its bound aborts it (CURLE_WRITE_ERROR).
#pragma once

#include "platform/local_model.h"
#include "platform/main_loop.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace orlin::platform {

class CurlLocalTransfer {
 public:
  struct Limits {
    long maxConnectMs;
    size_t maxAnswerBytes;
  };
  // `path` follows the endpoint's base address.
  CurlLocalTransfer(const LocalEndpoint& endpoint, const std::string& path, Duration timeout, Limits limits);

  // Null when libcurl could not start; the caller adds its request's own options to it.
  CURL* handle() const { return curl_.get(); }
  long timeoutMs() const { return timeoutMs_; }
  CURLcode perform();
  // The answer's body so far, and the HTTP status (0 before an answer).
  std::string& body() { return body_; }
  long status() const;
  // libcurl's words for a failed perform.
  std::string errorText(CURLcode result) const;

  // The server's own words about an error in its answer (`{"error": "..."}` or
  // `{"error": {"message": "..."}}`, as both local servers give them), at most `maxLength` bytes
  // and on one line; "" when the answer carries none.
  static std::string serverMessage(const std::string& body, size_t maxLength);

 private:
  static size_t append(char* data, size_t size, size_t count, void* self);

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl_;
  long timeoutMs_ = 1;
  size_t maxAnswerBytes_ = 0;
  std::string url_;
  std::string body_;
  char errorText_[CURL_ERROR_SIZE] = {};
};

}  // namespace orlin::platform
