/*
 * Follows captured audio from buffers of various formats to 16 kHz mono samples, and on to a
 * meeting's time line, raw file and acoustic monitor. The first tests use MonoConverter alone; the
 * others push buffers through a MeetingSource, mostly on a clock set by hand so that arrival times
 * are exact. A buffer is taken to have begun its own length before it arrived, which gives the
 * source's offset. Monitor and raw file are attached before the first push, and closeAudio comes
 * before the file is first read.
 */
#include "meetings/meeting_source.h"

#include "tests/meetings/meeting_fakes.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>

namespace orlin {
namespace {

using testing::OwnedBuffer;

// The amplitude is the peak in sample values and must stay within 32767 for the cast to fit. The
// RMS of the tone is the amplitude divided by the square root of two.
std::vector<int16_t> tone(size_t n, double rate, double hz = 440, double amp = 8000) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(amp * std::sin(2 * M_PI * hz * i / rate));
  return s;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MonoConverter, DownmixesAndResamplesAsOneStream) {
  MonoConverter c;
  std::vector<float> stereo;
  for (int i = 0; i < 4800; ++i) {
    stereo.push_back(0.5f);
    stereo.push_back(-0.5f);
  }
  platform::AudioBuffer b;
  b.format = {48000, 2};
  b.type = platform::SampleType::Float32;
  b.data = stereo.data();
  b.frames = 4800;
  size_t total = 0;
  for (int i = 0; i < 20; ++i) {
    // The same converter takes all twenty buffers, since the resampler carries its state from one
    // to the next. A call may give nothing while the filter fills.
    auto out = c.convert(b);
    if (!out) continue;
    // 4800 frames at 48 kHz make 1600 at 16 kHz, and 64 more allow for samples held back from
    // earlier calls.
    EXPECT_LE(out->size(), 4800u / 3 + 64);
    for (int16_t s : *out) EXPECT_LE(std::abs(s), 1);  // opposite channels cancel
    total += out->size();
  }
  // Two seconds at 48 kHz give about two seconds at 16 kHz, less what the filter holds back.
  EXPECT_GT(total, 31000u);
  // 20 times 4800 frames is 96000, or 32000 after conversion. More than that would mean invented
  // audio.
  EXPECT_LE(total, 32000u);
}

TEST(MonoConverter, KeepsTheLevelAcrossRates) {
  MonoConverter c;
  OwnedBuffer b(tone(44100, 44100, 440, 16384), 44100, 1);
  auto out = c.convert(b.buffer);
  ASSERT_TRUE(out);
  // Only the second half is measured, to leave out the filter's start. A peak of 16384 is 0.5 of
  // full scale, so the RMS should be about 0.354.
  const std::span<const int16_t> tail(out->data() + out->size() / 2, out->size() / 2);
  EXPECT_NEAR(MonoConverter::rms(tail), 0.5f / std::sqrt(2.0f), 0.02f);
}

TEST(MonoConverter, RebuildsForANewFormatAndRefusesBadOnes) {
  MonoConverter c;
  OwnedBuffer a(tone(4410, 44100), 44100, 1);
  OwnedBuffer b(tone(4800, 48000), 48000, 1);
  OwnedBuffer sixteen(tone(1600, 16000), 16000, 1);
  // These two calls only make the converter change format, from 44.1 to 48 kHz, and their outcome
  // is deliberately left open. What matters is that the 16 kHz buffer after them comes through
  // without a trace of the earlier rates.
  EXPECT_TRUE(c.convert(a.buffer) || true);
  EXPECT_TRUE(c.convert(b.buffer) || true);
  auto same = c.convert(sixteen.buffer);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, sixteen.samples);  // 16 kHz mono passes through exactly
  OwnedBuffer zeroRate(tone(100, 16000), 0, 1);
  EXPECT_FALSE(c.convert(zeroRate.buffer));
  OwnedBuffer empty(std::vector<int16_t>{}, 16000, 1);
  EXPECT_FALSE(c.convert(empty.buffer));
}

