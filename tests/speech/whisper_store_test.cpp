// The Whisper backend's logic without a network: model names and folders, which checkpoints
// count as installed, languages as locales, the progress pace in virtual time, the results a
// transcript gives, and what the engine answers before anything is downloaded.
#include "platform/linux/whisper/model_installer.h"
#include "platform/linux/whisper/whisper_engine.h"
#include "platform/linux/whisper/whisper_languages.h"
#include "platform/linux/whisper/whisper_model_source.h"
#include "platform/linux/whisper/whisper_stream.h"
#include "tests/support/child_process.h"
#include "tests/support/hub_stand_in.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orlin::testing {
namespace {

namespace fs = std::filesystem;
namespace models = platform::whisper_models;
namespace languages = platform::whisper_languages;

// A valid name is two parts around a single slash. The rows refuse a missing or third part, a part
// that begins with a dot, two dots in a row, and characters such as a space, "%", "?", a backslash
// or a non-ASCII letter. The strictness matters because resolve() turns the two parts into folders
// under the store.
TEST(WhisperModelSource, HubNamesAreCheckedStrictly) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"openai/whisper-base", true}, {"openai/whisper-small.en", true}, {"Some_Org/model-v1.2", true},
      {"openai", false}, {"openai/", false}, {"/whisper", false}, {"a/b/c", false}, {"../whisper", false},
      {"openai/..", false}, {"openai/.hidden", false}, {".openai/x", false}, {"openai/a..b", false},
      {"openai/whisper base", false}, {"openai/whisper%2fbase", false}, {"openai/whisper?x=1", false},
      {"openai/wh\xc3\xafsper", false}, {"", false}, {"openai\\whisper", false},
  };
  for (const auto& c : cases) EXPECT_EQ(models::validHubName(c.name), c.valid) << c.name;
}

// The setting decides among three outcomes: a hub model with its place in the store, a folder used
// directly, or an error. An empty setting falls back to the default hub model.
TEST(WhisperModelSource, SettingsNameAHubModelInTheStoreOrAFolder) {
  TempDir dir;
  const fs::path store = fs::path(dir.path()) / "store";
  // The store folder is never created in this test, so resolving a hub name only works out where
  // the model belongs and does not need it to be there.
  auto hub = models::resolve("", store);
  EXPECT_EQ(hub.name, "openai/whisper-base");
  EXPECT_TRUE(hub.fromHub);
  EXPECT_EQ(hub.folder, store / "openai" / "whisper-base");
  EXPECT_TRUE(hub.error.empty());

  // An existing absolute path is taken as the model folder itself, and the store plays no part in
  // it.
  auto folder = models::resolve(dir.path(), store);
  EXPECT_FALSE(folder.fromHub);
  EXPECT_EQ(folder.folder, fs::path(dir.path()));
  EXPECT_TRUE(folder.error.empty());

  // A path that does not exist is an error, not a hub name to try.
  EXPECT_FALSE(models::resolve(dir.path() + "/missing", store).error.empty());
  // Names that are neither a hub name nor a path ("./", "../", "/", "~/") name nothing.
  for (const char* bad : {"openai/../../etc", "etc/passwd/x", "whisper"}) {
    auto source = models::resolve(bad, store);
    // Joined to the store, "openai/../../etc" would climb out of it and end beside it. The folder
    // must stay empty along with the error, so that a caller has no path to use by mistake.
    EXPECT_FALSE(source.error.empty()) << bad;
    EXPECT_TRUE(source.folder.empty()) << bad;
  }
}

