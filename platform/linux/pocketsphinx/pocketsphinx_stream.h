// One recognition stream on a leased PocketSphinx decoder. A speech gate finds the stretches
// of speech; each is one utterance, and the decoder sees only those (with a short margin), so
// silence or background noise before and between them cannot change what it hears. When an
// utterance ends it becomes a final result: words with posterior confidences and a time range
// from its word segments on the stream clock. While speech goes on, the first-pass hypothesis
// is reported as provisional text.
#pragma once

#include "platform/linux/pocketsphinx/pocketsphinx_decoder_pool.h"
#include "platform/linux/pocketsphinx/pocketsphinx_speech_gate.h"
#include "platform/linux/pocketsphinx/pocketsphinx_vocabulary.h"
#include "platform/speech_engine.h"

#include <cstdint>
#include <string>
#include <utility>

namespace orlin::platform {

// The stream-clock range, in seconds, of words from frame `firstFrame` to `lastFrame` (10 ms
// frames counted from the utterance's start) of an utterance that began at stream sample
// `utteranceStart`; kept within the utterance's audio fed so far: start <= end <= fed.
std::pair<double, double> utteranceRange(int64_t utteranceStart, int64_t samplesFed, int firstFrame, int lastFrame);

class PocketSphinxStream final : public SpeechStream {
 public:
  PocketSphinxStream(PocketSphinxDecoderPool::Lease decoder, bool volatileResults, ContextualSpellings spellings);
  ~PocketSphinxStream() override;

  Result<std::vector<SpeechResult>> feed(std::span<const int16_t> samples) override;
  Result<std::vector<SpeechResult>> finish() override;

 private:
  bool take(std::vector<SpeechGate::Step>& steps, std::vector<SpeechResult>& out);
  bool process(std::span<const int16_t> samples);
  void endUtterance(std::vector<SpeechResult>& out);
  void addProvisional(std::vector<SpeechResult>& out);
  // The reported forms of decoder words, fillers and sentence marks left out.
  std::vector<std::string> reported(const std::vector<std::string>& words) const;
  std::string joined(const std::string& text) const;

  PocketSphinxDecoderPool::Lease decoder_;
  bool volatileResults_;
  ContextualSpellings spellings_;
  SpeechGate gate_;
  bool inUtterance_ = false;
  bool finished_ = false;
  bool failed_ = false;
  bool anyText_ = false;  // a final result with words was delivered
  std::string lastProvisional_;
  int64_t samplesFed_ = 0;       // to the stream
  int64_t utteranceStart_ = 0;   // stream sample where the decoder's utterance began
};

}  // namespace orlin::platform
