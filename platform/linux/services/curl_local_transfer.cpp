/*
 * Sets up and runs one bounded HTTP request and collects its reply in memory. The constructor
 * applies the shared options, the owner adds its own through handle(), and perform then blocks
 * while append gathers the body; status, body and error text are read afterwards. libcurl is given
 * pointers to the object itself and to its error buffer, so the object must stay at its address
 * until the transfer is over.
 */
#include "platform/linux/services/curl_local_transfer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace orlin::platform {

// The time-out is at least 1 ms because libcurl takes 0 as no limit: 0.4 ms would be cut to 0 and
// then wait forever.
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
  // Keeps libcurl from using signals for its time-outs, which does not go together with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The shorter limit wins: with a bound of 2000 ms, a 500 ms request connects within 500 and a 30
  // s one within 2000.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutMs_, limits.maxConnectMs));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs_);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText_);
}

size_t CurlLocalTransfer::append(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<CurlLocalTransfer*>(self);
  const size_t bytes = size * count;
  // A body of exactly the maximum still passes. Earlier chunks stay in `body_` after an abort.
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
  // The buffer holds the more precise message but may stay empty, and then the general text for
  // the code is used.
  return errorText_[0] ? std::string(errorText_) : std::string(curl_easy_strerror(result));
}

std::string CurlLocalTransfer::serverMessage(const std::string& body, size_t maxLength) {
  const auto parsed = nlohmann::json::parse(body, nullptr, false);
  // Unparsable text gives a discarded value, which is no object either, so an HTML page ends here
  // with no message.
  if (!parsed.is_object() || !parsed.contains("error")) return "";
  const auto& error = parsed["error"];
  std::string text;
  if (error.is_string()) text = error.get<std::string>();
  else if (error.is_object() && error.contains("message") && error["message"].is_string())
    text = error["message"].get<std::string>();
  if (text.size() > maxLength) text = text.substr(0, maxLength) + "...";
  for (auto& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return text;
}

}  // namespace orlin::platform