TEST(MonoConverter, RmsOfSixteenBitSamples) {
  const std::vector<int16_t> full(100, -32768);
  // -32768 has no positive counterpart in 16 bits, and the sum of these hundred squares does not
  // fit in 32 bits. The result must still be exactly 1.
  EXPECT_EQ(MonoConverter::rms(full), 1.0f);
  // An empty span gives 0 instead of dividing by zero.
  EXPECT_EQ(MonoConverter::rms({}), 0.0f);
  const std::vector<int16_t> half(10, 16384);
  EXPECT_EQ(MonoConverter::rms(half), 0.5f);
}

// A source on a clock the test moves.
struct Clocked {
  TimePoint start{};
  TimePoint now{};
  MeetingSource source;
  // The clock reads now through this, so the object must not be copied or moved while the source
  // is in use.
  explicit Clocked(const std::string& kind = "mic") : source(kind, "You", [this] { return now; }) {}
  void at(double s) { now = start + seconds(s); }
  void push(size_t samples, int16_t value = 1000) {
    // The default format is 16 kHz mono, so 1600 samples last 0.1 s.
    OwnedBuffer b(std::vector<int16_t>(samples, value));
    source.push(b.buffer, start);
  }
};

TEST(MeetingSource, FirstBufferPlacesTheTimeLine) {
  Clocked c;
  auto monitor = std::make_shared<AcousticMonitor>();
  c.source.monitor = monitor;
  c.at(1.0);
  c.push(1600);  // 0.1 s arriving 1.0 s after the start
  EXPECT_TRUE(c.source.started());
  EXPECT_DOUBLE_EQ(c.source.offset(), 0.9);
  EXPECT_DOUBLE_EQ(c.source.seconds(), 0.1);
  EXPECT_NEAR(c.source.level(), 1000.0f / 32768.0f, 1e-6);
  // Taken only after the push, which records into the same monitor.
  std::lock_guard guard(monitor->lock);
  EXPECT_EQ(monitor->statsLocked(43, 44).micRms, 0.0f);  // frames 43 and 44 empty
  EXPECT_GT(monitor->statsLocked(45, 45).micRms, 0.0f);  // startSec 0.9 is frame 45
}

TEST(MeetingSource, DriftBeyondAQuarterSecondRebases) {
  struct Case {
    double lateBy;
    bool rebased;
  };
  // The third buffer is due at 1.2 s. Arriving 0.3 s late, at 1.5 s with 0.3 s of audio in all, it
  // gives a new offset of 1.2. A delay of 0.2 s stays within the tolerance and keeps 0.9.
  for (const Case& k : {Case{0.0, false}, Case{0.2, false}, Case{0.3, true}}) {
    Clocked c;
    c.at(1.0);
    c.push(1600);  // offset 0.9
    c.at(1.1);
    c.push(1600);  // on time
    EXPECT_DOUBLE_EQ(c.source.offset(), 0.9);
    c.at(1.2 + k.lateBy);
    c.push(1600);
    if (k.rebased) {
      EXPECT_NEAR(c.source.offset(), 0.9 + k.lateBy, 1e-9) << k.lateBy;
    } else {
      EXPECT_DOUBLE_EQ(c.source.offset(), 0.9) << k.lateBy;
    }
    // Counts only the audio received, so a late arrival or a re-base does not change it.
    EXPECT_NEAR(c.source.seconds(), 0.3, 1e-12);
  }
}

