// Several candidate languages: the stop-word share, the score and the choice of the winner.
#include "speech/multi_transcriber.h"
#include "speech/stopwords.h"
#include "speech/background_task.h"
#include "tests/speech/fake_speech_engine.h"
#include "tests/speech/pump.h"
#include "tests/support/captured_output.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

TEST(StopwordShare, Examples) {
  struct Case {
    const char* text;
    const char* locale;
    double share;
  };
  // The share is stop words divided by words, with repeats counted: "the...the--cat" is three
  // words, two of them "the", so 2/3. Text without letters has no words and gives 0 instead of a
  // division by zero. The locale selects the word list, and so English stop words count for
  // nothing in nl-NL, while "en" works without a region.
  const Case cases[] = {
      {"Please send the report to the team", "en-US", 4.0 / 7.0},
      {"Don't stop", "en-GB", 0.0},
      {"Danke f\u00fcr die Hilfe", "de-DE", 3.0 / 4.0},
      {"DANKE F\u00dcR DIE HILFE", "de-DE", 3.0 / 4.0},  // Unicode lower-casing
      {"", "en-US", 0.0},
      {"123 456", "en-US", 0.0},
      {"the and of", "nl-NL", 0.0},
      {"Obrigado, voc\u00ea n\u00e3o", "pt-BR", 1.0},
      {"Obrigado, vocE\u0302", "pt-BR", 1.0},  // a separate accent mark joins its letter
      {"the...the--cat", "en", 2.0 / 3.0},
      {"\u041f\u0440\u0438\u0432\u0435\u0442 the", "en-US", 0.5},  // letters of any script make words
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(stopwordShare(c.text, c.locale), c.share) << c.text;
}

// The choice is tested on ready-made candidates, without an engine or a loop. The result is an
// index into the list, and the captured log shows the scores behind it.
class MultiChoiceTest : public ::testing::Test {
 protected:
  CapturedOutput output;
};

TEST_F(MultiChoiceTest, ScoresWeighConfidenceStopwordsAndThePrimaryLanguage) {
  // en-US: 0.8 + 0.4 x 0.5 + 0.05 = 1.05; de-DE: 0.95 + 0.4 x 0.1 = 0.99.
  std::vector<MultiTranscriber::Candidate> candidates = {
      {"the cat is on my big red mat", 0.8, "en-US"},  // 4 of 8 words
      {"der rote Hund lief schnell weg vom alten Haus heute", 0.95, "de-DE"},  // 1 of 10
  };
  // German has the higher confidence, yet English wins on its stop words and the bonus for the
  // primary language.
  EXPECT_EQ(MultiTranscriber::choose(candidates, "en-US"), 0);
  ASSERT_FALSE(output.logLines().empty());
  EXPECT_NE(output.logLines().back().find("auto-detect: en-US conf 0.80 score 1.05, de-DE conf 0.95 score 0.99"),
            std::string::npos)
      << output.logLines().back();
}

TEST_F(MultiChoiceTest, TiesGoToTheCandidateDeliveredFirst) {
  // All three score 0.5, as en-US adds the bonus of 0.05 to its 0.45. The list is in order of
  // delivery, so index 0 must win although the primary language has the same score.
  std::vector<MultiTranscriber::Candidate> candidates = {{"x", 0.5, "de-DE"}, {"y", 0.45, "en-US"}, {"z", 0.5, "fr-FR"}};
  EXPECT_EQ(MultiTranscriber::choose(candidates, "en-US"), 0);
  // Without candidates there is no index to return, which -1 reports.
  EXPECT_EQ(MultiTranscriber::choose({}, "en-US"), -1);
  EXPECT_NE(output.logLines().back().find("auto-detect: "), std::string::npos);
}

class MultiTranscriberTest : public ::testing::Test {
 protected:
  MainLoop loop{std::make_shared<VirtualClock>()};
  FakeSpeechEngine engine;
  // Recognition threads end on their own and use the engine until then.
  ~MultiTranscriberTest() override { waitForBackgroundTasks(); }
  CapturedOutput output;
  std::vector<std::string> partials;
  // Optional, so that an empty final text can be told from no delivery yet.
  std::optional<std::string> finalText;

  // The first locale is the primary one: its partial text is shown and its score gets the bonus.
  std::shared_ptr<MultiTranscriber> make(const std::vector<std::string>& locales) {
    auto t = MultiTranscriber::create(engine, loop, locales, {"Orlin"});
    t->onPartial = [this](const std::string& text) { partials.push_back(text); };
    return t;
  }
  void feed(LiveTranscriber& t, size_t n) {
    std::vector<int16_t> samples(n, 7);
    t.feed(samples);
  }
  void finish(LiveTranscriber& t) {
    t.finish([this](const std::string& text) { finalText = text; });
  }
};

TEST_F(MultiTranscriberTest, OneLocaleBehavesLikeASingleTranscriber) {
  engine.script("en-US")->at(100, {provisional("hi"), finalResult("Hi there.", 0.9)});
  auto t = make({"en-US"});
  feed(*t, 100);
  finish(*t);
  ASSERT_TRUE(pumpUntil(loop, [&] { return finalText.has_value(); }));
  EXPECT_EQ(*finalText, "Hi there.");
  EXPECT_EQ(t->chosen(), "en-US");
  // Two results give two entries; the end of the input adds no further one.
  EXPECT_EQ(partials, (std::vector<std::string>{"hi", "Hi there."}));
}

TEST_F(MultiTranscriberTest, ShowsOnlyThePrimaryLanguagesPartialText) {
  engine.script("en-US")->at(100, {provisional("one")});
  // The German text comes at 50 samples, before the English at 100, and is longer, so neither
  // arrival order nor length may decide what is shown.
  engine.script("de-DE")->at(50, {provisional("eins zwei drei vier")});
  auto t = make({"en-US", "de-DE"});
  feed(*t, 100);
  finish(*t);
  ASSERT_TRUE(pumpUntil(loop, [&] { return finalText.has_value(); }));
  EXPECT_EQ(partials, std::vector<std::string>{"one"});
  EXPECT_EQ(engine.script("de-DE")->samplesFed(), 100u);  // both heard the same audio
}

TEST_F(MultiTranscriberTest, TheBestScoreWinsAndBecomesTheChosenLanguage) {
  // Even if every word were an English stop word, this could reach only 0.3 + 0.4 + 0.05 = 0.75.
  // The German text has a stop-word share of 3/4 and scores 0.6 + 0.4 x 0.75 = 0.9.
  engine.script("en-US")->at(10, {finalResult("hallo wie geht", 0.3)});
  engine.script("de-DE")->at(10, {finalResult("Danke f\u00fcr die Hilfe", 0.6)});
  auto t = make({"en-US", "de-DE"});
  feed(*t, 10);
  finish(*t);
  ASSERT_TRUE(pumpUntil(loop, [&] { return finalText.has_value(); }));
  EXPECT_EQ(*finalText, "Danke f\u00fcr die Hilfe");
  EXPECT_EQ(t->chosen(), "de-DE");
}

TEST_F(MultiTranscriberTest, EqualScoresGoToThePartThatDeliveredFirst) {
  // Neither heard anything in the primary's favour: fr-FR delivers before de-DE with equal scores.
  auto en = engine.script("en-US");
  auto fr = engine.script("fr-FR");
  auto de = engine.script("de-DE");
  fr->at(10, {finalResult("xyz", 0.5)});
  de->at(10, {finalResult("xyz", 0.5)});
  // Holding both finish calls lets the test set the order of delivery by the order of release.
  fr->holdFinish(true);
  de->holdFinish(true);
  // German stands before French here, so a tie settled by the order of the locales would give
  // de-DE and fail the test.
  auto t = make({"en-US", "de-DE", "fr-FR"});
  feed(*t, 10);
  finish(*t);
  fr->waitForFinishCall();
  de->waitForFinishCall();
  // The English part delivers first (its finish runs on its own thread, so wait for it).
  ASSERT_TRUE(pumpUntil(loop, [&] { return en->finishReturned(); }));
  // A returned finish call does not mean that its result has passed through the loop, so each part
  // gets extra pumping before the next is released.
  pumpUntil(loop, [] { return false; }, 0.3);
  fr->holdFinish(false);
  // Let the French part deliver before releasing the German one.
  ASSERT_TRUE(pumpUntil(loop, [&] { return fr->finishReturned(); }));
  pumpUntil(loop, [] { return false; }, 0.3);
  de->holdFinish(false);
  ASSERT_TRUE(pumpUntil(loop, [&] { return finalText.has_value(); }));
  EXPECT_EQ(t->chosen(), "fr-FR");
  // The log names the candidates in the order they delivered, which confirms that the releases had
  // the intended effect.
  const std::string line = output.logLines().back();
  EXPECT_LT(line.find("en-US"), line.find("fr-FR")) << line;  // en-US heard nothing: delivered first
  EXPECT_LT(line.find("fr-FR"), line.find("de-DE")) << line;
}

TEST_F(MultiTranscriberTest, APartThatHeardNothingScoresAtMostTheBonus) {
  // The confidence of 0.1 is low but already above the 0.05 that a silent primary language can
  // reach, so the bonus alone cannot beat recognized text.
  engine.script("de-DE")->at(10, {finalResult("Hallo", 0.1)});
  auto t = make({"en-US", "de-DE"});
  feed(*t, 10);
  finish(*t);
  ASSERT_TRUE(pumpUntil(loop, [&] { return finalText.has_value(); }));
  EXPECT_EQ(*finalText, "Hallo");
  EXPECT_EQ(t->chosen(), "de-DE");
  EXPECT_NE(output.logLines().back().find("en-US conf 0.00 score 0.05"), std::string::npos);
}

TEST_F(MultiTranscriberTest, CancelCancelsEveryPart) {
  auto t = make({"en-US", "de-DE"});
  // Cancel comes before any audio, so the samples fed next must reach neither language's stream.
  t->cancel();
  feed(*t, 100);
  t.reset();
  EXPECT_EQ(engine.script("en-US")->samplesFed(), 0u);
  EXPECT_EQ(engine.script("de-DE")->samplesFed(), 0u);
}

}  // namespace
}  // namespace orlin::testing
