// A Whisper speech recogniser: loads a Hugging Face checkpoint folder (model.safetensors,
// config.json, generation_config.json and the tokenizer files) and turns 16 kHz mono samples
// into segments of text with their tokens, times and probabilities.
//
// One Model is shared by any number of States; a State belongs to one thread at a time.
// Every failure to load throws whisper::Error with a sentence that says what is wrong.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orlin::whisper {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ModelInfo {
  int melBins = 80;
  int vocabularySize = 0;
  int audioContext = 1500;  // encoder positions of a 30 s window (20 ms each)
  int textContext = 448;    // decoder positions
  int width = 0;            // d_model
  int heads = 0;
  int encoderLayers = 0;
  int decoderLayers = 0;
  bool multilingual = true;
  int timestampBegin = 0;  // the token of <|0.00|>; timestamps follow it, 20 ms apart
  size_t weightBytes = 0;  // the tensors as stored in the checkpoint
  // The least encoder context that hears as well as the whole window, measured on generated
  // dictation: 8 s for base-sized models and larger, the whole window for tiny ones, which
  // write less accurately from a shortened context.
  double contextFloorSeconds = 30;
};

class Model {
 public:
  // Reads the checkpoint folder. Throws Error when a file is missing, truncated or inconsistent.
  static std::shared_ptr<const Model> load(const std::filesystem::path& folder);
  ~Model();

  const ModelInfo& info() const;
  // Language codes the model knows ("en", "de", ...), in the model's order; only "en" for an
  // English-only model.
  std::vector<std::string> languages() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit Model(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

struct Token {
  int id = 0;
  std::string text;  // the token's bytes as UTF-8 (may be part of a character)
  float probability = 0;
  bool timestamp = false;
  bool special = false;
};

struct Segment {
  double startSec = 0;  // from the first sample given
  double endSec = 0;
  std::string text;  // as the model wrote it, usually with a leading space
  std::vector<Token> tokens;  // text tokens and timestamps, without the start sequence
  double averageLogProbability = 0;
  double noSpeechProbability = 0;
  double compressionRatio = 0;
  double temperature = 0;
};

// How one 30 s window was decoded.
struct WindowSummary {
  double startSec = 0;
  double noSpeechProbability = 0;
  double averageLogProbability = 0;
  double temperature = 0;
  bool silent = false;  // judged silence: no segments came from it
};

struct Transcript {
  std::vector<Segment> segments;
  std::vector<WindowSummary> windows;
  std::string language;  // the code decoded in, e.g. "en"
  // Detected languages with their probabilities, most likely first (empty when the language was
  // given and not detected).
  std::vector<std::pair<std::string, double>> languageProbabilities;
  std::string text() const;  // the segments' texts joined
};

// What one decoding step saw, for tests and diagnostics.
struct StepTrace {
  int step = 0;
  int chosen = 0;
  float chosenLogit = 0;
  int runnerUp = 0;
  float runnerUpLogit = 0;
};

struct DecodeOptions {
  std::string language;                  // "" detects it
  std::vector<std::string> candidates;   // detection limited to these codes, when not empty
  // With candidates, those at least this likely against the likeliest are decoded too, and the
  // text with the best average log-probability chooses the language (0: the likeliest only).
  double closeLanguageRatio = 0.5;
  bool translate = false;
  bool timestamps = true;
  std::string prompt;                    // initial prompt (words to expect, earlier text)
  // Tokens the first window's text starts with, as an earlier decoding of the same audio gave
  // them (text and timestamps, without the start sequence): they are taken as they are and
  // decoding goes on after them. Their probabilities, when given, are reported for them.
  std::vector<int> prefix;
  std::vector<float> prefixProbabilities;
  bool conditionOnPreviousText = true;   // long audio: each window's prompt is the text before
  std::vector<double> temperatures = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
  double compressionRatioThreshold = 2.4;
  double logProbabilityThreshold = -1.0;
  double noSpeechThreshold = 0.6;
  double maxInitialTimestamp = 1.0;
  int maxTextTokens = 224;  // per window (half the decoder's context)
  // The encoder reads only as much of the window as there is audio (and a second after it),
  // but at least this many seconds; 30 (or more) always reads the whole window. Negative: the
  // model's own floor (ModelInfo::contextFloorSeconds).
  double minimumContextSeconds = -1;
  unsigned seed = 0;  // for sampling at temperatures above 0
  std::function<void(const StepTrace&)> onStep;
};

// Times of the last transcribe(), in milliseconds.
struct Timings {
  double features = 0;
  double encoder = 0;
  double decoder = 0;
  int windows = 0;
  int decodedTokens = 0;
};

class State {
 public:
  // threads: how many threads the matrix products may use (at least 1).
  State(std::shared_ptr<const Model> model, int threads);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Recognises the samples (16 kHz mono, -1..1), in 30 s windows for longer audio.
  Transcript transcribe(std::span<const float> samples, const DecodeOptions& options = {});
  // Language probabilities of the first 30 s, limited to the candidates when given.
  std::vector<std::pair<std::string, double>> detectLanguage(std::span<const float> samples,
                                                             const std::vector<std::string>& candidates = {});
  const Timings& timings() const;
  // From the next recognition on.
  void setThreads(int threads);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The log-mel features of up to 30 s of 16 kHz samples, as the model's feature extractor makes
// them: melBins rows of 3000 frames (row-major), the window padded with silence.
std::vector<float> logMelSpectrogram(std::span<const float> samples, int melBins = 80);

}  // namespace orlin::whisper
