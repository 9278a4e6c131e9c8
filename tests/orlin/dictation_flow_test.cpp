// The dictation loop against an in-memory helper: insert, polish with its fallback, command
// mode, order of several transcripts, and the history.
#include "orlin/dictation_flow.h"
#include "tests/orlin/fake_helper_channel.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

namespace orlin::host {
namespace {

using orlin::testing::TempDir;
using testing::FakeHelperChannel;
using testing::FakeNotifier;

struct DictationFlowTest : ::testing::Test {
  TempDir dir;
  HistoryStore history{dir.path() + "/h.sqlite"};
  FakeHelperChannel helper;
  FakeNotifier notifier;
  DictationFlow flow{helper, notifier, &history, [] { return 1765720000.0; }};
  std::vector<Dictation> done;

  void SetUp() override {
    ASSERT_TRUE(history.ok());
    flow.onDone = [this](const Dictation& d) { done.push_back(d); };
  }
  void configure(bool polish) {
    Config c;
    c.polish = polish;
    c.restoreDelayMs = 250;
    flow.setConfig(c);
  }
  static Json transcript(const std::string& text, const std::string& mode = "dictation") {
    return {{"event", "transcript"}, {"id", "r1"},    {"mode", mode},
            {"text", text},          {"context", {{"appName", "Zenity"}}}};
  }
  Json insertOk() { return {{"ok", true}, {"error", nullptr}}; }
};

// Two dictations into one field read as two sentences; the setting turns the joining off, and a
// command's answer replaces the selection as it is.
TEST_F(DictationFlowTest, TheTextIsJoinedToTheTextBeforeTheCaret) {
  configure(false);
  Json t = transcript("i really like it");
  t["context"]["textBefore"] = "We meet next tuesday.";
  flow.onTranscript(t);
  EXPECT_EQ(helper.answer(insertOk())["text"], " I really like it");
  EXPECT_EQ(history.latest(1).at(0).finalText, " I really like it");

  Config c;
  c.spacing = false;
  flow.setConfig(c);
  flow.onTranscript(t);
  EXPECT_EQ(helper.answer(insertOk())["text"], "i really like it");
}

TEST_F(DictationFlowTest, WithoutPolishingTheTextIsInsertedAndRemembered) {
  configure(false);
  Json t = transcript("hello world");
  t["audioPath"] = "/a/r1.wav";
  flow.onTranscript(t);
  ASSERT_EQ(helper.waiting(), 1u);
  const Json insert = helper.answer(insertOk());
  EXPECT_EQ(insert["cmd"], "insert");
  EXPECT_EQ(insert["text"], "hello world");
  EXPECT_EQ(insert["restoreDelayMs"], 250);
  auto saved = history.latest(5);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].app, "Zenity");
  EXPECT_EQ(saved[0].rawText, "hello world");
  EXPECT_EQ(saved[0].finalText, "hello world");
  EXPECT_EQ(saved[0].audioPath, "/a/r1.wav");
  EXPECT_TRUE(notifier.shown.empty());
  EXPECT_FALSE(flow.busy());
}

TEST_F(DictationFlowTest, PolishedTextIsInserted) {
  configure(true);
  flow.onTranscript(transcript("hello world"));
  const Json polish = helper.answer({{"text", "Hello, world."}, {"error", nullptr}, {"ms", 40}});
  EXPECT_EQ(polish["cmd"], "polishLocal");
  EXPECT_EQ(polish["input"], "hello world");
  EXPECT_EQ(polish["instructions"], Config{}.polishInstructions);
  EXPECT_EQ(helper.answer(insertOk())["text"], "Hello, world.");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].rawText, "hello world");
  EXPECT_EQ(done[0].finalText, "Hello, world.");
}

TEST_F(DictationFlowTest, WhenPolishingFailsTheRawTextIsInsertedAndTheUserToldWhy) {
  configure(true);
  const Json failures[] = {
      {{"text", nullptr}, {"error", "unavailable"}, {"ms", 0}},
      {{"text", ""}, {"error", nullptr}, {"ms", 3}},
      {{"error", "helper-gone"}},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.dump());
    notifier.shown.clear();
    flow.onTranscript(transcript("raw words"));
    helper.answer(failure);
    ASSERT_EQ(helper.waiting(), 1u);
    EXPECT_EQ(helper.answer(insertOk())["text"], "raw words");
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_NE(notifier.shown[0].first.find("polishing failed"), std::string::npos);
    if (failure.contains("error") && failure["error"].is_string()) {
      EXPECT_NE(notifier.shown[0].first.find(failure["error"].get<std::string>()), std::string::npos);
    }
    EXPECT_NE(notifier.shown[0].second.find("llama-server"), std::string::npos);
  }
}

