// A decoding state: the front end, the encoder and the decoder with their buffers, and long
// audio in 30 s windows seeking by the last timestamp (openai/whisper whisper/transcribe.py).
#pragma once

#include "whisper/encoder.h"
#include "whisper/mel_frontend.h"
#include "whisper/model_impl.h"
#include "whisper/text_decoder.h"
#include "whisper/window_decoder.h"
#include "whisper/whisper.h"

#include <memory>
#include <random>

namespace orlin::whisper {

struct State::Impl {
  Impl(std::shared_ptr<const Model> model, int threads);

  Transcript transcribe(std::span<const float> samples, const DecodeOptions& options);
  std::vector<std::pair<std::string, double>> detectLanguage(std::span<const float> samples, const std::vector<std::string>& candidates);

  std::shared_ptr<const Model> model;
  const Model::Impl& m;
  int threads;
  MelFrontEnd frontEnd;
  AudioEncoder encoder;
  TextDecoder decoder;
  WindowDecoder window;
  Timings timings;

 private:
  // Encodes the window of `frames` audio frames from `seek` and hands it to the decoder.
  void encodeWindow(const std::vector<float>& mel, size_t totalFrames, size_t seek, size_t frames, double minimumContextSeconds);
  WindowResult decodeWithFallback(const std::vector<int>& prompt, const std::string& language, const DecodeOptions& options,
                                  int audioTimestamps, bool firstWindow, std::mt19937& random);
  Segment makeSegment(double start, double end, std::span<const int> tokens, std::span<const float> probabilities,
                      const WindowResult& result) const;
};

}  // namespace orlin::whisper
