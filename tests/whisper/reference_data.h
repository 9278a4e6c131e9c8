// The Whisper reference data kept in tests/whisper/reference/ (written by make_reference.py
// there, from the reference implementation on CPU): the clips, their log-mel features, and per
// model what greedy decoding produced. Test support; see reference/README.md for the contents.
//
//   for (const WhisperReferenceClip& clip : whisperReferenceClips()) {
//     std::vector<float> audio = clip.samples();         // 16 kHz mono, in [-1, 1)
//     std::vector<float> mel = clip.expectedFeatures();  // [clip.mels][clip.featureFrames]
//   }
//   const WhisperReferenceModel& tiny = whisperReferenceModel("tiny");
//   const WhisperReferenceResult& r = tiny.clips.at("librivox_0880");
//   r.timestamps->tokens;  // <|startoftranscript|> <|en|> <|transcribe|> ... <|endoftext|>
//
// Reading is lazy and cached; a missing or malformed file throws std::runtime_error.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orlin::testing {

// The folder of the reference data (in the source tree).
std::string whisperReferenceDir();

struct WhisperReferenceClip {
  std::string name;        // "librivox_0870", "dictation_dentist", "german", "silence", "long_librivox", ...
  std::string path;        // absolute path of the 16 kHz mono 16-bit WAV
  std::string kind;        // "librivox", "generated", "silence", "noise" or "long"
  std::string text;        // what is said ("" for silence and noise)
  std::optional<std::string> language;  // given to the decoder ("en"), or detected when empty
  size_t sampleCount = 0;

  // Log-mel features as the reference computes them for the first 30 s window, padded to 30 s
  // (totalFrames = 3000), of which the first featureFrames (the audio and a few padding frames)
  // are kept. featureMax/Min are over all totalFrames; padding frames far from the audio hold
  // max(featureMax - 2, -1.5): the floor of 8 below the log10 maximum, or log10(1e-10) scaled.
  int mels = 80;
  int featureFrames = 0;
  int totalFrames = 0;
  float featureMax = 0;
  float featureMin = 0;
  std::string featurePath;  // little-endian float32, [mels][featureFrames] row-major

  std::vector<float> samples() const;           // the WAV's samples / 32768
  std::vector<float> expectedFeatures() const;  // mels * featureFrames values, mel-major
};

// One greedy decoding step: the token chosen, its raw logit, and the best other token after the
// logits processors (suppressions and timestamp rules) with its processed logit; logprob is the
// chosen token's log-softmax over the processed logits.
struct WhisperReferenceStep {
  int token = 0;
  float logit = 0;
  int runnerUp = 0;
  float runnerUpLogit = 0;
  float logprob = 0;
};

struct WhisperReferenceDecoding {
  std::vector<int> start;   // the start sequence: sot, language, task [, <|notimestamps|>]
  std::vector<int> tokens;  // start + one token per step, ending in <|endoftext|>
  std::string text;         // tokens decoded without special tokens (timestamps dropped)
  std::vector<WhisperReferenceStep> steps;
};

struct WhisperReferenceLanguage {
  std::string code;  // "en", "de", ...
  double probability = 0;
};

struct WhisperReferenceResult {
  std::string language;  // the one decoded with (given or detected)
  bool languageGiven = false;
  std::vector<WhisperReferenceLanguage> languageProbs;  // top 5, most likely first
  double noSpeechProb = 0;
  std::optional<WhisperReferenceDecoding> timestamps;    // every clip under 30 s
  std::optional<WhisperReferenceDecoding> noTimestamps;  // the LibriVox clips
};

struct WhisperReferenceSegment {
  double start = 0;  // seconds
  double end = 0;
  std::vector<int> tokens;  // with its timestamp tokens
  std::string text;
  size_t window = 0;  // index into WhisperReferenceLongForm::windows
};

struct WhisperReferenceLongForm {
  std::string clip;  // "long_librivox"
  std::vector<WhisperReferenceSegment> segments;
  // Each 30 s window's decoder sequence: [<|startofprev|> previous text tokens] sot, language,
  // task, the generated tokens, <|endoftext|>.
  std::vector<std::vector<int>> windows;
  std::string text;
  std::vector<double> temperatures;
  double compressionRatioThreshold = 0;
  double logprobThreshold = 0;
  double noSpeechThreshold = 0;
};

struct WhisperReferenceModel {
  std::string model;  // "openai/whisper-tiny"
  std::string transformersVersion;
  std::string torchVersion;
  // eot, sot, transcribe, translate, no_speech, no_timestamps, timestamp_begin
  std::map<std::string, int> specialTokens;
  std::map<std::string, WhisperReferenceResult> clips;  // by clip name; the long clip is not here
  WhisperReferenceLongForm longForm;
};

const std::vector<WhisperReferenceClip>& whisperReferenceClips();
const WhisperReferenceClip& whisperReferenceClip(const std::string& name);
// `size` is "tiny" or "base".
const WhisperReferenceModel& whisperReferenceModel(const std::string& size);

}  // namespace orlin::testing
