// The built helper against a hostile host: paths that are not regular files, lengths pushed to
// the edge of the number range, relative paths and a full disk. Meetings here are simulated
// from files, so no audio server is needed (the helper is pointed at one that does not exist).
#include "tests/support/child_process.h"
#include "tests/support/helper_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace orlin::testing {
namespace {

std::map<std::string, std::string> noAudioServer(const TempDir& dir) {
  return {{"PULSE_SERVER", "unix:" + dir.path() + "/no-server"}};
}

bool tone(const std::string& path, double seconds) {
  ChildProcess::Options quiet;
  quiet.quiet = true;
  return ChildProcess::run({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", path, "synth", std::to_string(seconds),
                            "sine", "440", "vol", "0.3"},
                           quiet) == 0;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

off_t sizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

bool logged(HelperProcess& helper, const std::string& text) { return helper.stderrText().find(text) != std::string::npos; }

// Each command that names a file is given a FIFO without a writer: it is answered (refused as an
// unreadable file) and so is the next command.
TEST(HostileHost, AFifoInEveryCommandThatTakesAPathNeverBlocks) {
  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  HelperProcess helper(noAudioServer(dir));
  ASSERT_TRUE(helper.waitForEvent("ready", 30));

  struct Case {
    const char* what;
    Json command;
  };
  const Case cases[] = {
      {"configure cues", {{"cmd", "configure"}, {"cues", {{"start", fifo}, {"stop", fifo}}}}},
      {"simulateRecording", {{"cmd", "simulateRecording"}, {"path", fifo}}},
      {"transcribeFile", {{"cmd", "transcribeFile"}, {"path", fifo}}},
      {"simulateMeeting", {{"cmd", "simulateMeeting"}, {"micPath", fifo}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string rid = "f" + std::to_string(n++);
    auto reply = helper.request(c.command, rid, 10);
    ASSERT_TRUE(reply) << c.what << " got no reply";
    const std::string what = c.what;
    if (what == "simulateRecording" || what == "simulateMeeting") {
      EXPECT_EQ((*reply)["ok"], false) << reply->dump();
    } else if (what == "transcribeFile") {
      EXPECT_TRUE((*reply)["error"].is_string()) << reply->dump();
    }
    auto next = helper.request({{"cmd", "meetingStatus"}}, rid + "-next", 5);
    ASSERT_TRUE(next) << "the command after " << c.what << " got no reply";
    EXPECT_EQ((*next)["recording"], false);
  }
  helper.closeInput();
  EXPECT_EQ(helper.wait(20), 0);
}

// "meetingExtend" always answers, and the length it reports stays a finite number.
TEST(HostileHost, MeetingExtendDurations) {
  TempDir dir;
  ASSERT_TRUE(tone(dir.path() + "/tone.wav", 0.5));
  HelperProcess helper(noAudioServer(dir));
  ASSERT_TRUE(helper.waitForEvent("ready", 30));
  auto started = helper.request({{"cmd", "simulateMeeting"}, {"id", "ext"}, {"micPath", dir.path() + "/tone.wav"},
                                 {"realtime", true}, {"durationSec", 600}, {"maxSec", 3600}},
                                "s", 10);
  ASSERT_TRUE(started);
  ASSERT_EQ((*started)["ok"], true) << started->dump();

  constexpr double kMax = std::numeric_limits<double>::max();
  struct Case {
    std::string addSec;  // as written on the line
    Json expected;       // the reply's "maxSec", or null for "not recording"
  };
  const Case cases[] = {
      {"0", nullptr},       {"-5", nullptr},    {"-1e308", nullptr}, {"\"60\"", nullptr},
      {"60", 3660.0},       {"1e308", 1e308 + 3660.0}, {"1e308", kMax}, {"1.7976931348623157e308", kMax},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string rid = "e" + std::to_string(n++);
    helper.write("{\"cmd\":\"meetingExtend\",\"addSec\":" + c.addSec + ",\"rid\":\"" + rid + "\"}\n");
    auto reply = helper.waitForReply(rid, 10);
    ASSERT_TRUE(reply) << "addSec " << c.addSec << " got no reply";
    if (c.expected.is_null()) {
      EXPECT_EQ((*reply)["error"], "not recording") << c.addSec;
    } else {
      EXPECT_EQ((*reply)["ok"], true) << c.addSec;
      EXPECT_EQ((*reply)["maxSec"].get<double>(), c.expected.get<double>()) << c.addSec;
    }
  }
  auto status = helper.request({{"cmd", "meetingStatus"}}, "st", 5);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["recording"], true);
  ASSERT_TRUE(helper.request({{"cmd", "meetingStop"}}, "stop", 5));
  auto stopped = helper.waitForEvent("meetingStopped", 30);
  ASSERT_TRUE(stopped);
  helper.closeInput();
  EXPECT_EQ(helper.wait(20), 0);
}

// A relative audio path keeps no audio (as a path that cannot be written) and writes nothing
// relative to the helper's working folder.
TEST(HostileHost, ARelativeMeetingAudioPathKeepsNoAudio) {
  TempDir dir;
  ASSERT_TRUE(tone(dir.path() + "/tone.wav", 0.5));
  const std::string relative = "orlin-relative-" + std::to_string(::getpid()) + ".wav";
  HelperProcess helper(noAudioServer(dir));
  ASSERT_TRUE(helper.waitForEvent("ready", 30));
  auto reply = helper.request({{"cmd", "simulateMeeting"}, {"micPath", dir.path() + "/tone.wav"}, {"saveAudio", true},
                               {"audioPath", relative}},
                              "r", 10);
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["ok"], true) << reply->dump();
  auto started = std::find_if(helper.skipped().begin(), helper.skipped().end(),
                              [](const Json& e) { return e["event"] == "meetingStarted"; });
  ASSERT_NE(started, helper.skipped().end());
  ASSERT_EQ((*started)["warnings"].size(), 1u) << started->dump();
  EXPECT_EQ((*started)["warnings"][0]["code"], "audio-path");
  auto stopped = helper.waitForEvent("meetingStopped", 30);
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(stopped->contains("audioPath")) << stopped->dump();
  EXPECT_FALSE(exists(relative));
  // "meetingStart" says the same in its reply; with no audio server here it records nothing, and
  // the warning stands beside the capture failures.
  auto start = helper.request({{"cmd", "meetingStart"}, {"saveAudio", true}, {"audioPath", relative}}, "start", 10);
  ASSERT_TRUE(start);
  std::vector<std::string> codes;
  for (const auto& w : (*start)["warnings"]) codes.push_back(w["code"]);
  EXPECT_NE(std::find(codes.begin(), codes.end(), "audio-path"), codes.end()) << start->dump();
  EXPECT_FALSE(exists(relative + ".mic.raw"));
  helper.closeInput();
  EXPECT_EQ(helper.wait(20), 0);
  EXPECT_TRUE(logged(helper, "is not absolute; no audio is kept")) << helper.stderrText();
}

// A meeting mixed onto a full disk (a small tmpfs mounted in the test's folder, as root): the
// mix is not reported, nothing half-written is left, the raw audio stays and the log says where.
TEST(HostileHost, AMeetingMixedOntoAFullDisk) {
  TempDir dir;
  const std::string small = dir.path() + "/small";
  ASSERT_EQ(::mkdir(small.c_str(), 0700), 0);
  ChildProcess::Options quiet;
  quiet.quiet = true;
  // Room for the two raw files (96 000 bytes each) but not for the mix after them.
  if (ChildProcess::run({"mount", "-t", "tmpfs", "-o", "size=240k", "tmpfs", small}, quiet, 30) != 0)
    GTEST_SKIP() << "mounting a tmpfs needs root";
  struct Unmount {
    std::string path;
    ~Unmount() {
      ChildProcess::Options q;
      q.quiet = true;
      ChildProcess::run({"umount", path}, q, 30);
    }
  } unmount{small};
  ASSERT_TRUE(tone(dir.path() + "/a.wav", 3));
  ASSERT_TRUE(tone(dir.path() + "/b.wav", 3));

  const std::string wav = small + "/full.wav";
  HelperProcess helper(noAudioServer(dir));
  ASSERT_TRUE(helper.waitForEvent("ready", 30));
  auto reply = helper.request({{"cmd", "simulateMeeting"}, {"id", "full"}, {"micPath", dir.path() + "/a.wav"},
                               {"systemPath", dir.path() + "/b.wav"}, {"saveAudio", true}, {"audioPath", wav}},
                              "f", 10);
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["ok"], true) << reply->dump();
  auto stopped = helper.waitForEvent("meetingStopped", 60);
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(stopped->contains("audioPath")) << stopped->dump();
  EXPECT_FALSE(exists(wav));
  EXPECT_GT(sizeOf(wav + ".mic.raw"), 90000);
  EXPECT_GT(sizeOf(wav + ".system.raw"), 90000);
  int entries = 0;
  if (DIR* d = ::opendir(small.c_str())) {
    while (dirent* e = ::readdir(d)) entries += e->d_name[0] != '.';
    ::closedir(d);
  }
  EXPECT_EQ(entries, 2);  // the two raw files, no partial mix
  helper.closeInput();
  EXPECT_EQ(helper.wait(20), 0);
  EXPECT_TRUE(logged(helper, "the recorded audio stays in " + wav + ".mic.raw")) << helper.stderrText();
}

// Recorded speech is private whatever the umask: the dictation's WAV file and the meeting's.
TEST(HostileHost, AudioFilesAreOwnerOnlyUnderUmask022) {
  struct Umask {
    mode_t old = ::umask(022);
    ~Umask() { ::umask(old); }
  } umask022;
  TempDir dir;
  ASSERT_TRUE(tone(dir.path() + "/tone.wav", 1));
  HelperProcess helper(noAudioServer(dir));
  ASSERT_TRUE(helper.waitForEvent("ready", 30));
  ASSERT_TRUE(helper.request({{"cmd", "configure"}, {"audioDir", dir.path()}, {"keepAudio", true}}, "c", 10));
  auto reply = helper.request({{"cmd", "simulateRecording"}, {"path", dir.path() + "/tone.wav"}}, "r", 10);
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["ok"], true) << reply->dump();
  auto transcript = helper.waitForEvent("transcript", 60);
  ASSERT_TRUE(transcript);
  ASSERT_TRUE((*transcript)["audioPath"].is_string()) << transcript->dump();
  const std::string dictation = (*transcript)["audioPath"];

  reply = helper.request({{"cmd", "simulateMeeting"}, {"micPath", dir.path() + "/tone.wav"}, {"saveAudio", true},
                          {"audioPath", dir.path() + "/meeting.wav"}},
                         "m", 10);
  ASSERT_TRUE(reply);
  ASSERT_EQ((*reply)["ok"], true) << reply->dump();
  auto stopped = helper.waitForEvent("meetingStopped", 60);
  ASSERT_TRUE(stopped);
  ASSERT_EQ((*stopped)["audioPath"], dir.path() + "/meeting.wav");
  for (const std::string& file : {dictation, dir.path() + "/meeting.wav"}) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
  helper.closeInput();
  EXPECT_EQ(helper.wait(20), 0);
}

}  // namespace
}  // namespace orlin::testing
