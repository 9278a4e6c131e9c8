// Which engine gives the final text of a recording: the on-device engine, or a transcription
// server on this machine (ORLIN_TRANSCRIPTION_URL: the loopback address or a Unix socket only;
// nothing is sent anywhere when it is unset). Every request is bounded: a server that refuses,
// stalls, fails or answers nonsense leaves the on-device text in place within 1.5 s plus 0.3 s
// per second of audio, and a log line says why.
#pragma once

#include "platform/main_loop.h"
#include "platform/transcription_server.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orlin {

class FinalTextServer {
 public:
  struct Options {
    std::string address;  // empty: the on-device engine gives the final text
    std::string model;    // the `model` field; empty: "whisper-1"
    // ORLIN_TRANSCRIPTION_URL and ORLIN_TRANSCRIPTION_MODEL.
    static Options fromEnvironment();
  };
  using Done = std::function<void(std::optional<std::string> text)>;

  // Without a client (a build without HTTP) the server is never asked.
  FinalTextServer(MainLoop& loop, platform::TranscriptionServer* client, Options options);
  ~FinalTextServer();
  FinalTextServer(const FinalTextServer&) = delete;
  FinalTextServer& operator=(const FinalTextServer&) = delete;

  // Whether a server is asked for final text.
  bool enabled() const { return endpoint_.has_value() && client_ != nullptr; }
  // "on-device", "server: " and its address, or "unavailable: " and why the address was refused.
  std::string description() const;
  // How long a request for `audioSeconds` of audio may take in all.
  static Duration bound(double audioSeconds);

  // Asks the server on a background thread; `done` runs once on the loop's thread with the
  // server's text, or none when it failed or the bound passed first (logged). Main thread.
  void transcribe(std::vector<int16_t> samples, const std::string& locale,
                  const std::vector<std::string>& contextualStrings, Done done);
  // The same, waiting for the answer: for threads that may wait (never the main thread).
  std::optional<std::string> transcribeNow(std::span<const int16_t> samples, const std::string& locale,
                                           const std::vector<std::string>& contextualStrings) const;

 private:
  platform::TranscriptionRequest request(std::span<const int16_t> samples, const std::string& locale,
                                         const std::vector<std::string>& contextualStrings) const;

  MainLoop& loop_;
  platform::TranscriptionServer* client_;
  Options options_;
  std::optional<platform::LocalEndpoint> endpoint_;
  std::string refusal_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The `language` field for a locale: its language subtag ("en" for "en-US").
std::string transcriptionLanguage(const std::string& locale);
// The `prompt` field: the contextual strings as one comma-separated line.
std::string transcriptionPrompt(const std::vector<std::string>& contextualStrings);

}  // namespace orlin
