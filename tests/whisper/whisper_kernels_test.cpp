// The engine's kernels against plain loops in double precision, over the ranges the model
// feeds them (and the edges: -infinity in a softmax row, values past exp's range).
#include "whisper/kernels.h"
#include "whisper/logit_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace orlin::whisper;

// A fixed seed for each call gives a run the same inputs again, so a failure can be repeated.
std::vector<float> randomValues(size_t n, float spread, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> value(0.0f, spread);
  std::vector<float> out(n);
  for (auto& v : out) v = value(random);
  return out;
}

TEST(WhisperKernels, GeluAndExponentialFollowTheExactFunctions) {
  std::vector<float> x;
  // The sweep takes about 6,500 points from -12 to 12, on both sides of zero.
  for (float v = -12.0f; v <= 12.0f; v += 0.0037f) x.push_back(v);
  std::vector<float> g = x;
  // gelu() works in place, so it gets a copy and x stays intact for the comparison.
  gelu(g.data(), g.size());
  std::vector<float> e(x.size());
  exponentials(x.data(), e.data(), x.size(), 0.0f);
  for (size_t i = 0; i < x.size(); ++i) {
    // This is the exact form with erf, not the tanh approximation.
    const double exactGelu = 0.5 * x[i] * (1.0 + std::erf(x[i] / std::sqrt(2.0)));
    // The tolerance is absolute for results up to 1 and relative above. For exp below it is
    // relative throughout, about 1.2e-12 at -12.
    ASSERT_NEAR(g[i], exactGelu, 2e-7 * std::max(1.0, std::fabs(exactGelu))) << "gelu at " << x[i];
    const double exactExp = std::exp(double(x[i]));
    ASSERT_NEAR(e[i], exactExp, 2e-7 * exactExp) << "exp at " << x[i];
  }
  // exp(-200) is far below the smallest float, so it must be exactly 0. exp(-88), about 6e-39, is
  // subnormal, so either a tiny value or 0 passes. exp(100) exceeds the largest float but must
  // still come out finite.
  const float edges[] = {-INFINITY, -200.0f, -88.0f, 100.0f};
  std::vector<float> out(4);
  exponentials(edges, out.data(), 4, 0.0f);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_GE(out[2], 0.0f);
  EXPECT_TRUE(std::isfinite(out[3]));  // saturates
}

TEST(WhisperKernels, LayerNormAndSoftmaxMatchPlainLoops) {
  // 389 = 48 * 8 + 5, so loops that take 8 or 16 values at a time are left with a tail of 5.
  const size_t rows = 7, width = 389;  // not a multiple of any vector width
  auto x = randomValues(rows * width, 3.0f, 1);
  // With a mean near 50 the subtraction loses digits, which shows up a mean that is not accurate
  // enough.
  for (size_t i = 0; i < width; ++i) x[i] += 50.0f;  // a row far from zero
  const auto gain = randomValues(width, 1.0f, 2), bias = randomValues(width, 1.0f, 3);
  std::vector<float> y(x.size());
  layerNorm(x.data(), y.data(), rows, width, gain.data(), bias.data());
  for (size_t r = 0; r < rows; ++r) {
    double mean = 0, var = 0;
    for (size_t i = 0; i < width; ++i) mean += x[r * width + i];
    mean /= width;
    for (size_t i = 0; i < width; ++i) var += (x[r * width + i] - mean) * (x[r * width + i] - mean);
    var /= width;
    for (size_t i = 0; i < width; ++i) {
      // The variance is divided by the width, not width - 1, and 1e-5 is added inside the root, so
      // a constant row does not divide by zero.
      const double expected = (x[r * width + i] - mean) / std::sqrt(var + 1e-5) * gain[i] + bias[i];
      ASSERT_NEAR(y[r * width + i], expected, 1e-4 * std::max(1.0, std::fabs(expected))) << r << "," << i;
    }
  }

  auto s = randomValues(rows * width, 8.0f, 4);
  for (size_t i = 0; i < width; i += 3) s[width + i] = -INFINITY;  // a masked row
  for (size_t i = 0; i < width; ++i) s[2 * width + i] = -INFINITY;  // a row masked whole
  // softmaxRows() overwrites its input, so the expected values need this copy.
  const auto original = s;
  softmaxRows(s.data(), rows, width, width);
  for (size_t r = 0; r < rows; ++r) {
    double highest = -INFINITY, sum = 0;
    for (size_t i = 0; i < width; ++i) highest = std::max(highest, double(original[r * width + i]));
    // Subtracting the highest value keeps exp within range. In a row masked whole that would be
    // -infinity minus -infinity, a NaN, so its terms count as 0.
    for (size_t i = 0; i < width; ++i) sum += highest == -INFINITY ? 0.0 : std::exp(original[r * width + i] - highest);
    for (size_t i = 0; i < width; ++i) {
      // A row masked whole is expected to give zeros, not NaN.
      const double expected = sum == 0 ? 0.0 : std::exp(original[r * width + i] - highest) / sum;
      ASSERT_NEAR(s[r * width + i], expected, 1e-6 + 1e-5 * expected) << r << "," << i;
    }
  }

  std::vector<float> logits = randomValues(51865, 4.0f, 5), logProbabilities;
  logits[7] = -INFINITY;
  logSoftmax(logits, logProbabilities);
  double sum = 0;
  for (float v : logProbabilities) sum += std::exp(double(v));
  // The sum gathers the float rounding of 51865 terms, hence the wider tolerance.
  EXPECT_NEAR(sum, 1.0, 1e-4);
  EXPECT_EQ(logProbabilities[7], -INFINITY);
}

