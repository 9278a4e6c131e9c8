// A dictation transcriber whose final text comes from the local transcription server: the
// on-device transcriber it wraps hears the audio as it comes and gives the partial text; at the
// end the whole recording goes to the server, and its text is the final text. When the server
// fails or passes its bound, the on-device final text is delivered instead.
#pragma once

#include "speech/final_text_server.h"
#include "speech/live_transcriber.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orlin {

class ServerFinalTranscriber final : public LiveTranscriber,
                                     public std::enable_shared_from_this<ServerFinalTranscriber> {
 public:
  static std::shared_ptr<ServerFinalTranscriber> create(std::shared_ptr<LiveTranscriber> onDevice,
                                                        FinalTextServer& server, std::string locale,
                                                        std::vector<std::string> contextualStrings);

  void feed(std::span<const int16_t> samples) override;
  void finish(Completion completion) override;
  void cancel() override;

 private:
  ServerFinalTranscriber(std::shared_ptr<LiveTranscriber> onDevice, FinalTextServer& server, std::string locale,
                         std::vector<std::string> contextualStrings);
  void settle();  // main thread: delivers once both answers are in, or the server's at once

  std::shared_ptr<LiveTranscriber> onDevice_;
  FinalTextServer& server_;
  const std::string locale_;
  const std::vector<std::string> contextualStrings_;

  std::mutex mutex_;  // the audio, written by the capture thread
  std::vector<int16_t> audio_;
  bool closed_ = false;

  // Main thread only.
  Completion completion_;
  std::optional<std::string> onDeviceText_;
  bool serverAnswered_ = false;
  std::optional<std::string> serverText_;
  std::shared_ptr<ServerFinalTranscriber> keepAlive_;
};

}  // namespace orlin