TEST(WhisperModelSource, OnlyACheckpointWithEveryRequiredFileIsComplete) {
  TempDir dir;
  HubStandIn::writeCheckpoint(dir.path(), "openai/whisper-tiny", 64);
  const fs::path folder = fs::path(dir.path()) / "openai" / "whisper-tiny";
  EXPECT_TRUE(models::complete(folder));
  // tokenizer.json alone stands for the three tokenizer files.
  for (const char* f : {"vocab.json", "merges.txt", "added_tokens.json"}) fs::remove(folder / f);
  // All three tokenizer files go at once here, so this shows that having none of them is too few,
  // not what happens when one is missing.
  EXPECT_FALSE(models::complete(folder));
  // The temporary stream closes at the end of the statement, so the two bytes are on disk before
  // complete() looks. They are enough for the file to count.
  std::ofstream(folder / "tokenizer.json") << "{}";
  EXPECT_TRUE(models::complete(folder));
  // An empty file is no file; the partial files of a download are not looked at.
  std::ofstream(folder / "model.safetensors", std::ios::trunc);
  fs::create_directories(folder / ".download");
  std::ofstream(folder / ".download" / "model.safetensors") << "weights";
  EXPECT_FALSE(models::complete(folder));
  // A folder that does not exist is simply incomplete; the check must not throw, since this is the
  // ordinary state before a first download.
  EXPECT_FALSE(models::complete(fs::path(dir.path()) / "nothing"));
}

// Two directions are checked: locales() turns the model's codes into the locales shown to users,
// and codeOf() turns a user's locale back into the model's code. The two must agree on the codes
// that differ, such as "jv" outside and "jw" inside.
TEST(WhisperLanguages, LocalesAndTheModelsCodes) {
  EXPECT_EQ(languages::multilingual().size(), 99u);
  const auto all = languages::locales(languages::multilingual());
  EXPECT_EQ(all.size(), 100u);  // and "en-US"
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  for (const char* expected : {"en", "en-US", "de", "haw", "jv", "zh"})
    EXPECT_NE(std::find(all.begin(), all.end(), expected), all.end()) << expected;
  // The model's own code for Javanese must not leak into the list, where "jv" stands in its place.
  EXPECT_EQ(std::find(all.begin(), all.end(), "jw"), all.end());
  EXPECT_EQ(languages::locales(languages::ofName("openai/whisper-base.en")), (std::vector<std::string>{"en", "en-US"}));
  EXPECT_EQ(languages::ofName("openai/whisper-large-v3").size(), 100u);

  // Only the part before the first "-" or "_" counts, in either case: "en_GB.UTF-8" gives "en".
  // Older or narrower codes are then mapped to the model's, as "iw" to "he" and "fil" to "tl".
  // Input whose first part is no language code gives an empty string.
  const struct {
    const char* locale;
    const char* code;
  } cases[] = {{"en-US", "en"}, {"en_GB.UTF-8", "en"}, {"EN", "en"}, {"de-CH", "de"}, {"zh-Hant-TW", "zh"},
               {"jv-ID", "jw"}, {"nb-NO", "no"}, {"iw", "he"}, {"fil-PH", "tl"}, {"haw", "haw"},
               {"", ""}, {"e", ""}, {"english", ""}, {"12-US", ""}};
  for (const auto& c : cases) EXPECT_EQ(languages::codeOf(c.locale), c.code) << c.locale;
}

// Neither folder's name ends in ".en", so the languages have to come from the files inside. The
// last argument of writeCheckpoint makes the English-only one.
TEST(WhisperLanguages, ACheckpointsVocabularyTellsItsLanguages) {
  TempDir dir;
  HubStandIn::writeCheckpoint(dir.path(), "a/multi", 8);
  HubStandIn::writeCheckpoint(dir.path(), "a/english", 8, true);
  EXPECT_EQ(languages::ofCheckpoint(fs::path(dir.path()) / "a" / "multi").size(), 99u);
  EXPECT_EQ(languages::ofCheckpoint(fs::path(dir.path()) / "a" / "english"), (std::vector<std::string>{"en"}));
  // Only the configuration is damaged and the other files stay, so the empty list comes from
  // failing to read it. The answer is no languages, not an exception or a default list.
  std::ofstream(fs::path(dir.path()) / "a" / "multi" / "config.json", std::ios::trunc) << "{broken";
  EXPECT_TRUE(languages::ofCheckpoint(fs::path(dir.path()) / "a" / "multi").empty());
}