// The timestamp rules on sequences of text (t) and timestamps (T = timestampBegin + n).
TEST(WhisperKernels, TimestampRulesBanWhatTheSequenceForbids) {
  // Ids 12 to 39 are the timestamps, indices 0 to 27, so kSize - kBegin - 1 = 27 is the last of
  // them.
  constexpr int kEnd = 10, kNoTimestamps = 11, kBegin = 12, kSize = 40;
  const TimestampRules rules{kBegin, kEnd, kNoTimestamps, 5};
  struct Case {
    const char* name;
    std::vector<int> sampled;
    int firstAllowedTimestamp;  // lowest timestamp index allowed, or -1 for none
    int lastAllowedTimestamp;
    bool textAllowed;
  };
  // After text the next timestamp must be later than the opening one: 2 gives a lowest index of 3.
  // After a closing timestamp the same index may come again, so 6 stays allowed.
  const std::vector<Case> cases = {
      {"the start: a timestamp up to the initial limit", {}, 0, 5, false},
      {"after an opening timestamp: text", {kBegin + 2}, -1, -1, true},
      {"after text: text or a timestamp past the last", {kBegin + 2, 3}, 3, kSize - kBegin - 1, true},
      {"after a closing timestamp: another or the end", {kBegin + 2, 3, kBegin + 6}, 6, kSize - kBegin - 1, false},
      {"after a pair: text", {kBegin + 2, 3, kBegin + 6, kBegin + 6}, -1, -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> logits(kSize, 0.0f);
    // The rule that forces timestamps must stay out of these cases: 28 timestamps at logit 0 weigh
    // 28 together, while one text token at 5 weighs e^5, about 148.
    for (int i = 0; i < kBegin; ++i) logits[i] = 5.0f;  // text likelier than any single timestamp
    applyTimestampRules(logits, c.sampled, rules);
    EXPECT_EQ(logits[kNoTimestamps], -INFINITY);
    for (int i = kBegin; i < kSize; ++i) {
      const int index = i - kBegin;
      const bool allowed = c.firstAllowedTimestamp >= 0 && index >= c.firstAllowedTimestamp && index <= c.lastAllowedTimestamp;
      EXPECT_EQ(logits[i] != -INFINITY, allowed) << "timestamp " << index;
    }
    // Token 3 stands for all text here.
    EXPECT_EQ(logits[3] != -INFINITY, c.textAllowed);
  }
  // Timestamps that together outweigh the best text token are forced.
  std::vector<float> logits(kSize, 0.0f);
  // After an opening timestamp of index 0 and some text, indices 1 to 27 remain. Together they
  // weigh 27 against e^2, about 7.4, for the best text token, so text is banned although no single
  // timestamp beats it.
  logits[3] = 2.0f;
  applyTimestampRules(logits, std::vector<int>{kBegin, 3}, rules);
  EXPECT_EQ(logits[3], -INFINITY);
}

}  // namespace
