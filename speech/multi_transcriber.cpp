/*
 * Gives the same audio to several transcribers and picks one of their texts by score at the end.
 * Until then only the first part's partial text is passed on. finish() finishes all parts and
 * gathers their texts and confidences as they arrive; the last arrival runs choose(), and the
 * picked locale is stored for chosen() before the completion is called.
 */
#include "speech/multi_transcriber.h"

#include "host/io.h"
#include "speech/stopwords.h"

#include <cstdio>

namespace orlin {

namespace {

std::string twoDecimals(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", v);
  return buffer;
}

}  // namespace

MultiTranscriber::MultiTranscriber(MainLoop& loop, std::vector<std::shared_ptr<AnalyzerTranscriber>> parts)
    : loop_(loop), parts_(std::move(parts)) {}

std::shared_ptr<MultiTranscriber> MultiTranscriber::create(platform::SpeechEngine& engine, MainLoop& loop,
                                                           const std::vector<std::string>& locales,
                                                           const std::vector<std::string>& contextualStrings) {
  std::vector<std::shared_ptr<AnalyzerTranscriber>> parts;
  for (const auto& locale : locales) parts.push_back(AnalyzerTranscriber::create(engine, loop, locale, contextualStrings));
  return create(loop, std::move(parts));
}

std::shared_ptr<MultiTranscriber> MultiTranscriber::create(MainLoop& loop,
                                                           std::vector<std::shared_ptr<AnalyzerTranscriber>> parts) {
  std::shared_ptr<MultiTranscriber> t(new MultiTranscriber(loop, std::move(parts)));
  // Done here and not in the constructor, where no shared pointer owns the object yet and
  // weak_from_this() would be empty.
  t->wireParts();
  return t;
}

void MultiTranscriber::wireParts() {
  if (parts_.empty()) return;
  parts_.front()->onPartial = [weak = weak_from_this()](const std::string& text) {
    auto self = weak.lock();
    if (self && self->onPartial) self->onPartial(text);
  };
}

void MultiTranscriber::feed(std::span<const int16_t> samples) {
  for (auto& part : parts_) part->feed(samples);
}

// With a primary "en-US" at confidence 0.70 and stop-word share 0.5, the score is 0.70 + 0.20 +
// 0.05 = 0.95; a "de-DE" at 0.80 and share 0.3 gets 0.80 + 0.12 = 0.92, so the primary wins
// despite its lower confidence.
int MultiTranscriber::choose(const std::vector<Candidate>& candidates, const std::string& primaryLocale) {
  int best = -1;
  double bestScore = 0;
  std::string line = "auto-detect: ";
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    const double score =
        c.confidence + kStopwordWeight * stopwordShare(c.text, c.locale) + (c.locale == primaryLocale ? kPrimaryBonus : 0.0);
    // The first candidate is taken whatever its score, so a list with entries never gives -1.
    if (best < 0 || score > bestScore) {
      best = static_cast<int>(i);
      bestScore = score;
    }
    line += (i ? ", " : "") + c.locale + " conf " + twoDecimals(c.confidence) + " score " + twoDecimals(score);
  }
  IO::log(line);
  return best;
}

void MultiTranscriber::finish(Completion completion) {
  struct Gathering {
    std::vector<Candidate> candidates;
    size_t pending = 0;
    Completion completion;
  };
  auto gathering = std::make_shared<Gathering>();
  // Set to the full number before any part is finished, so an early text can't conclude while
  // others are still to come.
  gathering->pending = parts_.size();
  gathering->completion = std::move(completion);
  auto self = shared_from_this();
  auto conclude = [self, gathering] {
    const std::string primary = self->parts_.empty() ? "" : self->parts_.front()->locale();
    const int best = choose(gathering->candidates, primary);
    self->chosen_ = best < 0 ? "" : gathering->candidates[best].locale;
    if (gathering->completion) gathering->completion(best < 0 ? "" : gathering->candidates[best].text);
  };
  // With no parts nothing would ever count down to the end, so the conclusion is posted directly
  // and delivers an empty text.
  if (parts_.empty()) {
    loop_.post(conclude);
    return;
  }
  for (auto& part : parts_) {
    // The confidence is read only when the text arrives, so the part is held until then. The count
    // needs no lock because final texts are delivered on the main thread.
    part->finish([part, gathering, conclude](const std::string& text) {
      gathering->candidates.push_back({text, text.empty() ? 0.0 : part->confidence(), part->locale()});
      if (--gathering->pending == 0) conclude();
    });
  }
}

void MultiTranscriber::cancel() {
  for (auto& part : parts_) part->cancel();
}

}  // namespace orlin
