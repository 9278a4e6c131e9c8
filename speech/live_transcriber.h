// A streaming transcriber for one recording: fed audio as it is captured, reports the growing
// text, and delivers the final text once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace orlin {

class LiveTranscriber {
 public:
  using Completion = std::function<void(const std::string& text)>;
  virtual ~LiveTranscriber() = default;

  // Appends 16 kHz mono signed 16-bit samples. Called on the capture thread; never blocks.
  virtual void feed(std::span<const int16_t> samples) = 0;
  // No more audio will come: the final text is delivered to `completion` exactly once, on the
  // main thread. Keeps the transcriber alive until then.
  virtual void finish(Completion completion) = 0;
  // Stops at once; no final text is produced.
  virtual void cancel() = 0;

  // Receives the whole text so far when it changes, on the main thread.
  std::function<void(const std::string& text)> onPartial;
};

// The transcriber of one recording.
struct LiveTranscription {
  std::shared_ptr<LiveTranscriber> transcriber;  // null when none could be made
  // The language chosen among several candidates, read after the final text; "" or unset: none.
  std::function<std::string()> chosenLanguage;
};

}  // namespace orlin
