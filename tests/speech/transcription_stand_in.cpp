/*
 * Answers transcription requests with known text or a chosen failure. A request passes the method
 * and path check, then the form parser, then the WAV reader, and only after that does the
 * behaviour pick the answer, so even the failing behaviours first need an upload with a file. The
 * successful answers share one JSON shape, filled with the given text or with what the on-device
 * engine hears. Requests share nothing but that engine, which is built at its first use and kept.
 */
#include "tests/speech/transcription_stand_in.h"

#include "platform/linux/pocketsphinx/pocketsphinx_engine.h"

#include <cstring>

namespace orlin::testing {

namespace {

std::string between(const std::string& s, const std::string& open, const std::string& close, size_t from = 0) {
  const size_t a = s.find(open, from);
  if (a == std::string::npos) return "";
  const size_t b = s.find(close, a + open.size());
  return b == std::string::npos ? "" : s.substr(a + open.size(), b - a - open.size());
}

std::vector<int16_t> wavSamples(const std::string& wav) {
  std::vector<int16_t> samples;
  const size_t data = wav.find("data");
  if (wav.size() < 44 || data == std::string::npos) return samples;
  // The tag and its 4-byte length are skipped: with a 44-byte header the tag is at 36 and the
  // samples begin at 44, so a file of 32044 bytes gives 16000 samples.
  samples.resize((wav.size() - data - 8) / 2);
  std::memcpy(samples.data(), wav.data() + data + 8, samples.size() * 2);
  return samples;
}

std::string onDeviceText(const std::vector<int16_t>& samples) {
  static platform::PocketSphinxEngine engine;
  auto stream = engine.openStream({"en-US", {}, false});
  if (!stream) return "";
  std::string text;
  // Both feed and finish may return final results. Provisional ones are dropped, or their words
  // would appear twice.
  auto take = [&](const Result<std::vector<platform::SpeechResult>>& results) {
    if (!results) return;
    for (const auto& r : results.value())
      if (r.isFinal) text += r.text();
  };
  take(stream.value()->feed(samples));
  take(stream.value()->finish());
  return text;
}

ModelServer::Response verboseJson(const std::string& text, double seconds) {
  Json body = {{"task", "transcribe"},
               {"language", "english"},
               {"duration", seconds},
               {"text", text},
               {"segments", Json::array({{{"id", 0}, {"start", 0.0}, {"end", seconds}, {"text", text}}})}};
  return {200, body.dump()};
}

}  // namespace

std::optional<std::map<std::string, std::string>> multipartFields(const std::string& body) {
  const size_t firstLine = body.find("\r\n");
  if (body.rfind("--", 0) != 0 || firstLine == std::string::npos) return std::nullopt;
  // The first line already has its leading dashes: `--X` gives `\r\n--X`. The line break before a
  // boundary is part of it, which keeps the content's bytes exact.
  const std::string boundary = "\r\n" + body.substr(0, firstLine);
  std::map<std::string, std::string> fields;
  size_t at = firstLine + 2;
  while (at < body.size()) {
    const size_t headersEnd = body.find("\r\n\r\n", at);
    if (headersEnd == std::string::npos) break;
    // `filename="` also ends in `name="`, so this relies on the field's own name coming first in
    // the header.
    const std::string name = between(body.substr(at, headersEnd - at), "name=\"", "\"");
    const size_t end = body.find(boundary, headersEnd + 4);
    if (end == std::string::npos) return std::nullopt;
    fields[name] = body.substr(headersEnd + 4, end - headersEnd - 4);
    at = end + boundary.size();
    // Only the closing `--` yields the fields; a body cut off earlier gives none.
    if (body.compare(at, 2, "--") == 0) return fields;
    at += 2;  // the line end after the boundary
  }
  return std::nullopt;
}

ModelServer::Handler transcriptionStandIn(StandInBehaviour behaviour, std::string text, double delaySeconds) {
  // Captured by value, because the handler runs after this function has returned.
  return [behaviour, text, delaySeconds](const ModelServer::Request& request) -> ModelServer::Response {
    if (request.method != "POST" || request.path != "/v1/audio/transcriptions")
      return {404, R"({"error":{"message":"not found"}})"};
    const auto fields = multipartFields(request.body);
    if (!fields || !fields->count("file")) return {400, R"({"error":{"message":"no file"}})"};
    const auto samples = wavSamples(fields->at("file"));
    const double seconds = static_cast<double>(samples.size()) / 16000.0;
    switch (behaviour) {
      case StandInBehaviour::scripted:
        return verboseJson(text, seconds);
      case StandInBehaviour::onDevice:
        return verboseJson(onDeviceText(samples), seconds);
      case StandInBehaviour::slow: {
        auto r = verboseJson(text, seconds);
        r.delaySeconds = delaySeconds;
        return r;
      }
      case StandInBehaviour::stalled:
      case StandInBehaviour::refused:
        return {.never = true};
      case StandInBehaviour::error:
        return {500, R"({"error":{"message":"model failed to load"}})"};
      case StandInBehaviour::malformed:
        return {200, R"({"text": "trunc)"};
    }
    return {500, "{}"};
  };
}

}  // namespace orlin::testing
