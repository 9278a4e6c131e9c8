/*
 * Talks to a chat-completions server: builds the JSON request, sends it and reduces the reply to a
 * list of model ids or one text. Both public calls take the same path: exchange performs one
 * transfer and maps libcurl's result to an error, jsonAnswer then checks the status and parses the
 * body, and the caller picks out its fields. An error from any stage is handed on unchanged.
 * Replies are read defensively, since any field may be missing or of another type.
 */
#include "platform/linux/services/curl_local_model.h"

#include "platform/linux/services/curl_local_transfer.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace orlin::platform {

namespace {

using Json = nlohmann::json;

constexpr const char* kDomain = "orlin.polish";
// 16 MiB, counted over the whole body; CurlLocalTransfer aborts the transfer when a chunk would
// pass it.
constexpr size_t kMaxAnswerBytes = 16 * 1024 * 1024;
constexpr long kMaxConnectMs = 2000;
constexpr size_t kMaxDetailLength = 300;

struct HttpAnswer {
  long status = 0;
  std::string body;
};

PlatformError failure(LocalModelError code, std::string description) {
  return {kDomain, static_cast<int>(code), std::move(description)};
}

std::string wholeSeconds(Duration d) {
  // Rounded up so that a short limit never reads as zero: 0.3 s becomes "1 second" and 1.2 s
  // becomes "2 seconds".
  const double s = toSeconds(d);
  return std::to_string(static_cast<long>(std::ceil(s))) + (s <= 1 ? " second" : " seconds");
}

// One exchange with the server; `body` present makes it a JSON POST.
Result<HttpAnswer> exchange(const LocalEndpoint& endpoint, const std::string& path,
                            const std::optional<std::string>& body, Duration timeout) {
  CurlLocalTransfer transfer(endpoint, path, timeout, {kMaxConnectMs, kMaxAnswerBytes});
  CURL* c = transfer.handle();
  if (!c) return failure(LocalModelError::transport, "the HTTP client could not start");

  // libcurl keeps only the pointer to this list, so it has to live until perform has returned.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  // Appending to an empty list creates it and returns its head, so the owner is released and set
  // again for each header.
  auto addHeader = [&](const char* h) { headers.reset(curl_slist_append(headers.release(), h)); };
  addHeader("Accept: application/json");
  if (body) {
    addHeader("Content-Type: application/json");
    // A header without a value removes libcurl's own: larger posts would otherwise wait for a "100
    // Continue" that simple servers may not send.
    addHeader("Expect:");
    // Not copied by libcurl: the caller's string must stay unchanged until perform returns.
    // Setting it also turns the request into a POST; the explicit size spares libcurl from looking
    // for a terminating zero.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode result = transfer.perform();
  switch (result) {
    case CURLE_OK:
      break;
    case CURLE_COULDNT_CONNECT:
      return failure(LocalModelError::noServer, "no server at " + endpoint.displayName);
    case CURLE_OPERATION_TIMEDOUT:
      return failure(LocalModelError::timedOut,
                     "the local model at " + endpoint.displayName + " did not answer within " + wholeSeconds(timeout));
    // The only write callback is CurlLocalTransfer's, which refuses data just when the size bound
    // would be passed.
    case CURLE_WRITE_ERROR:
      return failure(LocalModelError::badAnswer, "the local model's answer is too large");
    default:
      return failure(LocalModelError::transport, "the local model at " + endpoint.displayName + " could not be reached: " +
                                                     transfer.errorText(result));
  }
  HttpAnswer answer;
  answer.status = transfer.status();
  answer.body = std::move(transfer.body());
  return answer;
}

// The answer as JSON, or the error its status or its body stands for.
Result<Json> jsonAnswer(Result<HttpAnswer> exchanged) {
  if (!exchanged) return exchanged.error();
  const HttpAnswer& answer = exchanged.value();
  // Tested before parsing, so an error page in HTML still yields its status and not a complaint
  // about JSON. The server's own message is added when the body holds one.
  if (answer.status < 200 || answer.status >= 300) {
    const std::string detail = CurlLocalTransfer::serverMessage(answer.body, kMaxDetailLength);
    return failure(LocalModelError::httpStatus, "the local model server answered with status " +
                                                    std::to_string(answer.status) + (detail.empty() ? "" : ": " + detail));
  }
  // With exceptions turned off, bad input gives a discarded value. Callers look up keys right
  // away, so anything but an object is refused here as well.
  Json parsed = Json::parse(answer.body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return failure(LocalModelError::badAnswer, "the local model server's answer is not valid JSON");
  }
  return parsed;
}

std::string requestBody(const ChatRequest& request) {
  Json messages = Json::array();
  // Empty instructions send no system message at all. An input of "hi" with nothing else set gives
  // one user message and "stream": false.
  if (!request.instructions.empty()) messages.push_back({{"role", "system"}, {"content", request.instructions}});
  messages.push_back({{"role", "user"}, {"content", request.input}});
  // Streaming is off because the reply is parsed as one JSON document, not as a series of events.
  Json body = {{"messages", std::move(messages)}, {"stream", false}};
  if (!request.model.empty()) body["model"] = request.model;
  // JSON has no NaN or infinity, and the library would write them as null; leaving the key out
  // lets the server use its default.
  if (request.temperature && std::isfinite(*request.temperature)) body["temperature"] = *request.temperature;
  if (request.maxTokens) body["max_tokens"] = *request.maxTokens;
  if (request.cachePrompt) body["cache_prompt"] = true;
  // The default handler throws on invalid UTF-8. This one puts a replacement character in its
  // place, so odd bytes in the input cannot make the request fail.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

CurlLocalModel::CurlLocalModel() {
  static std::once_flag once;
  // The flag is shared by all instances, so further objects do not initialise libcurl again.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<std::vector<std::string>> CurlLocalModel::listModels(const LocalEndpoint& endpoint, Duration timeout) {
  auto answer = jsonAnswer(exchange(endpoint, "/models", std::nullopt, timeout));
  if (!answer) return answer.error();
  const Json& json = answer.value();
  if (!json.contains("data") || !json["data"].is_array()) {
    return failure(LocalModelError::badAnswer, "the server at " + endpoint.displayName + " sent no model list");
  }
  std::vector<std::string> ids;
  for (const Json& entry : json["data"]) {
    // Entries without a string id are skipped, not treated as an error, so a successful result can
    // be an empty list.
    if (entry.is_object() && entry.contains("id") && entry["id"].is_string()) ids.push_back(entry["id"].get<std::string>());
  }
  return ids;
}

Result<std::string> CurlLocalModel::complete(const LocalEndpoint& endpoint, const ChatRequest& request,
                                             Duration timeout) {
  auto answer = jsonAnswer(exchange(endpoint, "/chat/completions", requestBody(request), timeout));
  if (!answer) return answer.error();
  const Json& json = answer.value();
  // Points into the parsed answer, which stays alive until the text is copied out at the end. Each
  // level is checked first because looking up a missing key in a const object is undefined in this
  // library.
  const Json* content = nullptr;
  if (json.contains("choices") && json["choices"].is_array() && !json["choices"].empty()) {
    // Only the first choice is used; any others are ignored.
    const Json& choice = json["choices"][0];
    if (choice.is_object() && choice.contains("message") && choice["message"].is_object()) {
      const Json& message = choice["message"];
      if (message.contains("content") && message["content"].is_string()) content = &message["content"];
    }
  }
  if (!content) {
    // Some failures arrive with a success status and an "error" field in the body. serverMessage
    // takes text, hence the parsed answer is written out again.
    const std::string detail = CurlLocalTransfer::serverMessage(answer.value().dump(), kMaxDetailLength);
    return failure(LocalModelError::badAnswer,
                   detail.empty() ? "the local model server's answer holds no message" : "the local model failed: " + detail);
  }
  return content->get<std::string>();
}

}  // namespace orlin::platform