TEST(ProgressThrottle, AtMostEveryQuarterSecondAndAlwaysTheLast) {
  VirtualClock clock;
  platform::ProgressThrottle throttle(clock, platform::ModelInstaller::kProgressInterval);
  std::vector<int> reported;
  // Steps of 50 ms divide the 250 ms interval evenly, so the reports fall on exact multiples. The
  // first call is due without any wait, and at 250 ms a full interval has just passed, which
  // already counts.
  for (int ms = 0; ms <= 1000; ms += 50) {
    clock.set(TimePoint{} + std::chrono::milliseconds(ms));
    if (throttle.due(false)) reported.push_back(ms);
  }
  EXPECT_EQ(reported, (std::vector<int>{0, 250, 500, 750, 1000}));
  EXPECT_TRUE(throttle.due(true));  // the end, at once after the last
  // The clock has not moved since 1000 ms, so an ordinary report is still held back after the
  // forced one.
  EXPECT_FALSE(throttle.due(false));
}

// The first field and the last are the same for each token, so the expected results can rest only
// on text, probability and the timestamp flag.
whisper::Token token(const std::string& text, float p, bool timestamp = false) { return {0, text, p, timestamp, false}; }

TEST(WhisperStream, SegmentsBecomeFinalResultsWithWordsAndConfidences) {
  whisper::Transcript transcript;
  whisper::Segment first;
  first.startSec = 0.0;
  first.endSec = 2.4;
  first.text = " Hello world.";
  // A token that starts with a space opens a new word, and one without it joins the word before.
  // Confidence is the mean over a word's tokens: (0.9 + 0.7) / 2 = 0.8 and (0.5 + 1.0) / 2 = 0.75.
  // Timestamp tokens must stay out: counting the first one would raise "Hello" to about 0.87.
  first.tokens = {token("<|0.00|>", 1, true), token(" Hel", 0.9f), token("lo", 0.7f), token(" world", 0.5f),
                  token(".", 1.0f), token("<|2.40|>", 1, true)};
  // A segment with nothing but a space gives no result, so three segments become two results.
  whisper::Segment silent;
  silent.text = " ";
  whisper::Segment second;
  second.startSec = 2.4;
  second.endSec = 3.0;
  second.text = " Bye";
  second.tokens = {token(" Bye", 0.6f)};
  transcript.segments = {first, silent, second};

  auto results = platform::WhisperStream::resultsOf(transcript);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].isFinal);
  ASSERT_EQ(results[0].runs.size(), 2u);
  EXPECT_EQ(results[0].runs[0].text, "Hello");  // the transcript's first word, without its space
  EXPECT_NEAR(*results[0].runs[0].confidence, 0.8, 1e-6);
  EXPECT_EQ(results[0].runs[1].text, " world.");
  EXPECT_NEAR(*results[0].runs[1].confidence, 0.75, 1e-6);
  EXPECT_DOUBLE_EQ(results[0].endSec, 2.4);
  // Only the very first word loses its space. Later results keep theirs, so that plain
  // concatenation gives the right text.
  EXPECT_EQ(results[1].text(), " Bye");
  EXPECT_EQ(results[0].text() + results[1].text(), "Hello world. Bye");
}

TEST(WhisperStream, ContextualStringsBecomeAPrompt) {
  EXPECT_EQ(platform::WhisperStream::promptOf({}), "");
  EXPECT_EQ(platform::WhisperStream::promptOf({"GitLab", " ", "Kubernetes"}), "GitLab, Kubernetes.");
  // Joined in full, these would take 500 * 5 + 499 * 2 + 1 = 3499 characters, so the prompt has to
  // be cut.
  std::vector<std::string> many(500, "Orlin");
  EXPECT_LE(platform::WhisperStream::promptOf(many).size(), 601u);
}

class WhisperEngineTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path store() const { return fs::path(dir.path()) / "store"; }
  // The setting goes through resolve(), so a bad one reaches the engine as a source with an error.
  // The endpoint is on the loopback interface, so even a stray request would not leave the
  // machine.
  platform::WhisperSpeechEngine engine(const std::string& setting) {
    platform::WhisperSpeechEngine::Options o;
    o.store = store();
    o.model = models::resolve(setting, store());
    o.hub.endpoint = "http://127.0.0.1:9";  // never asked in these tests
    return platform::WhisperSpeechEngine(o);
  }
};

TEST_F(WhisperEngineTest, BeforeADownloadTheModelsLanguagesAreSupportedAndNoneInstalled) {
  auto multi = engine("openai/whisper-tiny");
  EXPECT_FALSE(multi.available());
  EXPECT_EQ(multi.supportedLocales().size(), 100u);
  EXPECT_TRUE(multi.installedLocales().empty());
  EXPECT_FALSE(multi.serves("en-US"));
  EXPECT_EQ(multi.modelName(), "openai/whisper-tiny");
  EXPECT_EQ(multi.engineName(), "whisper");

  auto english = engine("openai/whisper-tiny.en");
  EXPECT_EQ(english.supportedLocales(), (std::vector<std::string>{"en", "en-US"}));
  // The locale is checked against the model's languages first: the store is empty, yet the answer
  // is "unsupported" and not a failed download.
  EXPECT_EQ(english.ensureAssets("de-DE"), "unsupported");
  EXPECT_EQ(english.ensureAssets("not a locale"), "unsupported");

  const std::string bad = engine("openai/../../etc").ensureAssets("en-US");
  // rfind with position 0 tests for a prefix. The resolver's error arrives as a status string, not
  // as an exception.
  EXPECT_EQ(bad.rfind("error: ", 0), 0u) << bad;
  EXPECT_NE(bad.find("not a Hugging Face model name"), std::string::npos) << bad;
}

TEST_F(WhisperEngineTest, InstalledModelsServeTheirLanguages) {
  HubStandIn::writeCheckpoint(store().string(), "openai/whisper-tiny.en", 64, true);
  HubStandIn::writeCheckpoint(store().string(), "someone/multi", 64);
  auto english = engine("openai/whisper-tiny.en");
  EXPECT_TRUE(english.available());
  // Serving goes by language, so "en-GB" is served although the model's locales list only "en" and
  // "en-US".
  EXPECT_TRUE(english.serves("en-GB"));
  EXPECT_FALSE(english.serves("de-DE"));
  EXPECT_EQ(english.ensureAssets("en-US"), "installed");
  // Installed: the languages of every model in the store.
  EXPECT_EQ(english.installedLocales().size(), 100u);

  // A folder the user names is used as it is, and never downloaded into.
  auto folder = engine((store() / "someone" / "multi").string());
  EXPECT_EQ(folder.ensureAssets("ja-JP"), "installed");
  // The weights go after the engine was built and had answered "installed", so the next call has
  // to look at the folder again and not repeat its earlier answer.
  fs::remove(store() / "someone" / "multi" / "model.safetensors");
  const std::string status = folder.ensureAssets("ja-JP");
  EXPECT_NE(status.find("holds no complete Whisper checkpoint"), std::string::npos) << status;
}

// A checkpoint that does not load (these weights are random bytes) fails the stream with the
// loader's sentence, and the engine stops offering itself.
TEST_F(WhisperEngineTest, ACheckpointThatDoesNotLoadMakesTheEngineUnavailable) {
  HubStandIn::writeCheckpoint(store().string(), "openai/whisper-tiny", 64);
  auto e = engine("openai/whisper-tiny");
  // Before a load, availability rests on the files being there, so unusable weights still pass.
  // Only openStream() finds out, which is why this check must come before it.
  ASSERT_TRUE(e.available());
  auto stream = e.openStream({"en-US", {}, false});
  ASSERT_FALSE(stream);
  EXPECT_FALSE(stream.error().description.empty());
  EXPECT_FALSE(e.available());
  EXPECT_FALSE(e.serves("en-US"));
}

}  // namespace
}  // namespace orlin::testing
