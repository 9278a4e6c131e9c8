// Dictation on Whisper (base, from the build tree's shared model store) through the desktop app
// into real applications, as a person says it: sentences of the natural-voice held-out set where
// its recordings are cached (tests/speech/natural_voices), else the LibriVox recordings. The
// words an application shows are counted against the words said (nine in ten right), and
// dictations in a row into a field read as sentences in a row. For either desktop's fixture:
//
//   class OrlinAppWhisperTargets : public WhisperDictation<OrlinAppE2E> {};
#pragma once

#include "tests/orlin/editable_text.h"
#include "tests/orlin/orlin_app_process.h"
#include "tests/orlin/terminal_target.h"
#include "tests/speech/natural_voice_corpus.h"
#include "tests/speech/speech_fixtures.h"
#include "tests/support/whisper_tiny.h"
#include "tests/whisper/english_normalizer.h"
#include "tests/whisper/reference_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace orlin::testing {

struct Said {
  std::string text;
  std::string wav;
};

// Up to `count` sentences spread over the voices, rates and noise of the natural-voice held-out
// set, their recordings written into `dir`; not those whose digits are said one by one
// ("7 4 8 1"), which the model rightly writes as one number. The LibriVox recordings, over again,
// where the set's recordings are not cached.
inline std::vector<Said> sentencesToSay(const std::string& dir, size_t count) {
  std::vector<Said> said;
  auto natural = naturalVoiceSet(NaturalSet::HeldOut);
  std::erase_if(natural, [](const NaturalSentence& s) {
    for (size_t i = 0; i + 2 < s.text.size(); ++i)
      if (std::isdigit(static_cast<unsigned char>(s.text[i])) && s.text[i + 1] == ' ' &&
          std::isdigit(static_cast<unsigned char>(s.text[i + 2])))
        return true;
    return false;
  });
  for (size_t i = 0; i < natural.size() && said.size() < count; i += natural.size() / count + 1) {
    const std::string wav = dir + "/said" + std::to_string(i) + ".wav";
    if (writeWav(wav, natural[i].samples)) said.push_back({natural[i].text, wav});
  }
  if (!said.empty()) return said;
  std::vector<Said> read;
  for (const auto& clip : whisperReferenceClips())
    if (clip.kind == "librivox") read.push_back({clip.text, clip.path});
  for (size_t i = 0; !read.empty() && said.size() < count; ++i) said.push_back(read[i % read.size()]);
  return said;
}

// The words `shown` against the words said: nine in ten right. The figures go to standard output.
inline void expectMostWordsRight(const std::vector<Said>& sentences, const std::string& shown) {
  std::string said;
  for (const Said& s : sentences) said += s.text + " ";
  const WordErrors errors = englishWordErrors(said, shown);
  std::cout << "word errors: " << errors.edits << " in " << errors.words
            << " words; shown: " << std::regex_replace(shown, std::regex("\n"), " | ") << "\n";
  EXPECT_LE(errors.rate(), 0.10) << "said: " << said << "\nshown: " << shown;
}

// Dictations in a row into one field, as typed (`inserted`, one after another) and as the field
// shows them: the first at the field's start with a capital, each after it behind one space
// (Whisper's own leading space never doubled) and with a capital where the one before ended a
// sentence ("Hello." then " Next sentence."); no space or punctuation mark twice.
inline void expectSentencesInARow(const std::vector<std::string>& inserted, const std::string& shown) {
  std::string joined;
  for (size_t i = 0; i < inserted.size(); ++i) {
    const std::string& text = inserted[i];
    SCOPED_TRACE(text);
    const size_t first = i == 0 ? 0 : 1;
    if (i > 0) EXPECT_EQ(text.rfind(' ', 0), 0u);
    ASSERT_GT(text.size(), first);
    const bool sentenceStart = i == 0 || std::string(".?!").find(joined.back()) != std::string::npos;
    if (sentenceStart) EXPECT_FALSE(std::islower(static_cast<unsigned char>(text[first])));
    joined += text;
  }
  EXPECT_EQ(shown, joined);
  EXPECT_FALSE(std::regex_search(shown, std::regex("^ |  |[.,;:?!] ?[.,;:?!]"))) << shown;
}

// Each sentence dictated (`dictate` with its recording) as a line of its own into a terminal that
// runs catAsTyped(file): once the terminal has passed the text on, `pressReturn`. The lines the
// terminal passed on.
inline std::string dictateLines(OrlinAppProcess& app, const std::vector<Said>& sentences, const std::string& file,
                                const std::function<bool(const std::string& wav)>& dictate,
                                const std::function<bool()>& pressReturn) {
  std::string lines;
  for (const Said& s : sentences) {
    if (!dictate(s.wav)) {
      ADD_FAILURE() << "no dictation inserted: " << app.log();
      break;
    }
    const std::string line = lines + latest(app).finalText;
    EXPECT_EQ(fileTextOnce(file, [&](const std::string& t) { return t == line; }), line);
    EXPECT_TRUE(pressReturn());
    lines = fileTextOnce(file, [&](const std::string& t) { return t == line + "\n"; });
  }
  return lines;
}

// Each sentence dictated in turn into the editable text of application `accessibleName` (read
// over AT-SPI on the bus at `busAddress`), each once the field shows the one before, as a person
// dictates; then the words and sentences checked.
inline void dictateIntoAField(OrlinAppProcess& app, const std::vector<Said>& sentences,
                              const std::function<bool(const std::string& wav)>& dictate, const std::string& busAddress,
                              const std::string& accessibleName) {
  std::vector<std::string> inserted;
  std::string shown, joined;
  for (const Said& s : sentences) {
    ASSERT_TRUE(dictate(s.wav)) << app.log();
    inserted.push_back(latest(app).finalText);
    joined += inserted.back();
    shown = editableText(busAddress, accessibleName, [&](const std::string& t) { return t == joined; });
  }
  expectMostWordsRight(sentences, shown);
  expectSentencesInARow(inserted, shown);
}

// A desktop's fixture with the model, the sentences and the settings for dictation on Whisper.
template <class Desktop>
class WhisperDictation : public Desktop {
 protected:
  static constexpr const char* kModel = "openai/whisper-base";
  static constexpr size_t kPerApplication = 3;
  static constexpr size_t kApplications = 3;

  static void SetUpTestSuite() {
    Desktop::SetUpTestSuite();
    model = ensureWhisperModel(kModel, &modelError);
    recordings = new TempDir();
    said = sentencesToSay(recordings->path(), kApplications * kPerApplication);
  }
  static void TearDownTestSuite() {
    delete recordings;
    recordings = nullptr;
    Desktop::TearDownTestSuite();
  }
  void SetUp() override {
    if (!model) GTEST_SKIP() << "the model could not be had: " << modelError;
    Desktop::SetUp();
  }
  // The settings' speech section: the model, from the build tree's store.
  static std::string speechSettings() {
    return "[speech]\nmodel = \"" + std::string(kModel) + "\"\nmodels = \"" + sharedModelsFolder() + "\"\n";
  }
  // The sentences the `which`th application (from 0) hears.
  static std::vector<Said> forApplication(size_t which) {
    std::vector<Said> out;
    for (size_t i = which * kPerApplication; i < said.size() && out.size() < kPerApplication; ++i) out.push_back(said[i]);
    return out;
  }

  static inline std::optional<std::string> model;
  static inline std::string modelError;
  static inline TempDir* recordings = nullptr;
  static inline std::vector<Said> said;
};

}  // namespace orlin::testing
