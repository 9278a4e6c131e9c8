/*
 * Sends recorded samples to a transcription server and turns the reply into text with timed
 * segments. The samples are encoded as a WAV file in memory, with libsndfile writing through the
 * callbacks here instead of to disk, and posted as one part of a multipart form. CurlLocalTransfer
 * bounds the exchange; its result and the HTTP status are checked before parseAnswer reads the
 * body. Nothing is kept between calls.
 */
#include "platform/linux/services/curl_transcription_server.h"

#include "platform/linux/services/curl_local_transfer.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace orlin::platform {

namespace {

using Json = nlohmann::json;

constexpr const char* kDomain = "orlin.transcription";
// 4 MiB for the whole body; a larger one ends the transfer with a write error.
constexpr size_t kMaxAnswerBytes = 4 * 1024 * 1024;
constexpr long kMaxConnectMs = 1000;
constexpr size_t kMaxDetailLength = 200;

PlatformError failure(TranscriptionServerError code, std::string description) {
  return {kDomain, static_cast<int>(code), std::move(description)};
}

// A file held in memory, for libsndfile's virtual I/O.
struct MemoryFile {
  std::string bytes;
  sf_count_t at = 0;
};

sf_count_t memoryLength(void* file) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(file)->bytes.size()); }

sf_count_t memorySeek(sf_count_t offset, int whence, void* file) {
  auto* f = static_cast<MemoryFile*>(file);
  // For 100 bytes, an offset of -4 from the end gives position 96. A target before the start is
  // held at 0, so the position never turns negative.
  const sf_count_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? memoryLength(file) : 0;
  f->at = std::max<sf_count_t>(0, base + offset);
  return f->at;
}

sf_count_t memoryRead(void* to, sf_count_t count, void* file) {
  auto* f = static_cast<MemoryFile*>(file);
  // Cut to what is left: at position 90 of 100, a request for 20 bytes copies 10, and the next one
  // returns 0, which libsndfile takes as the end.
  const sf_count_t n = std::clamp<sf_count_t>(memoryLength(file) - f->at, 0, count);
  std::memcpy(to, f->bytes.data() + f->at, static_cast<size_t>(n));
  f->at += n;
  return n;
}

sf_count_t memoryWrite(const void* from, sf_count_t count, void* file) {
  auto* f = static_cast<MemoryFile*>(file);
  // Grows only when the write passes the end: 10 bytes at position 44 of 44 make it 54 long.
  // Writing at the start again leaves the length alone, which matters because the header is
  // rewritten once the sizes are known.
  if (f->at + count > memoryLength(file)) f->bytes.resize(static_cast<size_t>(f->at + count));
  std::memcpy(f->bytes.data() + f->at, from, static_cast<size_t>(count));
  f->at += count;
  return count;
}

sf_count_t memoryTell(void* file) { return static_cast<MemoryFile*>(file)->at; }

double seconds(const Json& object, const char* key) {
  // A missing, non-numeric, negative or non-finite time becomes 0, so callers can compare the
  // values without further checks.
  if (!object.contains(key) || !object[key].is_number()) return 0;
  const double v = object[key].get<double>();
  return std::isfinite(v) ? std::max(v, 0.0) : 0;
}

}  // namespace

CurlTranscriptionServer::CurlTranscriptionServer() {
  static std::once_flag once;
  // This class has a flag of its own; libcurl allows its global initialisation to be called more
  // than once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string CurlTranscriptionServer::wavFile(const std::vector<int16_t>& samples) {
  MemoryFile file;
  SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
  SF_INFO info{};
  // These values only label the data, nothing is resampled: callers must supply 16 kHz mono. 16000
  // samples are one second and take 32000 bytes after the header.
  info.samplerate = 16000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // `file` is handed back to each callback as its last argument, so it must outlive the handle.
  SNDFILE* wav = sf_open_virtual(&io, SFM_WRITE, &info, &file);
  // An empty string stands for failure and transcribe tests for it; a written file has at least
  // its header.
  if (!wav) return "";
  sf_write_short(wav, samples.data(), static_cast<sf_count_t>(samples.size()));
  // Closing completes the sizes in the header, so the bytes may be taken only after it.
  sf_close(wav);
  return std::move(file.bytes);
}

Result<ServerTranscript> CurlTranscriptionServer::parseAnswer(const std::string& body) {
  Json parsed = Json::parse(body, nullptr, false);
  // The text is the one required field. Segments are optional, and an answer without them is still
  // a success.
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("text") || !parsed["text"].is_string()) {
    return failure(TranscriptionServerError::badAnswer, "the transcription server's answer holds no text");
  }
  ServerTranscript transcript;
  transcript.text = parsed["text"].get<std::string>();
  if (parsed.contains("segments") && parsed["segments"].is_array()) {
    for (const Json& s : parsed["segments"]) {
      // One malformed segment is left out without losing the others or the full text.
      if (!s.is_object() || !s.contains("text") || !s["text"].is_string()) continue;
      const double start = seconds(s, "start");
      // The end never precedes the start: a start of 3.2 with no end reads as 0 and is raised to
      // 3.2, giving an empty span.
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
  // Taken from the transfer, not from `timeout`, so that the message below names the limit really
  // applied, including its 1 ms minimum.
  const long timeoutMs = transfer.timeoutMs();

  const std::string wav = wavFile(request.samples);
  if (wav.empty()) return failure(TranscriptionServerError::transport, "the audio could not be written as WAV");
  // The form is read while the request is being sent, so it must live until perform has returned.
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(c), curl_mime_free);
  auto field = [&](const char* name, const std::string& value) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, name);
    // libcurl copies the data into the part, so temporary strings may be passed. The explicit size
    // keeps zero bytes intact.
    curl_mime_data(part, value.data(), value.size());
  };
  curl_mimepart* file = curl_mime_addpart(mime.get());
  curl_mime_name(file, "file");
  curl_mime_filename(file, "audio.wav");
  curl_mime_type(file, "audio/wav");
  curl_mime_data(file, wav.data(), wav.size());
  // The field is sent even when no model is chosen, with a common default name; language and
  // prompt are left out when empty.
  field("model", request.model.empty() ? "whisper-1" : request.model);
  if (!request.language.empty()) field("language", request.language);
  if (!request.prompt.empty()) field("prompt", request.prompt);
  // This format carries the segments with their start and end times; the plain one has only the
  // text.
  field("response_format", "verbose_json");
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  headers.reset(curl_slist_append(headers.release(), "Accept: application/json"));
  headers.reset(curl_slist_append(headers.release(), "Expect:"));  // no wait for 100-continue
  // The list is not copied either, and `headers` keeps it until the function ends.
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
  // Checked before parsing, so a refusal is reported with its status and the server's message, not
  // as an answer without text.
  if (status < 200 || status >= 300) {
    const std::string detail = CurlLocalTransfer::serverMessage(transfer.body(), kMaxDetailLength);
    return failure(TranscriptionServerError::httpStatus, "the transcription server answered with status " +
                                                             std::to_string(status) + (detail.empty() ? "" : ": " + detail));
  }
  return parseAnswer(transfer.body());
}

}  // namespace orlin::platform
