/*
 * Recognises a stream by keeping an utterance open on the decoder: the constructor starts the
 * first, and feed() checks the decoder's own speech detection after each piece. When speech turns
 * to silence, endUtterance() delivers the words as a final result and a new utterance is started
 * at once; while speech lasts, provisional text may be added. finish() closes the last utterance.
 * Once failed_ or finished_ is set, later calls return an error.
 */
#include "platform/linux/pocketsphinx_stream.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <sstream>

namespace orlin::platform {

namespace {

constexpr double kFramesPerSecond = 100.0;
constexpr double kSampleRate = 16000.0;
// Audio is handed to the decoder in pieces of this many samples, so that the end of a
// stretch of speech is seen close to where it happens even when a long buffer comes in.
constexpr size_t kPiece = 1600;

PlatformError engineError(const std::string& what) { return {"orlin.speech", 2, what}; }

}  // namespace

PocketSphinxStream::PocketSphinxStream(PocketSphinxDecoderPool::Lease decoder, bool volatileResults,
                                       std::map<std::string, std::string> spellings)
    : decoder_(std::move(decoder)), volatileResults_(volatileResults), spellings_(std::move(spellings)) {
  ps_decoder_t* ps = decoder_.get();
  // The stream must be started before its first utterance. If either call fails, inUtterance_
  // stays false and the destructor ends nothing.
  if (ps_start_stream(ps) < 0 || ps_start_utt(ps) < 0) {
    failed_ = true;
    return;
  }
  inUtterance_ = true;
}

PocketSphinxStream::~PocketSphinxStream() {
  if (inUtterance_) ps_end_utt(decoder_.get());
}

std::string PocketSphinxStream::reported(const std::string& word) const {
  if (word.empty() || word[0] == '<' || word[0] == '[' || word[0] == '+') return "";
  std::string base = word;
  // Alternative pronunciations are numbered: "report(2)".
  if (auto open = base.find('('); open != std::string::npos && open > 0 && base.back() == ')') base.resize(open);
  // The lookup comes after the number is cut, so "github(2)" also finds the spelling stored for
  // "github".
  auto it = spellings_.find(base);
  return it == spellings_.end() ? base : it->second;
}

std::string PocketSphinxStream::joined(const std::string& text) const { return anyText_ ? " " + text : text; }

Result<std::vector<SpeechResult>> PocketSphinxStream::feed(std::span<const int16_t> samples) {
  if (failed_) return engineError("The speech engine could not start recognising.");
  if (finished_) return engineError("The recognition stream has already finished.");
  std::vector<SpeechResult> out;
  ps_decoder_t* ps = decoder_.get();
  for (size_t offset = 0; offset < samples.size(); offset += kPiece) {
    const size_t n = std::min(kPiece, samples.size() - offset);
    if (ps_process_raw(ps, samples.data() + offset, n, FALSE, FALSE) < 0) {
      failed_ = true;
      return engineError("The speech engine failed to process audio.");
    }
    // Counted only once the decoder has taken the piece, so provisional times advance piece by
    // piece: 4000 samples go in as 1600, 1600 and 800.
    samplesFed_ += static_cast<int64_t>(n);
    const bool inSpeech = ps_get_in_speech(ps) != 0;
    // inSpeech_ holds the state after the previous piece, also across calls, so this is true only
    // at the change from speech to silence.
    if (inSpeech_ && !inSpeech) {
      endUtterance(out);
      if (ps_start_utt(ps) < 0) {
        failed_ = true;
        return engineError("The speech engine could not start the next utterance.");
      }
      inUtterance_ = true;
    } else if (inSpeech && volatileResults_) {
      addProvisional(out);
    }
    inSpeech_ = inSpeech;
  }
  return out;
}

Result<std::vector<SpeechResult>> PocketSphinxStream::finish() {
  if (failed_) return engineError("The speech engine could not start recognising.");
  if (finished_) return engineError("The recognition stream has already finished.");
  finished_ = true;
  std::vector<SpeechResult> out;
  // Speech may still be going on at the end of input, so the open utterance is closed here to give
  // its words.
  endUtterance(out);
  return out;
}

void PocketSphinxStream::addProvisional(std::vector<SpeechResult>& out) {
  int32 score = 0;
  const char* hyp = ps_get_hyp(decoder_.get(), &score);
  if (!hyp) return;
  std::istringstream words(hyp);
  std::string word, text;
  while (words >> word) {
    const std::string shown = reported(word);
    if (!shown.empty()) text += (text.empty() ? "" : " ") + shown;
  }
  if (text.empty()) return;
  text = joined(text);
  // The hypothesis may stay the same from piece to piece; only a change is reported.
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
  inUtterance_ = false;
  // Forgotten here so that the next utterance can report the same provisional text again.
  lastProvisional_.clear();
  if (ps_end_utt(ps) < 0) return;
  logmath_t* logmath = ps_get_logmath(ps);
  SpeechResult result;
  result.isFinal = true;
  int firstFrame = -1, lastFrame = -1;
  for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
    const std::string shown = reported(ps_seg_word(seg));
    // Skipped before the frames are read, so silence around the words does not widen the time
    // range.
    if (shown.empty()) continue;
    int sf = 0, ef = 0;
    ps_seg_frames(seg, &sf, &ef);
    if (firstFrame < 0) firstFrame = sf;
    lastFrame = ef;
    int32 ascr = 0, lscr = 0, lback = 0;
    const double posterior = logmath_exp(logmath, ps_seg_prob(seg, &ascr, &lscr, &lback));
    const bool first = result.runs.empty() && !anyText_;
    result.runs.push_back({(first ? "" : " ") + shown, std::clamp(posterior, 0.0, 1.0)});
  }
  if (result.runs.empty()) return;
  result.startSec = firstFrame / kFramesPerSecond;
  // lastFrame is inclusive, hence the added one: frames 120 to 179 give 1.2 to 1.8 seconds.
  result.endSec = (lastFrame + 1) / kFramesPerSecond;
  anyText_ = true;
  out.push_back(std::move(result));
}

}  // namespace orlin::platform
