// A stand-in for a whisper-class transcription server (no model weights can be fetched here):
// a loopback HTTP server speaking the OpenAI-compatible POST /v1/audio/transcriptions
// (multipart/form-data in, verbose_json out) that answers scripted text, or transcribes the
// posted audio with the on-device engine, or fails in the ways a real server can.
#pragma once

#include "tests/polish/model_server.h"

#include <map>
#include <string>

namespace orlin::testing {

// The fields of a multipart/form-data body (the file's content under its field name), or none
// when the body is not one.
std::optional<std::map<std::string, std::string>> multipartFields(const std::string& body);

enum class StandInBehaviour { scripted, onDevice, refused, stalled, error, malformed, slow };

// The handler of the stand-in: `scripted` answers `text` (with one segment spanning the audio),
// `onDevice` transcribes the posted WAV with PocketSphinx, `slow` answers `text` after
// `delaySeconds`; the rest fail. (`refused` needs no handler: use ModelServer::closedPort().)
ModelServer::Handler transcriptionStandIn(StandInBehaviour behaviour, std::string text = "",
                                          double delaySeconds = 0.3);

}  // namespace orlin::testing
