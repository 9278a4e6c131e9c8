// The speech model at the first start, against an in-memory helper: asked for only when dictation
// runs on the basic engine, its progress in one notice that updates in place (and on the status
// icon and the terminal), and the outcome told: in use, or why not and how to try again.
#include "orlin/model_download.h"
#include "orlin/model_store.h"
#include "orlin/terminal_progress.h"
#include "tests/orlin/fake_helper_channel.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace orlin::host {
namespace {

using testing::FakeHelperChannel;
using testing::FakeNotifier;

// Drives ModelDownload through a fake helper: onReady decides whether to send ensureAssets,
// onProgress takes the helper's progress events, and helper.answer delivers the final result that
// ends the download. What the user would see is recorded by the fake notifier and the callbacks.
// The later tests cover the parts around it: the terminal progress bar, the rules for model names,
// the default model for a language and the printing of byte sizes. The download is declared last
// because it is built from the helper and the notifier above it.
struct ModelDownloadTest : ::testing::Test {
  FakeHelperChannel helper;
  FakeNotifier notifier;
  ModelDownload download{helper, notifier};
  std::vector<std::string> titles;
  int finished = 0;
  void SetUp() override {
    download.onTitle = [this](const std::string& t) { titles.push_back(t); };
    download.onFinished = [this] { ++finished; };
  }
  static Json ready(const char* engine) { return Json{{"event", "ready"}, {"speechEngine", engine}}; }
  // The default locale matches the one the tests pass to onReady; giving another imitates progress
  // that belongs to a different download.
  static Json progress(long long received, long long total, const char* locale = "en-US") {
    return Json{{"event", "assetsProgress"}, {"locale", locale}, {"model", "openai/whisper-base.en"},
                {"receivedBytes", received}, {"totalBytes", total}};
  }
};

TEST_F(ModelDownloadTest, OnlyABasicEngineWithAModelChosenAsksForIt) {
  download.onReady(ready("whisper"), "openai/whisper-base.en", "en-US");
  // A ready event without speechEngine must count as not basic, so nothing is requested.
  download.onReady(Json{{"event", "ready"}}, "openai/whisper-base.en", "en-US");  // a helper without Whisper
  download.onReady(ready("pocketsphinx"), "", "en-US");
  EXPECT_EQ(helper.sent.size(), 0u);
  download.onReady(ready("pocketsphinx"), "openai/whisper-base.en", "en-US");
  download.onReady(ready("pocketsphinx"), "openai/whisper-base.en", "en-US");  // one download at a time
  ASSERT_EQ(helper.sent.size(), 1u);
  // The command names only the locale, not the model.
  EXPECT_EQ(helper.pendingCommand(), (Json{{"cmd", "ensureAssets"}, {"locale", "en-US"}}));
  EXPECT_TRUE(download.active());
}

TEST_F(ModelDownloadTest, ProgressUpdatesOneNoticeInPlaceThenSaysTheModelIsInUse) {
  download.onReady(ready("pocketsphinx"), "openai/whisper-base.en", "en-US");
  std::vector<std::uint64_t> bytes;
  download.onBytes = [&](const std::string&, std::uint64_t r, std::uint64_t) { bytes.push_back(r); };
  download.onProgress(progress(0, 290000000));
  // 1000 of 290000000 bytes is still 0 % in whole percent, so no notice is added, yet onBytes
  // reports the new count.
  download.onProgress(progress(1000, 290000000));  // still 0 %: the notice stays as it is
  download.onProgress(progress(145000000, 290000000, "de-DE"));  // another language's download
  download.onProgress(progress(145000000, 290000000));
  download.onProgress(progress(290000000, 290000000));
  helper.answer(Json{{"status", "installed"}});
  // The German event is missing here: progress for another locale is dropped before it reaches
  // onBytes.
  EXPECT_EQ(bytes, (std::vector<std::uint64_t>{0, 1000, 145000000, 290000000}));

  const auto& n = notifier.inPlace;
  // Five notices come from the start, the steps 0, 50 and 100 %, and the result. The 1000-byte
  // event and the German one add none.
  ASSERT_EQ(n.size(), 5u);
  for (const auto& each : n) EXPECT_EQ(each.key, ModelDownload::kNoticeKey);
  EXPECT_EQ(n[0].title, "Orlin is downloading its speech model");
  EXPECT_EQ(n[0].body,
            "openai/whisper-base.en is fetched once from the Hugging Face hub. Dictation uses the basic engine until the "
            "model has downloaded.");
  EXPECT_FALSE(n[0].transient);  // said even without a notification server
  EXPECT_EQ(n[1].title, "Orlin is downloading its speech model (0 %)");
  EXPECT_EQ(n[2].title, "Orlin is downloading its speech model (50 %)");
  EXPECT_EQ(n[2].body, "openai/whisper-base.en: 145 MB of 290 MB. Dictation uses the basic engine until the model has downloaded.");
  EXPECT_TRUE(n[2].transient);
  EXPECT_EQ(n[3].title, "Orlin is downloading its speech model (100 %)");
  EXPECT_EQ(n[4].title, "Orlin's speech model is ready");
  EXPECT_EQ(n[4].body, "Dictation now uses openai/whisper-base.en.");
  EXPECT_FALSE(n[4].transient);
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles[2], "Orlin: downloading openai/whisper-base.en, 50 % (145 MB of 290 MB)");
  // An empty title at the end clears the download text from the status icon.
  EXPECT_EQ(titles.back(), "");
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(download.active());
}

