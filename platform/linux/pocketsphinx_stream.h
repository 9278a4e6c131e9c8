// One recognition stream on a leased PocketSphinx decoder. Each stretch of speech is one
// utterance: when the engine's voice detector goes from speech to silence the utterance ends
// and becomes a final result (words with posterior confidences, its time range from its own
// word segments on the stream clock), and the next utterance begins. While speech goes on, the
// first-pass hypothesis is reported as provisional text.
#pragma once

#include "platform/linux/pocketsphinx_decoder_pool.h"
#include "platform/speech_engine.h"

#include <cstdint>
#include <map>
#include <string>

namespace orlin::platform {

class PocketSphinxStream final : public SpeechStream {
 public:
  // `spellings` maps a recognised (lower-case) word to the spelling to report.
  PocketSphinxStream(PocketSphinxDecoderPool::Lease decoder, bool volatileResults,
                     std::map<std::string, std::string> spellings);
  ~PocketSphinxStream() override;

  Result<std::vector<SpeechResult>> feed(std::span<const int16_t> samples) override;
  Result<std::vector<SpeechResult>> finish() override;

 private:
  void endUtterance(std::vector<SpeechResult>& out);
  void addProvisional(std::vector<SpeechResult>& out);
  // The reported form of a decoder word; "" for fillers and sentence marks.
  std::string reported(const std::string& word) const;
  std::string joined(const std::string& text) const;

  PocketSphinxDecoderPool::Lease decoder_;
  bool volatileResults_;
  std::map<std::string, std::string> spellings_;
  bool inUtterance_ = false;
  bool inSpeech_ = false;
  bool finished_ = false;
  bool failed_ = false;
  bool anyText_ = false;  // a final result with words was delivered
  std::string lastProvisional_;
  int64_t samplesFed_ = 0;
};

}  // namespace orlin::platform
