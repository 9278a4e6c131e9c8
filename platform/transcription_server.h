// A speech-to-text server running on this machine (whisper.cpp's server, faster-whisper servers,
// LocalAI and the like), asked for the final text of recorded audio through the OpenAI-compatible
// `POST /v1/audio/transcriptions`.
#pragma once

#include "platform/error.h"
#include "platform/local_model.h"
#include "platform/main_loop.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlin::platform {

struct TranscriptionRequest {
  std::vector<int16_t> samples;  // 16 kHz mono, sent as a WAV file
  std::string model;             // the `model` field ("whisper-1" when empty)
  std::string language;          // ISO 639-1 ("en"); empty: the server's choice
  std::string prompt;            // words to favour (the contextual strings)
};

// A stretch of the answer with its times in seconds from the audio's start, where the server
// gives them.
struct TranscribedSegment {
  std::string text;
  double startSec = 0;
  double endSec = 0;
};

struct ServerTranscript {
  std::string text;
  std::vector<TranscribedSegment> segments;
};

// Error codes of the domain "orlin.transcription".
enum class TranscriptionServerError {
  noServer = 1,    // nothing listens at the address
  timedOut = 2,    // no whole answer in time
  httpStatus = 3,  // the server answered with an error status
  badAnswer = 4,   // the answer is not the expected JSON
  transport = 5,   // any other connection failure
};

class TranscriptionServer {
 public:
  virtual ~TranscriptionServer() = default;
  // Posts the audio as multipart/form-data with `response_format` verbose_json; the server's
  // text. Blocking, at most `timeout` in all; any thread, several at once.
  virtual Result<ServerTranscript> transcribe(const LocalEndpoint& endpoint, const TranscriptionRequest& request,
                                              Duration timeout) = 0;
};

}  // namespace orlin::platform