TEST_F(ModelDownloadTest, AFailureSaysWhyAndHowToRetryOnceARun) {
  struct Case {
    Json reply;
    const char* title;
    const char* body;
  };
  // The prefix "error: " is cut from a status, and the reason ends in exactly one full stop
  // whether or not the helper sent one. A reply with an "error" field instead of a status counts
  // as a failure too. An unsupported language gets a title of its own.
  const Case cases[] = {
      {Json{{"status", "error: No network: huggingface.co cannot be reached (Could not connect)."}},
       "Orlin could not fetch its speech model",
       "openai/whisper-base.en: No network: huggingface.co cannot be reached (Could not connect). Dictation uses the "
       "basic engine meanwhile. To try again: orlin models get openai/whisper-base.en (or restart Orlin)."},
      {Json{{"status", "error: the disk is full"}}, "Orlin could not fetch its speech model",
       "openai/whisper-base.en: the disk is full. Dictation uses the basic engine meanwhile. To try again: orlin models "
       "get openai/whisper-base.en (or restart Orlin)."},
      {Json{{"error", "unknown command"}}, "Orlin could not fetch its speech model",
       "openai/whisper-base.en: unknown command. Dictation uses the basic engine meanwhile. To try again: orlin models "
       "get openai/whisper-base.en (or restart Orlin)."},
      {Json{{"status", "unsupported"}}, "Orlin's speech model does not know en-US", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.dump());
    // Each case needs its own objects: a ModelDownload that has failed does not ask again, so a
    // shared one would send nothing after the first case.
    FakeHelperChannel channel;
    FakeNotifier told;
    ModelDownload d{channel, told};
    d.onReady(ready("pocketsphinx"), "openai/whisper-base.en", "en-US");
    channel.answer(c.reply);
    ASSERT_EQ(told.inPlace.size(), 2u);
    EXPECT_EQ(told.inPlace[1].title, c.title);
    // Null means the body is not checked; comparing a std::string with a null pointer would be
    // undefined.
    if (c.body) EXPECT_EQ(told.inPlace[1].body, c.body);
    EXPECT_FALSE(told.inPlace[1].transient);
    d.onReady(ready("pocketsphinx"), "openai/whisper-base.en", "en-US");  // the next helper: not again
    // sent keeps answered commands as well, so a count of 1 means the second ready event asked for
    // nothing.
    EXPECT_EQ(channel.sent.size(), 1u);
  }
}

TEST_F(ModelDownloadTest, AMissingFolderIsNotOfferedForDownload) {
  // The model here is a folder path, not an owner/name pair, so the advice must point to the
  // setting and not to "orlin models get".
  download.onReady(ready("pocketsphinx"), "/srv/no-model", "en-US");
  helper.answer(Json{{"status", "error: The model folder /srv/no-model does not exist."}});
  ASSERT_EQ(notifier.inPlace.size(), 2u);
  EXPECT_EQ(notifier.inPlace[1].body,
            "/srv/no-model: The model folder /srv/no-model does not exist. Dictation uses the basic engine meanwhile. "
            "Check [speech] model in config.toml: the folder must hold a Whisper model.");
}

