// Word errors and processor time of a speech engine on a set of spoken sentences, heard live
// (512-sample buffers, provisional results on) one after another by the same warm engine, as a
// person's dictations are.
#pragma once

#include "platform/speech_engine.h"
#include "tests/speech/generated_speech_corpus.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orlin::testing {

// The final text of the samples, fed in buffers of `buffer` samples.
std::string recognise(platform::SpeechEngine& engine, std::span<const int16_t> samples, bool volatileResults,
                      size_t buffer);

struct SpeechScore {
  double edits = 0;        // word substitutions, insertions and deletions
  double words = 0;        // reference words
  double exact = 0;        // sentences without an error
  double sentences = 0;
  double cpuSeconds = 0;   // this thread's processor time while recognising
  double audioSeconds = 0;

  double wordErrorPercent() const { return words ? 100.0 * edits / words : 0; }
  double cpuRealTimeFactor() const { return audioSeconds ? cpuSeconds / audioSeconds : 0; }
};

SpeechScore scoreSentences(platform::SpeechEngine& engine, const std::vector<SpokenSentence>& sentences);

// Processor seconds used by the calling thread so far.
double threadCpuSeconds();

}  // namespace orlin::testing
