// Meeting notes: segments in time order with their speakers, written beside the audio or in the
// documents folder, and the meeting flow against an in-memory helper.
#include "orlin/meeting_flow.h"
#include "orlin/meeting_notes.h"
#include "tests/orlin/fake_helper_channel.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orlin::host {
namespace {

using orlin::testing::TempDir;
using testing::FakeHelperChannel;
using testing::FakeNotifier;

// Exercises meeting notes on two levels: MeetingNotes alone, which orders segments and writes
// Markdown, and MeetingFlow, which drives it from commands and helper events. In the flow tests a
// call such as start queues a command, helper.answer replies to it and returns the command for
// inspection, and onEvent feeds in what the helper would report. Answers to the caller collect in
// one list, so its size shows whether a reply has come yet. This function reads written notes
// back, and gives an empty string if the file cannot be opened.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(MeetingNotes, SegmentsAreOrderedByStartWithTheirSpeakers) {
  MeetingNotes notes("m1", 1765720000);
  notes.add({speakerFor("system", "Them"), 4200, 6000, "the numbers look good"});
  notes.add({speakerFor("mic", "Me"), 500, 3900, "please send the report"});
  // This segment ties with the first one at 4200 ms but ends earlier. Equal starts keep the order
  // of arrival, so it must come after the segment ending at 6000; sorting by end time would swap
  // them.
  notes.add({speakerFor("mic", "Me"), 4200, 5000, "same start, later arrival"});
  // 3723000 ms is 3600 + 120 + 3 seconds, hence 01:02:03. Segment times drop the fraction: 4200 ms
  // prints as 00:00:04 and 500 ms as 00:00:00.
  const std::string md = notes.markdown(3723000, "");
  const auto first = md.find("**[00:00:00] You:** please send the report");
  const auto second = md.find("**[00:00:04] Others:** the numbers look good");
  const auto third = md.find("**[00:00:04] You:** same start, later arrival");
  ASSERT_NE(first, std::string::npos) << md;
  ASSERT_NE(second, std::string::npos) << md;
  ASSERT_NE(third, std::string::npos) << md;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_NE(md.find("- Duration: 01:02:03"), std::string::npos);
  // Only the sources "mic" and "system" have fixed names; for another source the given speaker
  // name is used.
  EXPECT_EQ(speakerFor("other", "Guest"), "Guest");
}

TEST(MeetingNotes, WrittenBesideTheAudioOrUnderAFreshName) {
  TempDir dir;
  MeetingNotes notes("m1", 1765720000);
  notes.add({"You", 0, 1000, "hello"});
  std::string error;
  auto beside = notes.write(dir.path(), 1000, dir.path() + "/Meeting x.wav", error);
  ASSERT_TRUE(beside) << error;
  EXPECT_EQ(*beside, dir.path() + "/Meeting x.md");
  // The link holds the bare file name, since notes and audio share a folder. The angle brackets
  // let the Markdown target contain a space.
  EXPECT_NE(slurp(*beside).find("- Audio: [Meeting x.wav](<Meeting x.wav>)"), std::string::npos);

  // Without an audio path the name cannot come from a recording. Both calls have the same start
  // time and folder, so the second must find another name.
  auto first = notes.write(dir.path(), 1000, "", error);
  auto second = notes.write(dir.path(), 1000, "", error);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);  // an earlier meeting's notes are never overwritten
  EXPECT_NE(slurp(*second).find("**[00:00:00] You:** hello"), std::string::npos);

  EXPECT_FALSE(notes.write(dir.path() + "/no/such/folder", 1000, "", error));
  EXPECT_FALSE(error.empty());
}

struct MeetingFlowTest : ::testing::Test {
  TempDir dir;
  FakeHelperChannel helper;
  FakeNotifier notifier;
  // The flow takes the helper and the notifier, so it is declared after them: members are built in
  // order of declaration. The clock is fixed.
  MeetingFlow flow{helper, notifier, [] { return 1765720000.0; }};
  std::vector<Json> answers;
  MeetingFlow::Respond collect() {
    return [this](const Json& r) { answers.push_back(r); };
  }
  Json event(const std::string& name, Json fields) {
    fields["event"] = name;
    return fields;
  }
};