TEST_F(ModelDownloadTest, AHelperThatEndsMidwayIsAskedAgainWhenTheNextIsReady) {
  download.onReady(ready("pocketsphinx"), "openai/whisper-base.en", "en-US");
  // Unlike a real failure, "helper-gone" does not use up the one attempt. The download still
  // counts as finished, which frees it for the request sent at the next ready event.
  helper.answer(Json{{"error", "helper-gone"}});
  EXPECT_EQ(notifier.inPlace.size(), 1u);  // no failure told
  EXPECT_EQ(finished, 1);
  download.onReady(ready("pocketsphinx"), "openai/whisper-base.en", "en-US");
  EXPECT_EQ(helper.sent.size(), 2u);
}

TEST(TerminalProgress, ABarRedrawnInPlaceAndEndedByANewline) {
  // A total of 0 means the size is unknown: the line shows 0 % without dividing by it and leaves
  // out the byte counts.
  EXPECT_EQ(progressLine("openai/whisper-tiny", 0, 0, 10), "openai/whisper-tiny  [..........]  0 %");
  EXPECT_EQ(progressLine("m/x", 77000000, 154000000, 10), "m/x  [#####.....]  50 %  77 MB of 154 MB");
  // 200 of 100 would be 200 %, so percentage and bar stop at full width while the byte counts are
  // printed as received.
  EXPECT_EQ(progressLine("m/x", 200, 100, 4), "m/x  [####]  100 %  200 bytes of 100 bytes");
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  {
    TerminalProgress bar(out, true);
    bar.show("m/x", 0, 1000);
    bar.show("m/x", 0, 1000);  // unchanged: not drawn again
    bar.show("m/x", 1000, 1000);
    bar.finish();
    // A second finish must not add another newline; the expected text ends in one.
    bar.finish();
  }
  // The bar writes to this stream, so it is destroyed first. Closing the stream then brings text
  // and size up to date, and the buffer is the caller's to free.
  std::fclose(out);
  const std::string drawn(text, size);
  free(text);
  // After the bar the first line has 20 characters ("0 %  0 bytes of 1 kB") and the second 19, so
  // one space is added to wipe the leftover.
  EXPECT_EQ(drawn, "\rm/x  [........................]  0 %  0 bytes of 1 kB"
                   "\rm/x  [########################]  100 %  1 kB of 1 kB \n");  // covers the longer line
}

TEST(ModelStore, NamesThatAreNotOwnerSlashNameNeverBecomePaths) {
  for (const char* good : {"openai/whisper-base", "openai/whisper-base.en", "a_b/c-d.1", "A/B"}) EXPECT_TRUE(validModelName(good)) << good;
  // A name needs exactly one slash with text on both sides. A leading dot in either part and ".."
  // anywhere are refused, as are spaces, semicolons, backslashes and "~".
  for (const char* bad : {"", "openai", "openai/", "/whisper", "a/b/c", "../x", "a/..", "a/x..y", ".hidden/x", "a/.x",
                          "a b/c", "a/c;rm", "a\\\\b/c", "~/x", "/abs/path"})
    EXPECT_FALSE(validModelName(bad)) << bad;
  // Every character here is allowed; the owner's 97 characters are what make it fail.
  EXPECT_FALSE(validModelName(std::string(97, 'a') + "/b"));
  EXPECT_EQ(defaultSpeechModel("en-US"), "openai/whisper-base.en");
  // English, with or without a region, gets the ".en" model; the other languages tried get the one
  // without that suffix.
  EXPECT_EQ(defaultSpeechModel("en"), "openai/whisper-base.en");
  EXPECT_EQ(defaultSpeechModel("de-DE"), "openai/whisper-base");
  EXPECT_EQ(defaultSpeechModel("eo"), "openai/whisper-base");
  // Sizes use decimal units: 151000000 bytes is 151 MB, and gigabytes keep one decimal.
  EXPECT_EQ(byteSize(151000000), "151 MB");
  EXPECT_EQ(byteSize(967000000), "967 MB");
  EXPECT_EQ(byteSize(1500000000), "1.5 GB");
}

}  // namespace
}  // namespace orlin::host