// Audio keeps the place its time line gave it when it was pushed: a re-base after a stall
// moves only what comes after it, and the monitor records each buffer where the time line puts it.
TEST(MeetingSource, ReBasingMovesOnlyTheAudioPushedAfterIt) {
  Clocked c;
  auto monitor = std::make_shared<AcousticMonitor>();
  c.source.monitor = monitor;
  c.at(1.0);
  c.push(16000, 1000);  // 0..1 s of audio at meeting time 0..1
  c.at(3.0);
  c.push(16000, 4000);  // a stall: 1..2 s of audio arrives at 3 s, placed at 2..3
  // The second buffer began at 3.0 - 1.0 = 2.0 s, while the old time line expected it at 1.0. The
  // gap of one second becomes the new offset.
  EXPECT_DOUBLE_EQ(c.source.offset(), 1.0);
  struct Case {
    double stream;
    double meeting;
  };
  // Stream times before 1.0 keep the offset 0, and 1.0 itself already belongs to the new stretch.
  // Times beyond the audio use the latest offset, and negative ones the first.
  for (const Case& k : {Case{0.0, 0.0}, Case{0.5, 0.5}, Case{0.999, 0.999}, Case{1.0, 2.0}, Case{1.5, 2.5},
                        Case{9.0, 10.0}, Case{-1.0, -1.0}})
    EXPECT_NEAR(c.source.meetingTime(k.stream), k.meeting, 1e-9) << k.stream;
  std::lock_guard guard(monitor->lock);
  EXPECT_NEAR(monitor->statsLocked(10, 40).micRms, 1000.0f / 32768.0f, 1e-6);
  EXPECT_EQ(monitor->statsLocked(55, 95).micRms, 0.0f);  // 1.1..1.9 s: nothing was placed there
  EXPECT_NEAR(monitor->statsLocked(105, 145).micRms, 4000.0f / 32768.0f, 1e-6);
}

TEST(MeetingSource, FixedOffsetIgnoresTheClock) {
  Clocked c;
  auto monitor = std::make_shared<AcousticMonitor>();
  c.source.monitor = monitor;
  // By the clock the first buffer would start at 29.9 s, and the second would arrive late enough
  // to re-base. Neither may move the offset.
  c.source.fixedOffset = 5.0;
  c.at(30.0);
  c.push(1600, 2000);
  EXPECT_DOUBLE_EQ(c.source.offset(), 5.0);
  c.at(99.0);
  c.push(1600, 4000);  // starts at 5.1 s: frame 255
  EXPECT_DOUBLE_EQ(c.source.offset(), 5.0);
  std::lock_guard guard(monitor->lock);
  // 5.0 s is frame 250.
  EXPECT_NEAR(monitor->statsLocked(250, 250).micRms, 2000.0f / 32768.0f, 1e-6);
  EXPECT_NEAR(monitor->statsLocked(255, 255).micRms, 4000.0f / 32768.0f, 1e-6);
}

TEST(MeetingSource, ABufferThatConvertsToNothingChangesNothing) {
  Clocked c;
  testing::TempDir dir;
  c.source.keepAudio(dir.path() + "/a.raw");
  c.at(1.0);
  OwnedBuffer empty(std::vector<int16_t>{});
  c.source.push(empty.buffer, c.start);
  OwnedBuffer bad(std::vector<int16_t>(100, 5), 0, 1);
  c.source.push(bad.buffer, c.start);
  // An unusable buffer must not start the time line, or the first real one would be placed by the
  // wrong arrival time.
  EXPECT_FALSE(c.source.started());
  EXPECT_EQ(c.source.offset(), 0.0);
  EXPECT_EQ(c.source.seconds(), 0.0);
  EXPECT_EQ(c.source.level(), 0.0f);
  c.source.closeAudio();
  // The file exists from keepAudio on, but nothing was written to it.
  EXPECT_EQ(readFile(dir.path() + "/a.raw").size(), 0u);
}

TEST(MeetingSource, RawFileIsPrivateAndLittleEndian) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/m.wav.mic.raw";
  // Under this mask a file made with ordinary permissions would be readable by others, so the
  // check for 0600 shows that the source asks for private access itself. The mask belongs to the
  // whole process and is put back straight after the file is made.
  const mode_t old = ::umask(022);
  Clocked c;
  c.source.keepAudio(path);
  ::umask(old);
  EXPECT_EQ(c.source.rawPath(), path);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  OwnedBuffer b(std::vector<int16_t>{1, -1, 258});
  c.source.push(b.buffer, c.start);
  c.source.closeAudio();
  // A second close must be harmless.
  c.source.closeAudio();
  // 258 is 0x0102 and is stored as 02 01, low byte first. The explicit length keeps the zero byte
  // in the expected string.
  EXPECT_EQ(readFile(path), std::string("\x01\x00\xff\xff\x02\x01", 6));
  OwnedBuffer after(std::vector<int16_t>{7});
  c.source.push(after.buffer, c.start);  // closed: nothing written
  EXPECT_EQ(readFile(path).size(), 6u);
}

