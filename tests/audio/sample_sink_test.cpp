// Levels, voiced audio, the peak, and the streaming conversion to 16 kHz mono.
#include "audio/sample_sink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace orlin {
namespace {

using platform::AudioBuffer;
using platform::SampleType;

// Feeds hand-made buffers to a SampleSink and checks its two jobs: level() measures a buffer and
// keeps the running count of voiced frames and the peak, while convert() turns buffers into 16 kHz
// mono and appends them to samples(). The buffers made here only point at the caller's vector, so
// that vector has to outlive their use. Both jobs keep state from call to call, which is why each
// test starts with a new sink.
AudioBuffer floatBuffer(const std::vector<float>& data, double rate, int channels) {
  return AudioBuffer{{rate, channels}, SampleType::Float32, data.data(), data.size() / static_cast<size_t>(channels)};
}

TEST(SampleSinkTest, LevelOfFloatBuffers) {
  SampleSink sink;
  std::vector<float> half(512, 0.5f);
  EXPECT_FLOAT_EQ(sink.level(floatBuffer(half, 48000, 1)), 0.5f);
  // 512 × 16000 / 48000 is 170.67; voiced frames are counted at 16 kHz and cut to a whole number
  // for each buffer.
  EXPECT_EQ(sink.voicedFrames(), 170);
  EXPECT_FLOAT_EQ(sink.peak(), 0.5f);

  std::vector<float> zeros(512, 0.0f);
  EXPECT_EQ(sink.level(floatBuffer(zeros, 48000, 1)), 0.0f);
  // Silence neither adds voiced frames nor lowers the peak.
  EXPECT_EQ(sink.voicedFrames(), 170);
  EXPECT_FLOAT_EQ(sink.peak(), 0.5f);
}

TEST(SampleSinkTest, ThresholdIsStrict) {
  SampleSink sink;
  std::vector<float> atThreshold(1, 0.012f);
  EXPECT_EQ(sink.level(floatBuffer(atThreshold, 16000, 1)), 0.012f);
  // One frame at 16 kHz would count as 1 if a level equal to the threshold were voiced.
  EXPECT_EQ(sink.voicedFrames(), 0);
}

TEST(SampleSinkTest, LevelUsesTheFirstChannelOnly) {
  SampleSink sink;
  std::vector<float> stereo;
  for (int i = 0; i < 256; ++i) {
    stereo.push_back(0.25f);
    stereo.push_back(1.0f);
  }
  // The second channel is at full scale, so mixing it in would raise the level above 0.25.
  EXPECT_FLOAT_EQ(sink.level(floatBuffer(stereo, 44100, 2)), 0.25f);
  EXPECT_EQ(sink.voicedFrames(), 256 * 16000 / 44100);
}

TEST(SampleSinkTest, LevelOfSixteenBitBuffers) {
  SampleSink sink;
  std::vector<int16_t> full(480, -32768);
  AudioBuffer b{{48000, 1}, SampleType::Int16, full.data(), full.size()};
  // The lowest 16-bit value has no positive counterpart in 16 bits, yet its level must be exactly
  // 1.
  EXPECT_FLOAT_EQ(sink.level(b), 1.0f);
  EXPECT_EQ(sink.voicedFrames(), 160);
  // A rate not above 1 counts as 1.
  AudioBuffer odd{{0.5, 1}, SampleType::Int16, full.data(), 2};
  sink.level(odd);
  EXPECT_EQ(sink.voicedFrames(), 160 + 2 * 16000);
}

TEST(SampleSinkTest, EmptyAndDatalessBuffers) {
  SampleSink sink;
  std::vector<float> none;
  AudioBuffer empty{{48000, 1}, SampleType::Float32, none.data(), 0};
  EXPECT_EQ(sink.level(empty), 0.0f);
  // Claims 512 frames without any data, so the pointer has to be checked as well as the count.
  AudioBuffer noData{{48000, 1}, SampleType::Float32, nullptr, 512};
  EXPECT_EQ(sink.level(noData), 0.0f);
  EXPECT_EQ(sink.voicedFrames(), 0);
  EXPECT_EQ(sink.peak(), 0.0f);
}

std::vector<float> sine(double freq, double rate, size_t frames, int channels, size_t offset = 0) {
  std::vector<float> out;
  for (size_t i = 0; i < frames; ++i) {
    // The offset continues the phase of the previous block; starting each block at zero would put
    // a jump at each border.
    const float v = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * freq * static_cast<double>(i + offset) / rate));
    for (int c = 0; c < channels; ++c) out.push_back(v);
  }
  return out;
}

TEST(SampleSinkTest, ConvertsStreamingAcrossBuffersAndFormats) {
  SampleSink sink;
  size_t produced = 0;
  // One second of 440 Hz at 44.1 kHz stereo, in 512-frame buffers.
  for (size_t off = 0; off < 44100; off += 512) {
    auto data = sine(440, 44100, 512, 2, off);
    auto out = sink.convert(floatBuffer(data, 44100, 2));
    ASSERT_TRUE(out.has_value());
    produced += out->size();
  }
  // Then a second at 48 kHz mono: the converter is rebuilt.
  for (size_t off = 0; off < 48000; off += 512) {
    auto data = sine(440, 48000, 512, 1, off);
    auto out = sink.convert(floatBuffer(data, 48000, 1));
    ASSERT_TRUE(out.has_value());
    produced += out->size();
  }
  // samples() has to keep the first format's output when the converter is rebuilt for the second.
  EXPECT_EQ(sink.samples().size(), produced);
  // About two seconds at 16 kHz, less the resampler's delay.
  EXPECT_GT(produced, 31000u);
  EXPECT_LE(produced, 32200u);
  // The middle of the first second is a 0.5 amplitude sine: RMS about 0.354 of full scale.
  double sum = 0;
  // Samples 4000 to 11999 lie well inside the first second's roughly 16000, away from the start
  // and the change of format. A sine of amplitude 0.5 has an RMS of 0.5 / √2, or 0.3536.
  for (size_t i = 4000; i < 12000; ++i) sum += std::pow(sink.samples()[i] / 32768.0, 2);
  EXPECT_NEAR(std::sqrt(sum / 8000), 0.3536, 0.01);
}

TEST(SampleSinkTest, ConvertsSixteenBitInput) {
  SampleSink sink;
  std::vector<int16_t> data(1600, 8000);
  size_t produced = 0;
  for (int i = 0; i < 10; ++i) {
    AudioBuffer b{{16000, 1}, SampleType::Int16, data.data(), data.size()};
    auto out = sink.convert(b);
    ASSERT_TRUE(out.has_value());
    produced += out->size();
  }
  // 10 × 1600 samples go in at the target rate; fewer may come out because the resampler holds
  // some back.
  EXPECT_GT(produced, 15000u);
  EXPECT_NEAR(sink.samples()[produced / 2], 8000, 40);
}

TEST(SampleSinkTest, RefusesFormatsWithoutAConverter) {
  SampleSink sink;
  std::vector<float> data(512, 0.1f);
  // A rate of 0 gives no value at all, as distinct from an empty block, and must leave samples()
  // untouched.
  EXPECT_FALSE(sink.convert(floatBuffer(data, 0, 1)).has_value());
  EXPECT_TRUE(sink.samples().empty());
}

}  // namespace
}  // namespace orlin
