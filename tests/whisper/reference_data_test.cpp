/*
 * Checks the reference data against itself, without running a model: audio length against feature
 * size, feature values against the recorded extremes, and token sequences against their steps and
 * windows. A failure here points at the data or its reader, so it is worth settling before
 * trusting tests that compare with these values.
 */
#include "tests/whisper/reference_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace orlin::testing {
namespace {

// The reader and the committed data agree with each other: sample counts, feature sizes, and
// decodings whose tokens are the start sequence followed by the steps' tokens.
TEST(WhisperReferenceData, ClipsAndFeaturesAreConsistent) {
  const auto& clips = whisperReferenceClips();
  ASSERT_GE(clips.size(), 14u);
  for (const auto& clip : clips) {
    SCOPED_TRACE(clip.name);
    const std::vector<float> samples = clip.samples();
    EXPECT_EQ(samples.size(), clip.sampleCount);
    const std::vector<float> features = clip.expectedFeatures();
    ASSERT_EQ(features.size(), static_cast<size_t>(clip.mels * clip.featureFrames));
    EXPECT_EQ(clip.totalFrames, 3000);
    // One frame per 160 samples plus ten of padding, capped at the full window: 80000 samples (5
    // s) give 500 + 10 = 510 frames, and 30 s or more gives 3000.
    EXPECT_EQ(clip.featureFrames, std::min<int>(3000, static_cast<int>(clip.sampleCount / 160 + 10)));
    const float max = *std::max_element(features.begin(), features.end());
    // Not an equality, because featureMax also covers frames that were not kept.
    EXPECT_LE(max, clip.featureMax);
    // A featureMax of 1.0 gives a floor of -1.0; once featureMax drops below 0.5, the -1.5 limit
    // takes over.
    const float floor = std::max(clip.featureMax - 2.0f, -1.5f);
    EXPECT_GE(*std::min_element(features.begin(), features.end()), floor - 1e-5f);
    // The last kept frame is padding well past short audio: the floor.
    if (clip.sampleCount < 29 * 16000) EXPECT_NEAR(features[clip.featureFrames - 1], floor, 1e-5f);
  }
  EXPECT_EQ(whisperReferenceClip("silence").text, "");
  EXPECT_GT(whisperReferenceClip("long_librivox").sampleCount, 30u * 16000);
}

TEST(WhisperReferenceData, DecodingsFollowTheirSteps) {
  for (const char* size : {"tiny", "base"}) {
    const WhisperReferenceModel& model = whisperReferenceModel(size);
    SCOPED_TRACE(model.model);
    const int eot = model.specialTokens.at("eot");
    // The long clip is stored under longForm instead of clips, hence the one extra.
    EXPECT_EQ(model.clips.size() + 1, whisperReferenceClips().size());
    for (const auto& [name, result] : model.clips) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(result.timestamps);
      EXPECT_EQ(result.noTimestamps.has_value(), name.rfind("librivox_", 0) == 0);
      EXPECT_EQ(result.languageProbs.size(), 5u);
      // The top-ranked language has to match only when it was detected; a given language may
      // differ from it.
      EXPECT_EQ(result.languageGiven || result.language == result.languageProbs.front().code, true);
      for (const auto* decoding : {&*result.timestamps, result.noTimestamps ? &*result.noTimestamps : nullptr}) {
        if (!decoding) continue;
        // Fatal on mismatch, since the comparisons below index tokens by start and step counts.
        ASSERT_EQ(decoding->tokens.size(), decoding->start.size() + decoding->steps.size());
        EXPECT_TRUE(std::equal(decoding->start.begin(), decoding->start.end(), decoding->tokens.begin()));
        for (size_t i = 0; i < decoding->steps.size(); ++i)
          EXPECT_EQ(decoding->steps[i].token, decoding->tokens[decoding->start.size() + i]);
        EXPECT_EQ(decoding->tokens.back(), eot);
      }
    }
    ASSERT_FALSE(model.longForm.segments.empty());
    for (const auto& segment : model.longForm.segments) {
      ASSERT_LT(segment.window, model.longForm.windows.size());
      const auto& window = model.longForm.windows[segment.window];
      // The segment's tokens must appear as one unbroken run within its window.
      EXPECT_NE(std::search(window.begin(), window.end(), segment.tokens.begin(), segment.tokens.end()), window.end());
    }
    EXPECT_EQ(model.longForm.temperatures.size(), 6u);
  }
}

}  // namespace
}  // namespace orlin::testing
