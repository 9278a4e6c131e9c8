// The local transcription server reached over HTTP with libcurl: the audio goes as a 16 kHz mono
// WAV file in a multipart/form-data POST to /audio/transcriptions under the endpoint's base
// address, as whisper.cpp's server, faster-whisper servers and LocalAI answer it.
#pragma once

#include "platform/transcription_server.h"

#include <string>

namespace orlin::platform {

class CurlTranscriptionServer final : public TranscriptionServer {
 public:
  // Initialises libcurl once; construct on the main thread before any request.
  CurlTranscriptionServer();
  Result<ServerTranscript> transcribe(const LocalEndpoint& endpoint, const TranscriptionRequest& request,
                                      Duration timeout) override;

  // The WAV file the samples are sent as (16 kHz mono, 16-bit), written by libsndfile; "" when it
  // cannot be written.
  static std::string wavFile(const std::vector<int16_t>& samples);
  // The transcript in a verbose_json (or plain json) answer; fails without a "text" string.
  static Result<ServerTranscript> parseAnswer(const std::string& body);
};

}  // namespace orlin::platform
