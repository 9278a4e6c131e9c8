// One recognition stream over a loaded Whisper model.
//
// Without provisional results (files) it collects the samples and recognises them in one go in
// finish(), in 30 s windows.
//
// With provisional results (dictation, meeting sources) it recognises the audio it holds again
// after every 0.5 s of new audio, on one thread; a pass runs only when the one before it has
// ended, so the newest audio always wins and passes never queue up. Passes run only while the
// audio held has speech in it (its level rises over the noise) or the last pass heard words:
// Whisper writes "Thank you." for half a second of a quiet room. The passes are counted from the
// start of speech: the first comes 0.5 s into it, with a word or so to hear, and runs on all the
// stream's threads to show it sooner; the others run on one. What two passes in a row
// agree on, up to the end of a segment, becomes final text at once: those segments are
// reported as final results and their audio is let go (after the last segment a pass heard, up
// to where its speech goes quiet, which its end timestamp may miss).
// The rest is reported as provisional text, the words two passes agreed on staying as they
// are. Audio of no speech (digital silence, or passes that find no words) is let go too, so the
// stream never holds much more than a window. finish() recognises what is left on the engine's
// threads, taking the segments two passes agreed on as they are. Final results are one a segment, a run a word whose confidence is its tokens' mean
// probability, with times from the stream's first sample.
//
// Recognitions of every stream of one engine take turns (`turns`), in the order they ask.
#pragma once

#include "platform/linux/whisper/fair_turns.h"
#include "platform/linux/whisper/pass_agreement.h"
#include "platform/linux/whisper/speech_onset.h"
#include "platform/speech_engine.h"
#include "whisper/whisper.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orlin::platform {

class WhisperStream final : public SpeechStream {
 public:
  static constexpr size_t kRate = 16000;
  static constexpr size_t kPassEverySamples = 8000;  // 0.5 s
  static constexpr double kSettleAfterSeconds = 1.0;
  // Held audio with no agreed segment past this is given up as final, segment by segment.
  static constexpr size_t kLongestHeldSamples = 20 * kRate;

  // `language`: the model's code to decode in ("en"); contextual strings become the prompt.
  // With `candidates` (the model's language code and the locale to name it by), the stream hears
  // which of them is spoken, in each pass, and names it in the results.
  WhisperStream(std::shared_ptr<const whisper::Model> model, int threads, std::string language,
                std::vector<std::string> contextualStrings, bool provisional = false,
                std::shared_ptr<FairTurns> turns = std::make_shared<FairTurns>(),
                std::vector<std::pair<std::string, std::string>> candidates = {});

  Result<std::vector<SpeechResult>> feed(std::span<const int16_t> samples) override;
  Result<std::vector<SpeechResult>> finish() override;

  // The results of a transcript's segments, `offsetSec` added to their times, which are kept
  // within [offsetSec, offsetSec + heldSec]. Segments without text are left out; the first
  // run loses its leading space when `first`.
  static std::vector<SpeechResult> resultsOf(const std::vector<whisper::Segment>& segments, double offsetSec = 0,
                                             double heldSec = 1e9, bool first = true);
  static std::vector<SpeechResult> resultsOf(const whisper::Transcript& transcript) { return resultsOf(transcript.segments); }
  // The words to expect, as a prompt: "GitLab, Kubernetes, Orlin."
  static std::string promptOf(const std::vector<std::string>& contextualStrings);
  // The words of segments, each with its leading space as the model wrote it.
  static std::vector<std::string> wordsOf(const std::vector<whisper::Segment>& segments);

 private:
  whisper::Transcript recognise(whisper::State& state, bool provisional, const std::vector<int>& prefix = {},
                                const std::vector<float>& prefixProbabilities = {});
  std::vector<SpeechResult> pass();
  // Whether there is anything to hear: speech in the audio held, or words in the last pass.
  bool speaking() const;
  // The audio held from where speech started in it.
  double speechSeconds() const;
  // Lets go of all but the last second (for a word to start in).
  void letGoAllButASecond();
  // Reports the first `count` segments as final and lets go of their audio.
  void settle(const std::vector<whisper::Segment>& segments, size_t count, std::vector<SpeechResult>& out);
  void letGo(size_t samples);
  SpeechResult provisional(const std::vector<std::string>& words) const;
  double heldSeconds() const { return static_cast<double>(held_.size()) / kRate; }

  std::shared_ptr<const whisper::Model> model_;
  int threads_;
  std::string language_;
  std::string prompt_;
  bool provisional_;
  std::shared_ptr<FairTurns> turns_;
  std::vector<std::pair<std::string, std::string>> candidates_;
  std::string heardLocale_;    // the candidate the last recognition heard
  std::vector<float> held_;    // the audio not yet settled
  size_t heldFrom_ = 0;        // its first sample, counted from the stream's start
  size_t dueAt_ = kPassEverySamples;  // the next pass, in samples from the stream's start
  size_t passedAt_ = 0;        // where the last pass ended, in samples from the stream's start
  bool wordsInLastPass_ = false;
  bool firstPassIntoSpeech_ = false;
  size_t speechFrom_ = 0;      // where speech started, in samples from the stream's start
  SpeechOnset onset_;
  bool anyFinal_ = false;
  std::unique_ptr<whisper::State> passState_;
  PassAgreement agreement_;
  bool finished_ = false;
};

}  // namespace orlin::platform