TEST_F(MeetingFlowTest, StartSegmentsStopWritesTheNotes) {
  flow.setDocumentsDir(dir.path() + "/Documents");
  flow.setKeepAudio(true);
  flow.start(collect());
  const Json start = helper.answer({{"ok", true}, {"meetingId", "m7"}, {"sources", {"mic", "system"}}});
  EXPECT_EQ(start["cmd"], "meetingStart");
  EXPECT_EQ(start["saveAudio"], true);
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(start["audioPath"].get<std::string>().rfind(dir.path() + "/Documents/Meeting ", 0), 0u);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["ok"], true);

  flow.onEvent(event("meetingSegment", {{"meetingId", "m7"}, {"source", "system"}, {"speaker", "x"},
                                        {"startMs", 3000}, {"endMs", 4000}, {"text", "second"}}));
  flow.onEvent(event("meetingSegment", {{"meetingId", "m7"}, {"source", "mic"}, {"speaker", "x"},
                                        {"startMs", 1000}, {"endMs", 2000}, {"text", "first"}}));
  flow.onEvent(event("meetingSegment", {{"meetingId", "other"}, {"source", "mic"}, {"startMs", 0}, {"text", "stray"}}));
  // This is refused without a helper.answer call: the second answer is there at once.
  flow.start(collect());  // a second start while one runs
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1]["ok"], false);

  flow.stop(collect());
  EXPECT_EQ(helper.answer({{"ok", true}, {"meetingId", "m7"}})["cmd"], "meetingStop");
  EXPECT_EQ(answers.size(), 2u);  // the answer waits for the notes
  const std::string audio = start["audioPath"];
  // Speech still being recognised at the stop arrives before meetingStopped and belongs in the
  // notes. This event also lacks a speaker and an end time, which the flow must accept.
  flow.onEvent(event("meetingSegment", {{"meetingId", "m7"}, {"source", "mic"}, {"startMs", 5000}, {"text", "last"}}));
  flow.onEvent(event("meetingStopped", {{"meetingId", "m7"}, {"reason", "ui"}, {"durationMs", 6000}, {"audioPath", audio}}));
  ASSERT_EQ(answers.size(), 3u);
  ASSERT_EQ(answers[2]["ok"], true) << answers[2].dump();
  const std::string path = answers[2]["notes"];
  // Dropping the last four characters removes ".wav", so the notes share the recording's name.
  EXPECT_EQ(path, audio.substr(0, audio.size() - 4) + ".md");
  const std::string md = slurp(path);
  const auto a = md.find("You:** first"), b = md.find("Others:** second"), c = md.find("You:** last");
  ASSERT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos) << md;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(md.find("stray"), std::string::npos);
  EXPECT_FALSE(flow.active());
}

TEST_F(MeetingFlowTest, RefusalsAreAnsweredAndAStopByTheHelperStillWritesNotes) {
  flow.setDocumentsDir(dir.path());
  flow.stop(collect());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["ok"], false);

  flow.start(collect());
  // With keep-audio never switched on, the field is left out of the command rather than sent as
  // false.
  EXPECT_FALSE(helper.pendingCommand().contains("saveAudio"));
  helper.answer({{"ok", false}, {"error", "No microphone is connected."}});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1]["error"], "No microphone is connected.");
  EXPECT_FALSE(flow.active());

  // A meeting the helper started and stopped by itself (the length limit).
  flow.onEvent(event("meetingStarted", {{"meetingId", "auto"}, {"sources", {"mic"}}}));
  flow.onEvent(event("meetingSegment", {{"meetingId", "auto"}, {"source", "mic"}, {"startMs", 10}, {"text", "hi"}}));
  // No start or stop command was sent for this meeting, so the events alone must open and close
  // it, here without an audio path.
  flow.onEvent(event("meetingStopped", {{"meetingId", "auto"}, {"reason", "limit"}, {"durationMs", 100}}));
  EXPECT_FALSE(flow.active());
  EXPECT_TRUE(notifier.shown.empty());
}

}  // namespace
}  // namespace orlin::host
