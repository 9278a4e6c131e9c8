/*
 * Turns 16 kHz samples into speech results. feed() and finish() pass audio through the gate and
 * hand its steps to take(), which opens an utterance on the decoder, feeds it in pieces and closes
 * it, in stream order. An utterance that closes with words gives one final result; provisional
 * text may come out between pieces. A decoder error on start or on audio sets failed_, and
 * finished_ marks the end of input; after either, both calls return an error.
 */
#include "platform/linux/pocketsphinx/pocketsphinx_stream.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <sstream>

namespace orlin::platform {

namespace {

constexpr double kFramesPerSecond = 100.0;
constexpr double kSampleRate = 16000.0;
// Audio is handed to the decoder in pieces of at most this many samples, so that provisional
// text keeps up even when a long buffer comes in.
constexpr size_t kPiece = 1600;

PlatformError engineError(const std::string& what) { return {"orlin.speech", 2, what}; }

// A decoder word without its pronunciation number ("report(2)"); "" for fillers and marks.
std::string decoderWord(const std::string& word) {
  if (word.empty() || word[0] == '<' || word[0] == '[' || word[0] == '+') return "";
  std::string base = word;
  if (auto open = base.find('('); open != std::string::npos && open > 0 && base.back() == ')') base.resize(open);
  return base;
}

}  // namespace

std::pair<double, double> utteranceRange(int64_t utteranceStart, int64_t samplesFed, int firstFrame, int lastFrame) {
  const double begin = static_cast<double>(utteranceStart) / kSampleRate;
  // std::clamp needs a lower bound that is not above the upper one, so the fed time is raised to
  // the utterance's start if it lies before it.
  const double fed = std::max(begin, static_cast<double>(samplesFed) / kSampleRate);
  const double start = std::clamp(begin + std::max(firstFrame, 0) / kFramesPerSecond, begin, fed);
  // lastFrame is inclusive, hence the added one. With a start at sample 32000, 64000 samples fed
  // and frames 10 to 49, the range is 2.1 to 2.5 seconds.
  const double end = std::clamp(begin + (std::max(lastFrame, firstFrame) + 1) / kFramesPerSecond, start, fed);
  return {start, end};
}

PocketSphinxStream::PocketSphinxStream(PocketSphinxDecoderPool::Lease decoder, bool volatileResults,
                                       ContextualSpellings spellings)
    : decoder_(std::move(decoder)), volatileResults_(volatileResults), spellings_(std::move(spellings)) {
  if (ps_start_stream(decoder_.get()) < 0) failed_ = true;
}

PocketSphinxStream::~PocketSphinxStream() {
  // decoder_ is destroyed only after this body, so the lease is still held while an utterance left
  // open is closed.
  if (inUtterance_) ps_end_utt(decoder_.get());
}

std::vector<std::string> PocketSphinxStream::reported(const std::vector<std::string>& words) const {
  return spellings_.apply(words);
}

std::string PocketSphinxStream::joined(const std::string& text) const { return anyText_ ? " " + text : text; }

Result<std::vector<SpeechResult>> PocketSphinxStream::feed(std::span<const int16_t> samples) {
  if (failed_) return engineError("The speech engine could not start recognising.");
  if (finished_) return engineError("The recognition stream has already finished.");
  std::vector<SpeechResult> out;
  auto steps = gate_.push(samples);
  // Counted before the steps run, because utteranceRange() cuts word times off at this count;
  // provisional results from one buffer therefore all carry the time of its end.
  samplesFed_ += static_cast<int64_t>(samples.size());
  if (!take(steps, out)) return engineError("The speech engine failed to process audio.");
  return out;
}

Result<std::vector<SpeechResult>> PocketSphinxStream::finish() {
  if (failed_) return engineError("The speech engine could not start recognising.");
  if (finished_) return engineError("The recognition stream has already finished.");
  finished_ = true;
  std::vector<SpeechResult> out;
  auto steps = gate_.flush();
  if (!take(steps, out)) return engineError("The speech engine failed to process audio.");
  endUtterance(out);
  return out;
}

bool PocketSphinxStream::take(std::vector<SpeechGate::Step>& steps, std::vector<SpeechResult>& out) {
  for (auto& step : steps) {
    switch (step.kind) {
      case SpeechGate::Step::Start:
        if (ps_start_utt(decoder_.get()) < 0) {
          failed_ = true;
          return false;
        }
        inUtterance_ = true;
        utteranceStart_ = step.startSample;
        break;
      case SpeechGate::Step::Audio:
        if (!inUtterance_) break;
        for (size_t offset = 0; offset < step.samples.size(); offset += kPiece) {
          const size_t n = std::min(kPiece, step.samples.size() - offset);
          if (!process(std::span<const int16_t>(step.samples).subspan(offset, n))) return false;
          if (volatileResults_) addProvisional(out);
        }
        break;
      case SpeechGate::Step::End:
        endUtterance(out);
        break;
    }
  }
  return true;
}

bool PocketSphinxStream::process(std::span<const int16_t> samples) {
  // The two FALSE flags mean that the search runs at once and that this is not the whole
  // utterance.
  if (ps_process_raw(decoder_.get(), samples.data(), samples.size(), FALSE, FALSE) >= 0) return true;
  failed_ = true;
  return false;
}

void PocketSphinxStream::addProvisional(std::vector<SpeechResult>& out) {
  int32 score = 0;
  const char* hyp = ps_get_hyp(decoder_.get(), &score);
  if (!hyp) return;
  std::istringstream stream(hyp);
  std::vector<std::string> words;
  std::string word;
  while (stream >> word)
    if (auto w = decoderWord(word); !w.empty()) words.push_back(w);
  std::string text;
  for (const auto& shown : reported(words)) text += (text.empty() ? "" : " ") + shown;
  if (text.empty()) return;
  text = joined(text);
  if (text == lastProvisional_) return;
  lastProvisional_ = text;
  SpeechResult result;
  result.runs.push_back({text, std::nullopt});
  result.startSec = result.endSec = static_cast<double>(samplesFed_) / kSampleRate;
  out.push_back(std::move(result));
}

void PocketSphinxStream::endUtterance(std::vector<SpeechResult>& out) {
  if (!inUtterance_) return;
  ps_decoder_t* ps = decoder_.get();
  // Cleared before ps_end_utt, so that the destructor does not end the utterance a second time if
  // that call fails.
  inUtterance_ = false;
  lastProvisional_.clear();
  if (ps_end_utt(ps) < 0) return;
  logmath_t* logmath = ps_get_logmath(ps);
  std::vector<std::string> words;
  std::vector<double> confidences;
  // Segment frames count from the start of the decoder's stream, over every utterance it was
  // handed, and not in step with the samples: the utterance's own first frame is that of its
  // first segment (the sentence start), whatever the decoder counted before.
  int utteranceFrame = -1, firstFrame = -1, lastFrame = -1;
  // The loop has to run to its end: ps_seg_next frees the iterator when it passes the last
  // segment, so leaving early would leak it.
  for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
    int sf = 0, ef = 0;
    ps_seg_frames(seg, &sf, &ef);
    // Done before fillers are skipped, since the segment that sets the zero point is often one
    // itself.
    if (utteranceFrame < 0 || sf < utteranceFrame) utteranceFrame = sf;
    const std::string word = decoderWord(ps_seg_word(seg));
    if (word.empty()) continue;
    if (firstFrame < 0) firstFrame = sf;
    lastFrame = ef;
    int32 ascr = 0, lscr = 0, lback = 0;
    words.push_back(word);
    // ps_seg_prob gives a log posterior, which logmath_exp turns into a probability; the clamp
    // keeps rounding from pushing it outside 0 to 1.
    confidences.push_back(std::clamp(logmath_exp(logmath, ps_seg_prob(seg, &ascr, &lscr, &lback)), 0.0, 1.0));
  }
  if (words.empty()) return;
  const auto shown = reported(words);
  SpeechResult result;
  result.isFinal = true;
  for (size_t i = 0; i < shown.size(); ++i) {
    // Every run but the stream's very first starts with a space, so the runs of successive final
    // results can be put end to end.
    const bool first = i == 0 && !anyText_;
    result.runs.push_back({(first ? "" : " ") + shown[i], confidences[i]});
  }
  // Segments starting at frame 500 with words from 530 to 589 give frames 30 to 89, which is 0.3
  // to 0.9 seconds after the utterance's start.
  const auto range = utteranceRange(utteranceStart_, samplesFed_, firstFrame - utteranceFrame, lastFrame - utteranceFrame);
  result.startSec = range.first;
  result.endSec = range.second;
  anyText_ = true;
  out.push_back(std::move(result));
}

}  // namespace orlin::platform
