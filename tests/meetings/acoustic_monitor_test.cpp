/*
 * Feeds AcousticMonitor synthetic microphone and system audio and checks its window statistics,
 * learnt coupling gain and live echo verdict. Audio goes in as 16-bit samples through record,
 * timed in seconds, or as ready RMS values through recordFrames, numbered in 20 ms frames. Results
 * come out of analyze, which takes milliseconds, or statsLocked, which takes inclusive frame
 * numbers. The tests hold the monitor's lock around statsLocked but not around the recording
 * calls, analyze or couplingGain, so each guard is taken late or in its own block.
 */
#include "meetings/acoustic_monitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace orlin {
namespace {

// One 20 ms frame of a constant sample value, so its RMS is |value| / 32768.
std::vector<int16_t> frameOf(int16_t value) { return std::vector<int16_t>(320, value); }

// Places one frame by its number: frame 50 is recorded at 1.0 s. Frames may be given out of order,
// and some tests rely on that.
void recordFrame(AcousticMonitor& m, const std::string& kind, int64_t frame, int16_t value) {
  const auto samples = frameOf(value);
  m.record(kind, static_cast<double>(frame) * 0.02, samples);
}

// A varying system envelope (sample values), reproducible.
std::vector<int16_t> envelope(size_t frames, unsigned seed = 7) {
  // The fixed seed gives the same envelope on each run with the same standard library. The lowest
  // value, 500, is an RMS of about 0.015, so no system frame is near silence.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(500, 12000);
  std::vector<int16_t> out;
  for (size_t i = 0; i < frames; ++i) out.push_back(static_cast<int16_t>(dist(rng)));
  return out;
}

TEST(AcousticMonitor, WithoutSystemAudioEveryWindowIsUnpairedAndActive) {
  AcousticMonitor m;
  for (int f = 0; f < 100; ++f) recordFrame(m, "mic", f, 3000);
  std::lock_guard guard(m.lock);
  for (auto [f0, f1] : std::vector<std::pair<int64_t, int64_t>>{{0, 99}, {10, 20}, {50, 50}}) {
    const auto s = m.statsLocked(f0, f1);
    EXPECT_EQ(s.pairs, 0);
    EXPECT_EQ(s.sysRms, 0.0f);
    EXPECT_EQ(s.echoCorr, 0.0f);
    EXPECT_EQ(s.bestLag, 0);
    // With no system audio to explain it, a microphone level of 3000 / 32768, about 0.092, counts
    // as active in each frame.
    EXPECT_EQ(s.micActiveRatio, 1.0f);
    EXPECT_NEAR(s.micRms, 3000.0f / 32768.0f, 1e-6);
  }
}

TEST(AcousticMonitor, AnalyzeWithoutSystemAudioReportsZeroLag) {
  AcousticMonitor m;
  for (int f = 0; f < 100; ++f) recordFrame(m, "mic", f, 3000);
  const Json a = m.analyze(0, 2000);
  EXPECT_EQ(a["bestLagMs"], 0);
  EXPECT_EQ(a["sysRms"].get<double>(), 0.0);
  EXPECT_EQ(a["echoCorr"].get<double>(), 0.0);
  EXPECT_EQ(a["micActiveRatio"].get<double>(), 1.0);
  // The level is rounded to four decimals as a float and then widened: 0.09155 becomes 0.0916f.
  // The comparison is exact, so the expected value has to take the same route.
  EXPECT_EQ(a["micRms"].get<double>(), static_cast<double>(std::round(3000.0f / 32768.0f * 1e4f) / 1e4f));
  EXPECT_EQ(a["couplingGain"].get<double>(), static_cast<double>(0.12f));
  // The five keys above and couplingGain are the whole object, so adding a key to the result means
  // changing this count.
  EXPECT_EQ(a.size(), 6u);
}

TEST(AcousticMonitor, ScaledDelayedEnvelopeIsEchoAtItsLag) {
  AcousticMonitor m;
  const auto sys = envelope(200);
  for (int f = 0; f < 200; ++f) recordFrame(m, "system", f, sys[f]);
  // Microphone frame f repeats system frame f - 3 at a fifth of its level, so the expected lag is
  // 3 frames of 20 ms, or 60 ms.
  for (int f = 3; f < 200; ++f) recordFrame(m, "mic", f, static_cast<int16_t>(std::lround(sys[f - 3] * 0.2)));
  const Json a = m.analyze(400, 3600);
  EXPECT_GE(a["echoCorr"].get<double>(), 0.99);
  EXPECT_EQ(a["bestLagMs"], 60);
  {
    std::lock_guard guard(m.lock);
    const auto s = m.statsLocked(20, 180);
    EXPECT_EQ(s.bestLag, 3);
    // Frames 20 to 180 inclusive are 161, and each finds its system partner three frames earlier,
    // at 17 to 177.
    EXPECT_EQ(s.pairs, 161);
    EXPECT_NEAR(s.micRms / s.sysRms, 0.2f, 0.002f);
  }
  // Echo alone: the microphone is never louder than the coupling explains... until the
  // coupling is learnt, the default 0.12 leaves a 0.2 echo partly "active"; still, the live
  // check sees echo once the gain has adapted to it.
  EXPECT_GT(m.couplingGain(), 0.12f);
}

// The cases fill the stats by position: microphone RMS, system RMS, correlation, two zeros, then
// the number of pairs. Reordering the fields of WindowStats would silently change what they test.
struct LearnCase {
  const char* name;
  AcousticMonitor::WindowStats stats;
  float expected;
};

TEST(AcousticMonitor, LearningStep) {
  const float g = 0.12f;
  // A step keeps 0.88 of the old gain and adds 0.12 of the microphone to system ratio: 0.01 / 0.05
  // = 0.2 gives 0.1056 + 0.024 = 0.1296. The last five cases each miss one condition and must
  // return the gain unchanged. A ratio of 1.55 still learns, held to 1.5, while 1.62 counts as a
  // much louder microphone and teaches nothing.
  const std::vector<LearnCase> cases = {
      {"example", {0.01f, 0.05f, 0.9f, 0, 0, 41}, 0.1296f},
      {"ratio below 0.02 counts as 0.02", {0.002f, 0.5f, 0.9f, 0, 0, 41}, 0.88f * g + 0.12f * 0.02f},
      {"ratio above 1.5 counts as 1.5", {0.031f, 0.02f, 0.9f, 0, 0, 41}, 0.88f * g + 0.12f * 1.5f},
      {"too few pairs", {0.01f, 0.05f, 0.9f, 0, 0, 19}, g},
      {"system too quiet", {0.01f, 0.0119f, 0.9f, 0, 0, 41}, g},
      {"microphone too quiet", {0.0019f, 0.05f, 0.9f, 0, 0, 41}, g},
      {"weak correlation", {0.01f, 0.05f, 0.67f, 0, 0, 41}, g},
      {"microphone much louder", {0.081f, 0.05f, 0.9f, 0, 0, 41}, g},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(AcousticMonitor::learnedGain(g, c.stats), c.expected) << c.name;
  }
}

TEST(AcousticMonitor, LearnsOnlyWhenTheLastFrameIsAMultipleOfTenFromForty) {
  AcousticMonitor m;
  const auto sys = envelope(60, 11);
  for (int f = 0; f < 60; ++f) recordFrame(m, "system", f, sys[f]);
  auto mic = [&](int f) { recordFrame(m, "mic", f, static_cast<int16_t>(std::lround(sys[f] * 0.2))); };
  for (int f = 0; f < 40; ++f) mic(f);  // frame 30 is a multiple of ten but below 40
  EXPECT_EQ(m.couplingGain(), 0.12f);
  mic(41);
  mic(42);
  EXPECT_EQ(m.couplingGain(), 0.12f);
  // Frame 40 arrives after 41 and 42 and still triggers learning, because the number of the
  // recorded frame decides and not the newest one seen. A ratio of 0.2 moves the gain from 0.12 to
  // about 0.1296, with some slack for samples rounded to integers.
  mic(40);
  EXPECT_NEAR(m.couplingGain(), 0.1296f, 2e-4f);
  // A buffer of several frames learns by its last frame number: frames 43..49 end on 49.
  const float before = m.couplingGain();
  std::vector<int16_t> samples;
  for (int f = 43; f <= 49; ++f) {
    auto fr = frameOf(static_cast<int16_t>(std::lround(sys[f] * 0.2)));
    samples.insert(samples.end(), fr.begin(), fr.end());
  }
  m.record("mic", 43 * 0.02, samples);
  EXPECT_EQ(m.couplingGain(), before);
  // An eighth frame makes the same buffer end on 50. Recording it again rewrites frames 43 to 49
  // with equal values, so only the new last frame can cause the step.
  samples.insert(samples.end(), 320, static_cast<int16_t>(std::lround(sys[50] * 0.2)));
  m.record("mic", 43 * 0.02, samples);  // now ends on frame 50
  EXPECT_GT(m.couplingGain(), before);
}

TEST(AcousticMonitor, WindowsOlderThanTheRingReportZeros) {
  AcousticMonitor m;
  const auto sys = envelope(100);
  for (int f = 0; f < 100; ++f) {
    recordFrame(m, "system", f, sys[f]);
    recordFrame(m, "mic", f, sys[f]);
  }
  // These frames come exactly 4096 after frames 0 to 99. The old window must then report nothing,
  // rather than the newer level of 5000.
  for (int f = 4096; f < 4196; ++f) {
    recordFrame(m, "system", f, 5000);
    recordFrame(m, "mic", f, 5000);
  }
  std::lock_guard guard(m.lock);
  const auto s = m.statsLocked(0, 99);
  EXPECT_EQ(s.micRms, 0.0f);
  EXPECT_EQ(s.sysRms, 0.0f);
  EXPECT_EQ(s.echoCorr, 0.0f);
  EXPECT_EQ(s.pairs, 0);
  // A window without recorded frames has zero levels but still reports a fully active microphone.
  EXPECT_EQ(s.micActiveRatio, 1.0f);
}

TEST(AcousticMonitor, AnalyzeSpansAtLeastSixFrames) {
  AcousticMonitor m;
  const std::vector<float> five = {0.25f};
  const std::vector<float> six = {0.5f};
  m.recordFrames("mic", 5, five);
  m.recordFrames("mic", 6, six);
  // The shortest window starting at 0 covers frames 0 to 5, so it sees the 0.25 at frame 5 and not
  // the 0.5 at frame 6. Frames never recorded do not pull the mean down. A negative start gives
  // the same window.
  EXPECT_EQ(m.analyze(0, 0)["micRms"].get<double>(), 0.25);
  EXPECT_EQ(m.analyze(-100, 0)["micRms"].get<double>(), 0.25);
  EXPECT_EQ(m.analyze(20, 0)["micRms"].get<double>(), 0.375);  // frames 1 to 6
}

TEST(AcousticMonitor, ActiveThresholdIsStrictAndQuietFramesAreNotCounted) {
  AcousticMonitor m;
  const std::vector<float> sys(6, 0.1f);
  m.recordFrames("system", 0, sys);
  // This is 0.0258, above the 0.012 floor. A frame exactly at it is not active, the next float up
  // is, and 0.0079 is too quiet to count at all, which leaves one of two, 0.5. The test works at a
  // single float step, so the product must round as the monitor's does.
  const float threshold = std::max(0.012f, 0.12f * 0.1f * 2.15f);
  const std::vector<float> mic = {threshold, std::nextafter(threshold, 1.0f), 0.0079f};
  m.recordFrames("mic", 0, mic);
  std::lock_guard guard(m.lock);
  const auto s = m.statsLocked(0, 5);
  EXPECT_EQ(s.bestLag, 0);
  EXPECT_FLOAT_EQ(s.sysRms, 0.1f);
  EXPECT_EQ(s.micActiveRatio, 0.5f);
}

TEST(AcousticMonitor, AnalyzeRoundsInSinglePrecision) {
  AcousticMonitor m;
  const std::vector<float> mic(6, 0.012345f);
  m.recordFrames("mic", 0, mic);
  const Json a = m.analyze(0, 100);
  // 0.012345 rounds to 0.0123f, whose widened value differs from the double 0.0123.
  EXPECT_EQ(a["micRms"].get<double>(), static_cast<double>(0.0123f));
  EXPECT_TRUE(a["bestLagMs"].is_number_integer());
}

TEST(AcousticMonitor, LiveEchoCheck) {
  AcousticMonitor m;
  const auto sys = envelope(200, 3);
  for (int f = 0; f < 200; ++f) recordFrame(m, "system", f, sys[f]);
  // Echo at 0.1 of the system level (below the expected echo at the default coupling).
  for (int f = 2; f < 200; ++f) recordFrame(m, "mic", f, static_cast<int16_t>(std::lround(sys[f - 2] * 0.1)));
  // 0.28 s is 14 frames of 20 ms, too short for a verdict, though the same audio over 3 s is
  // judged to be echo.
  EXPECT_FALSE(m.isLiveMicEchoLikely(0.28));  // a = 14
  EXPECT_FALSE(m.isLiveMicEchoLikely(0.0));
  EXPECT_TRUE(m.isLiveMicEchoLikely(3.0));
  // The user's own speech, unrelated to the call audio and loud: not echo.
  AcousticMonitor own;
  // Another seed gives speech in the same loudness range as the call audio but with no relation to
  // it.
  const auto other = envelope(200, 99);
  for (int f = 0; f < 200; ++f) {
    recordFrame(own, "system", f, sys[f]);
    recordFrame(own, "mic", f, other[f]);
  }
  EXPECT_FALSE(own.isLiveMicEchoLikely(3.0));
}

TEST(AcousticMonitor, RecordsFromTwoThreadsWhileAnalysing) {
  AcousticMonitor m;
  const auto sys = envelope(500);
  std::thread mic([&] {
    for (int f = 0; f < 500; ++f) recordFrame(m, "mic", f, static_cast<int16_t>(sys[f] / 5));
  });
  std::thread system([&] {
    for (int f = 0; f < 500; ++f) recordFrame(m, "system", f, sys[f]);
  });
  // The answers are dropped because they depend on how far the two writers have got. Only the
  // state after both joins is checked.
  for (int i = 0; i < 200; ++i) {
    (void)m.analyze(0, 10000);
    (void)m.isLiveMicEchoLikely(5.0);
  }
  mic.join();
  system.join();
  // The window of 10 s holds all 500 frames. The bound is loose, as dividing by 5 cuts off
  // fractions.
  EXPECT_GE(m.analyze(0, 10000)["echoCorr"].get<double>(), 0.9);
}

}  // namespace
}  // namespace orlin
