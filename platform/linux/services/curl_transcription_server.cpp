#include "platform/linux/services/curl_transcription_server.h"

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

constexpr const char* kDomain = "orlin.transcription";
constexpr size_t kMaxAnswerBytes = 4 * 1024 * 1024;
constexpr long kMaxConnectMs = 1000;
constexpr size_t kMaxDetailLength = 200;

PlatformError failure(TranscriptionServerError code, std::string description) {
  return {kDomain, static_cast<int>(code), std::move(description)};
}

void put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::string shortened(std::string text) {
  if (text.size() > kMaxDetailLength) text = text.substr(0, kMaxDetailLength) + "...";
  for (auto& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return text;
}

// The server's own words about an error, if its answer carries them.
std::string serverMessage(const std::string& body) {
  Json parsed = Json::parse(body, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("error")) return "";
  const Json& error = parsed["error"];
  if (error.is_string()) return shortened(error.get<std::string>());
  if (error.is_object() && error.contains("message") && error["message"].is_string())
    return shortened(error["message"].get<std::string>());
  return "";
}

double seconds(const Json& object, const char* key) {
  if (!object.contains(key) || !object[key].is_number()) return 0;
  const double v = object[key].get<double>();
  return std::isfinite(v) ? std::max(v, 0.0) : 0;
}

}  // namespace

CurlTranscriptionServer::CurlTranscriptionServer() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string CurlTranscriptionServer::wavFile(const std::vector<int16_t>& samples) {
  const uint32_t data = static_cast<uint32_t>(std::min<size_t>(samples.size() * 2, 0xffffffffu - 36));
  std::string out;
  out.reserve(44 + data);
  out += "RIFF";
  put32(out, data + 36);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);
  put16(out, 1);
  put32(out, 16000);
  put32(out, 32000);
  put16(out, 2);
  put16(out, 16);
  out += "data";
  put32(out, data);
  for (size_t i = 0; i < data / 2; ++i) put16(out, static_cast<uint16_t>(samples[i]));
  return out;
}

Result<ServerTranscript> CurlTranscriptionServer::parseAnswer(const std::string& body) {
  Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("text") || !parsed["text"].is_string()) {
    return failure(TranscriptionServerError::badAnswer, "the transcription server's answer holds no text");
  }
  ServerTranscript transcript;
  transcript.text = parsed["text"].get<std::string>();
  if (parsed.contains("segments") && parsed["segments"].is_array()) {
    for (const Json& s : parsed["segments"]) {
      if (!s.is_object() || !s.contains("text") || !s["text"].is_string()) continue;
      const double start = seconds(s, "start");
      transcript.segments.push_back({s["text"].get<std::string>(), start, std::max(start, seconds(s, "end"))});
    }
  }
  return transcript;
}

Result<ServerTranscript> CurlTranscriptionServer::transcribe(const LocalEndpoint& endpoint,
                                                             const TranscriptionRequest& request, Duration timeout) {
  CurlLocalTransfer transfer(endpoint, "/audio/transcriptions", timeout, {kMaxConnectMs, kMaxAnswerBytes});
  CURL* c = transfer.handle();
  if (!c) return failure(TranscriptionServerError::transport, "the HTTP client could not start");
  const long timeoutMs = transfer.timeoutMs();

  const std::string wav = wavFile(request.samples);
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(c), curl_mime_free);
  auto field = [&](const char* name, const std::string& value) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, name);
    curl_mime_data(part, value.data(), value.size());
  };
  curl_mimepart* file = curl_mime_addpart(mime.get());
  curl_mime_name(file, "file");
  curl_mime_filename(file, "audio.wav");
  curl_mime_type(file, "audio/wav");
  curl_mime_data(file, wav.data(), wav.size());
  field("model", request.model.empty() ? "whisper-1" : request.model);
  if (!request.language.empty()) field("language", request.language);
  if (!request.prompt.empty()) field("prompt", request.prompt);
  field("response_format", "verbose_json");
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  headers.reset(curl_slist_append(headers.release(), "Accept: application/json"));
  headers.reset(curl_slist_append(headers.release(), "Expect:"));  // no wait for 100-continue
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode result = transfer.perform();
  switch (result) {
    case CURLE_OK:
      break;
    case CURLE_COULDNT_CONNECT:
      return failure(TranscriptionServerError::noServer, "no server at " + endpoint.displayName);
    case CURLE_OPERATION_TIMEDOUT:
      return failure(TranscriptionServerError::timedOut, "the transcription server at " + endpoint.displayName +
                                                             " did not answer within " + std::to_string(timeoutMs) +
                                                             " ms");
    case CURLE_WRITE_ERROR:
      return failure(TranscriptionServerError::badAnswer, "the transcription server's answer is too large");
    default:
      return failure(TranscriptionServerError::transport,
                     "the transcription server at " + endpoint.displayName +
                         " could not be reached: " + transfer.errorText(result));
  }
  const long status = transfer.status();
  if (status < 200 || status >= 300) {
    const std::string detail = serverMessage(transfer.body());
    return failure(TranscriptionServerError::httpStatus, "the transcription server answered with status " +
                                                             std::to_string(status) + (detail.empty() ? "" : ": " + detail));
  }
  return parseAnswer(transfer.body());
}

}  // namespace orlin::platform
