// Decides where speech starts and ends in a stream of 16 kHz mono audio, so that the decoder
// sees only speech with a short margin of what surrounds it. The decoder's own silence removal
// and noise tracking adapt to whatever comes first: seconds of digital silence or faint noise
// at the start of a stream left it mis-hearing the first words. Here each 10 ms frame is
// compared with the background level (the quietest frame of the last two seconds): speech
// starts when five frames in a row stand well above it, and ends after half a second without
// such a frame. The decisions depend only on the samples, never on how they were cut into
// buffers.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <utility>
#include <vector>

namespace orlin::platform {

class SpeechGate {
 public:
  static constexpr size_t kFrame = 160;               // 10 ms
  static constexpr size_t kLeadFrames = 30;           // kept before the first loud frame
  static constexpr size_t kOnsetFrames = 5;           // loud frames in a row that start speech
  static constexpr size_t kHangoverFrames = 50;       // quiet frames that end it
  static constexpr size_t kBackgroundFrames = 200;    // window of the background level
  static constexpr size_t kLongestUtteranceFrames = 3000;  // a longer stretch is cut here
  static constexpr double kAboveBackgroundDb = 12.0;  // a frame this much louder is speech
  static constexpr double kQuietestSpeechDb = -55.0;  // ... and at least this loud (dBFS)

  // What to do with the audio, in stream order.
  struct Step {
    enum Kind { Start, Audio, End } kind;
    int64_t startSample = 0;        // Start: where the utterance begins on the stream clock
    std::vector<int16_t> samples;   // Audio: samples for the decoder
  };

  // Takes the next samples; returns the steps they complete.
  std::vector<Step> push(std::span<const int16_t> samples);
  // The end of the input: the rest of an utterance in progress, and its End.
  std::vector<Step> flush();

  bool inSpeech() const { return inSpeech_; }

 private:
  void frame(std::span<const int16_t> frame, std::vector<Step>& out);
  double background(double energyDb);
  static void append(std::vector<Step>& out, std::span<const int16_t> samples);

  std::vector<int16_t> partial_;                // an incomplete frame
  std::deque<int16_t> lead_;                    // recent frames while outside speech
  std::deque<std::pair<int64_t, double>> quietest_;  // (frame index, dB), rising: a sliding minimum
  int64_t frames_ = 0;                          // frames seen
  int64_t leadStart_ = 0;                       // stream sample of lead_'s first sample
  bool inSpeech_ = false;
  size_t loudRun_ = 0;
  size_t quietRun_ = 0;
  size_t utteranceFrames_ = 0;
};

}  // namespace orlin::platform
