// Dictation's engine pair: the Whisper model where it serves the language, PocketSphinx where it
// does not (not installed yet, another language, a model that fails to start); the name and
// model reported are those of the engine that gives the text.
#include "speech/preferred_speech_engine.h"
#include "tests/speech/fake_speech_engine.h"

#include <gtest/gtest.h>

namespace orlin::testing {
namespace {

TEST(PreferredSpeechEngine, EachLanguageGoesToTheEngineThatServesIt) {
  FakeSpeechEngine whisper, pocketsphinx;
  whisper.name = "whisper";
  whisper.model = "openai/whisper-base";
  whisper.supported = {"de", "en", "en-US"};
  whisper.installed = {};
  whisper.isAvailable = false;
  pocketsphinx.name = "pocketsphinx";
  pocketsphinx.supported = {"en-US"};
  pocketsphinx.installed = {"en-US"};
  PreferredSpeechEngine engine(whisper, pocketsphinx);
  std::vector<std::string> prepared;
  whisper.onPrepare = [&](const std::string& l) { prepared.push_back("whisper " + l); };
  pocketsphinx.onPrepare = [&](const std::string& l) { prepared.push_back("pocketsphinx " + l); };

  // Before the model is there: PocketSphinx listens and is named.
  EXPECT_EQ(engine.engineName(), "pocketsphinx");
  EXPECT_EQ(engine.modelName(), "");
  ASSERT_TRUE(engine.openStream({"en-US", {}, true}));
  EXPECT_EQ(pocketsphinx.opened().size(), 1u);
  engine.prepare("en-US");
  EXPECT_EQ(prepared, (std::vector<std::string>{"pocketsphinx en-US"}));
  EXPECT_EQ(engine.supportedLocales(), (std::vector<std::string>{"de", "en", "en-US"}));

  // Once it is installed: Whisper for its languages, PocketSphinx for the rest.
  whisper.isAvailable = true;
  whisper.installed = {"de", "en-US"};
  EXPECT_EQ(engine.engineName(), "whisper");
  EXPECT_EQ(engine.modelName(), "openai/whisper-base");
  ASSERT_TRUE(engine.openStream({"de", {}, true}));
  EXPECT_EQ(whisper.opened().size(), 1u);
  prepared.clear();
  engine.prepare("en-US");
  EXPECT_EQ(prepared, (std::vector<std::string>{"whisper en-US"}));

  // A model that fails to start leaves the recording to PocketSphinx.
  whisper.openFailures["en-US"] = PlatformError{"whisper", 2, "the weights are damaged"};
  ASSERT_TRUE(engine.openStream({"en-US", {}, true}));
  EXPECT_EQ(pocketsphinx.opened().size(), 2u);

  whisper.assetStatus["en-US"] = "installed";
  EXPECT_EQ(engine.ensureAssets("en-US"), "installed");
}

}  // namespace
}  // namespace orlin::testing