// Raw files left by an interrupted meeting (or anything else at the path, a link included)
// are never opened: the source takes the next free name.
TEST(MeetingSource, AnExistingRawFileIsNeverOverwritten) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/m.wav.mic.raw";
  { std::ofstream(path) << "left by an interrupted meeting"; }
  { std::ofstream(dir.path() + "/m.wav.mic-2.raw") << "and another"; }
  // The link points at a file that does not exist, so opening it for writing could create that
  // file. The check on elsewhere below shows that it was not followed and that a dangling link
  // still counts as a taken name.
  ASSERT_EQ(::symlink((dir.path() + "/elsewhere").c_str(), (dir.path() + "/m.wav.mic-3.raw").c_str()), 0);
  Clocked c;
  c.source.keepAudio(path);
  EXPECT_EQ(c.source.rawPath(), dir.path() + "/m.wav.mic-4.raw");
  OwnedBuffer b(std::vector<int16_t>{5});
  c.source.push(b.buffer, c.start);
  c.source.closeAudio();
  EXPECT_EQ(readFile(path), "left by an interrupted meeting");
  EXPECT_EQ(readFile(dir.path() + "/m.wav.mic-2.raw"), "and another");
  EXPECT_EQ(::access((dir.path() + "/elsewhere").c_str(), F_OK), -1);
  EXPECT_EQ(readFile(dir.path() + "/m.wav.mic-4.raw"), std::string("\x05\x00", 2));
}

TEST(MeetingSource, UnopenableRawFileKeepsNothingSilently) {
  Clocked c;
  c.source.keepAudio("/nonexistent-dir/x.raw");
  // The path is reported even though the file could not be opened, and the time line still
  // advances: 160 samples are 0.01 s.
  EXPECT_EQ(c.source.rawPath(), "/nonexistent-dir/x.raw");
  c.push(160);
  c.source.closeAudio();
  EXPECT_DOUBLE_EQ(c.source.seconds(), 0.01);
}

TEST(MeetingSource, FinishWithoutTranscriberCompletesAtOnce) {
  Clocked c;
  bool done = false;
  // The callback has to run before finish returns, as the next line checks the flag. A cancel
  // after finish must be accepted too.
  c.source.finish([&] { done = true; });
  EXPECT_TRUE(done);
  c.source.cancel();
}

TEST(MeetingSource, MainThreadReadsWhileTheCaptureThreadPushes) {
  Clocked c;
  auto monitor = std::make_shared<AcousticMonitor>();
  c.source.monitor = monitor;
  testing::TempDir dir;
  c.source.keepAudio(dir.path() + "/t.raw");
  std::atomic<bool> done{false};
  std::thread capture([&] {
    OwnedBuffer b(std::vector<int16_t>(320, 1200));
    // 2000 buffers of 320 samples are 640000 samples, or 40 s. The clock stands still meanwhile,
    // which must not affect the count.
    for (int i = 0; i < 2000; ++i) c.source.push(b.buffer, c.start);
    done = true;
  });
  double sum = 0;
  while (!done) sum += c.source.level() + c.source.offset() + c.source.seconds();
  // The flag is set after the last push, so closing here, before the join, cannot cut off any
  // audio.
  c.source.closeAudio();
  capture.join();
  EXPECT_NEAR(c.source.seconds(), 40.0, 1e-9);
  EXPECT_GE(sum, 0);
}

}  // namespace
}  // namespace orlin
