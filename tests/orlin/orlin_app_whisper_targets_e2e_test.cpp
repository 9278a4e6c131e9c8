// Dictation on Whisper (base, from the build tree's shared model store) through the desktop app
// into the applications people use on X11: Mousepad, xterm and a text area in Firefox. Each hears
// sentences a person would say: the natural-voice held-out set where its recordings are cached
// (tests/speech/natural_voices), else the LibriVox recordings. The words typed are counted
// against what was said: nine in ten right, in each application.
#include "tests/orlin/editable_text.h"
#include "tests/orlin/firefox_on_a_text_area.h"
#include "tests/orlin/orlin_app_desktop.h"
#include "tests/speech/natural_voice_corpus.h"
#include "tests/speech/speech_fixtures.h"
#include "tests/support/accessibility_tree.h"
#include "tests/support/whisper_tiny.h"
#include "tests/whisper/english_normalizer.h"
#include "tests/whisper/reference_data.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>

namespace orlin::testing {
namespace {

constexpr const char* kModel = "openai/whisper-base";
constexpr size_t kPerApplication = 3;

struct Said {
  std::string text;
  std::string wav;
};

class OrlinAppWhisperTargets : public OrlinAppE2E {
 protected:
  static void SetUpTestSuite() {
    OrlinAppE2E::SetUpTestSuite();
    model = ensureWhisperModel(kModel, &modelError);
    sentences = new TempDir();
    // Sentences spread over the voices, rates and noise of the held-out set; not those whose
    // digits are said one by one ("7 4 8 1"), which the model rightly writes as one number.
    auto natural = naturalVoiceSet(NaturalSet::HeldOut);
    std::erase_if(natural, [](const NaturalSentence& s) {
      for (size_t i = 0; i + 2 < s.text.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(s.text[i])) && s.text[i + 1] == ' ' && std::isdigit(static_cast<unsigned char>(s.text[i + 2])))
          return true;
      return false;
    });
    for (size_t i = 0; i < natural.size() && said.size() < 3 * kPerApplication; i += natural.size() / (3 * kPerApplication) + 1) {
      const std::string wav = sentences->path() + "/said" + std::to_string(i) + ".wav";
      if (writeWav(wav, natural[i].samples)) said.push_back({natural[i].text, wav});
    }
    if (said.empty()) {
      std::vector<Said> read;
      for (const auto& clip : whisperReferenceClips())
        if (clip.kind == "librivox") read.push_back({clip.text, clip.path});
      for (size_t i = 0; !read.empty() && said.size() < 3 * kPerApplication; ++i) said.push_back(read[i % read.size()]);
    }
  }
  static void TearDownTestSuite() {
    delete sentences;
    OrlinAppE2E::TearDownTestSuite();
  }
  void SetUp() override {
    if (!model) GTEST_SKIP() << "the model could not be had: " << modelError;
    OrlinAppE2E::SetUp();
  }
  std::string settings() const { return config("[speech]\nmodel = \"" + std::string(kModel) + "\"\nmodels = \"" + sharedModelsFolder() + "\"\n"); }
  std::vector<Said> forApplication(size_t which) const {
    std::vector<Said> out;
    for (size_t i = which * kPerApplication; i < said.size() && out.size() < kPerApplication; ++i) out.push_back(said[i]);
    return out;
  }
  std::string editorText(const std::string& app, const std::function<bool(const std::string&)>& done) {
    return editableText(x->sessionBusAddress(), app, done);
  }
  // Dictates each sentence in turn; the words typed, against the words said.
  void dictateEach(OrlinAppProcess& app, const std::vector<Said>& sentences, const std::function<std::string(size_t)>& typedAfter,
                   WordErrors& errors) {
    std::string saidSoFar;
    for (size_t i = 0; i < sentences.size(); ++i) {
      ASSERT_TRUE(dictate(app, false, sentences[i].wav)) << app.log();
      saidSoFar += sentences[i].text + " ";
      (void)typedAfter;
    }
    const std::string typed = typedAfter(sentences.size());
    errors = englishWordErrors(saidSoFar, typed);
    EXPECT_LE(errors.rate(), 0.10) << "said: " << saidSoFar << "\ntyped: " << typed;
  }

  static inline std::optional<std::string> model;
  static inline std::string modelError;
  static inline TempDir* sentences = nullptr;
  static inline std::vector<Said> said;
};

TEST_F(OrlinAppWhisperTargets, MousepadGetsWhatWasSaid) {
  auto app = startApp(settings());
  ChildProcess editor = openWindow({"mousepad", "--disable-server"}, "Mousepad");
  WordErrors errors;
  const auto sentences = forApplication(0);
  dictateEach(*app, sentences, [&](size_t) {
    std::string last;
    return editorText("mousepad", [&](const std::string& t) {
      const bool settled = t == last && !t.empty();
      last = t;
      return settled;
    });
  }, errors);
}

// A terminal: each dictation a line of its own, as commands are typed.
TEST_F(OrlinAppWhisperTargets, AnXtermGetsWhatWasSaid) {
  auto app = startApp(settings());
  TempDir dir;
  const std::string file = dir.path() + "/typed";
  ChildProcess term = openWindow({"xterm", "-u8", "-T", "Terminal target", "-e", "sh", "-c", "cat > " + file}, "Terminal target");
  const auto sentences = forApplication(1);
  std::string saidSoFar;
  for (const auto& s : sentences) {
    ASSERT_TRUE(dictate(*app, false, s.wav)) << app->log();
    // The terminal's own paste: xterm asks for the selection when it gets the keys, and has
    // been seen to show the second dictation's text more than 0.3 s after the app's "inserted".
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    runIn(x->env(), {"xdotool", "key", "Return"});
    saidSoFar += s.text + " ";
  }
  std::string typed;
  for (int i = 0; i < 100 && static_cast<size_t>(std::count(typed.begin(), typed.end(), '\n')) < sentences.size(); ++i) {
    std::ifstream in(file);
    typed.assign(std::istreambuf_iterator<char>(in), {});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto errors = englishWordErrors(saidSoFar, typed);
  EXPECT_LE(errors.rate(), 0.10) << "said: " << saidSoFar << "\ntyped: " << typed;
}

TEST_F(OrlinAppWhisperTargets, AFirefoxTextareaGetsWhatWasSaid) {
  TempDir dir;
  AccessibilityTree tree(x->sessionBusAddress());
  ASSERT_TRUE(tree.enable());  // as with a screen reader; Firefox builds its tree only then
  auto app = startApp(settings());
  ChildProcess browser = openWindow(firefoxOnATextArea(dir.path()), kFirefoxPageTitle, {{"MOZ_DISABLE_NONLOCAL_CONNECTIONS", "1"}});
  WordErrors errors;
  dictateEach(*app, forApplication(2), [&](size_t) {
    std::string last;
    return editorText("firefox", [&](const std::string& t) {
      const bool settled = t == last && !t.empty();
      last = t;
      return settled;
    });
  }, errors);
}

}  // namespace
}  // namespace orlin::testing