TEST_F(DictationFlowTest, CommandModeReplacesTheSelectionWithTheModelsAnswer) {
  configure(false);  // the command mode needs no polishing of dictations
  Json t = transcript("make it shorter", "command");
  t["selection"] = "This sentence is far too long.";
  flow.onTranscript(t);
  const Json ask = helper.answer({{"text", "Too long."}, {"error", nullptr}, {"ms", 80}});
  EXPECT_EQ(ask["cmd"], "polishLocal");
  EXPECT_EQ(ask["instructions"], Config{}.commandInstructions);
  EXPECT_EQ(ask["input"], commandInput("make it shorter", "This sentence is far too long."));
  EXPECT_NE(ask["input"].get<std::string>().find("This sentence is far too long."), std::string::npos);
  EXPECT_EQ(helper.answer(insertOk())["text"], "Too long.");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].mode, "command");

  // A failed command leaves the selection alone.
  flow.onTranscript(t);
  helper.answer({{"text", nullptr}, {"error", "unavailable"}, {"ms", 0}});
  EXPECT_EQ(helper.waiting(), 0u);
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_NE(notifier.shown[0].second.find("Nothing was changed"), std::string::npos);
}

TEST_F(DictationFlowTest, TranscriptsAreInsertedOneAfterAnotherInOrder) {
  configure(true);
  flow.onTranscript(transcript("first"));
  flow.onTranscript(transcript(""));  // nothing heard: skipped
  flow.onTranscript(transcript("second"));
  ASSERT_EQ(helper.waiting(), 1u);  // the second waits for the first to be inserted
  EXPECT_EQ(helper.answer({{"text", "First."}})["input"], "first");
  EXPECT_EQ(helper.answer(insertOk())["text"], "First.");
  EXPECT_EQ(helper.answer({{"text", "Second."}})["input"], "second");
  EXPECT_EQ(helper.answer(insertOk())["text"], "Second.");
  EXPECT_EQ(helper.waiting(), 0u);
  ASSERT_EQ(history.latest(5).size(), 2u);
  EXPECT_EQ(history.latest(5)[1].finalText, "Second.");
}

TEST_F(DictationFlowTest, AFailedInsertIsReportedAndStillKept) {
  configure(false);
  flow.onTranscript(transcript("kept anyway"));
  helper.answer({{"ok", false}, {"error", "accessibility"}});
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_NE(notifier.shown[0].first.find("cannot type"), std::string::npos);
  ASSERT_EQ(history.latest(1).size(), 1u);
  EXPECT_EQ(history.latest(1)[0].finalText, "kept anyway");
}

// A dictation that gave no text says why, naming the microphone of its "recording" event: its
// mute switch, a level too low for speech, or sound without words. Nothing is inserted.
TEST_F(DictationFlowTest, ADictationThatHeardNothingSaysWhy) {
  configure(false);
  struct Case {
    bool muted;
    double peak;
    const char* title;
  } cases[] = {
      {true, 0.0, "Nothing was heard \u2014 the microphone Desk mic is muted"},
      {false, 0.001, "Nothing was heard \u2014 the microphone Desk mic is too quiet"},
      {false, 0.3, "Orlin heard no words"},
  };
  for (const Case& c : cases) {
    notifier.shown.clear();
    flow.onRecording({{"event", "recording"}, {"id", "r1"}, {"device", "Desk mic"}});
    Json t = transcript("");
    t["peakLevel"] = c.peak;
    if (c.muted) t["micMuted"] = true;
    flow.onTranscript(t);
    EXPECT_EQ(helper.waiting(), 0u);
    ASSERT_EQ(notifier.shown.size(), 1u) << c.title;
    EXPECT_EQ(notifier.shown[0].first, c.title);
  }
}

// With no application in front when the dictation started, and none when it is inserted, the
// text is pasted without giving the clipboard back, and the user told where it is. A window
// that came to the front meanwhile gets it as usual.
TEST_F(DictationFlowTest, TextWithNoPlaceToLandStaysOnTheClipboard) {
  configure(false);
  Json t = transcript("nowhere to go");
  t["context"] = Json::object();
  flow.onTranscript(t);
  EXPECT_EQ(helper.answer({{"bundleId", ""}, {"app", ""}})["cmd"], "axFocus");
  const Json insert = helper.answer(insertOk());
  EXPECT_EQ(insert["restoreClipboard"], false);
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown[0].first, "Orlin found no place to type the text");
  EXPECT_NE(notifier.shown[0].second.find("on the clipboard"), std::string::npos);

  notifier.shown.clear();
  flow.onTranscript(t);
  helper.answer({{"bundleId", "org.gnome.TextEditor"}, {"app", "Text Editor"}, {"role", "AXTextArea"}});
  EXPECT_FALSE(helper.answer(insertOk()).contains("restoreClipboard"));
  EXPECT_TRUE(notifier.shown.empty());
}

}  // namespace
}  // namespace orlin::host
