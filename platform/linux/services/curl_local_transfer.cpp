#include "platform/linux/services/curl_local_transfer.h"

#include <algorithm>
#include <chrono>

namespace orlin::platform {

CurlLocalTransfer::CurlLocalTransfer(const LocalEndpoint& endpoint, const std::string& path, Duration timeout,
                                     Limits limits)
    : curl_(curl_easy_init(), curl_easy_cleanup),
      timeoutMs_(std::max<long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count())),
      maxAnswerBytes_(limits.maxAnswerBytes),
      url_(endpoint.baseUrl + path) {
  CURL* c = curl_.get();
  if (!c) return;
  curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
  if (!endpoint.unixSocket.empty()) curl_easy_setopt(c, CURLOPT_UNIX_SOCKET_PATH, endpoint.unixSocket.c_str());
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutMs_, limits.maxConnectMs));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs_);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText_);
}

size_t CurlLocalTransfer::append(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<CurlLocalTransfer*>(self);
  const size_t bytes = size * count;
  if (transfer->body_.size() + bytes > transfer->maxAnswerBytes_) return 0;  // aborts the transfer
  transfer->body_.append(data, bytes);
  return bytes;
}

CURLcode CurlLocalTransfer::perform() { return curl_ ? curl_easy_perform(curl_.get()) : CURLE_FAILED_INIT; }

long CurlLocalTransfer::status() const {
  long status = 0;
  if (curl_) curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string CurlLocalTransfer::errorText(CURLcode result) const {
  return errorText_[0] ? std::string(errorText_) : std::string(curl_easy_strerror(result));
}

}  // namespace orlin::platform
