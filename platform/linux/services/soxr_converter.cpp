// The streaming mono converter on libsoxr: the channels are averaged into one float channel,
// then resampled to the target rate with 16-bit output.
#include "platform/audio_converter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace orlin::platform {

namespace {

// Keeps one resampler for the whole stream: its state carries over from one convert() to the next,
// so buffers must come in stream order, and a call may append fewer samples than the rate ratio
// suggests.
class SoxrMonoConverter final : public MonoConverter {
 public:
  SoxrMonoConverter(const AudioFormat& from, SampleType type, double toRate, soxr_t soxr)
      : from_(from), type_(type), ratio_(toRate / from.sampleRate), soxr_(soxr) {}
  ~SoxrMonoConverter() override { soxr_delete(soxr_); }

  const AudioFormat& inputFormat() const override { return from_; }
  SampleType inputType() const override { return type_; }

  bool convert(const AudioBuffer& buffer, std::vector<int16_t>& out) override {
    if (!(buffer.format == from_) || buffer.type != type_) return false;
    const size_t frames = buffer.frames;
    // Checked before the data pointer, so an empty buffer succeeds even without data.
    if (frames == 0) return true;
    if (!buffer.data) return false;
    downmix(buffer);
    // Room for the expected output plus a margin for samples the resampler held back earlier: 480
    // frames from 48 kHz to 16 kHz give 160 + 64 = 224.
    const size_t capacity = static_cast<size_t>(std::ceil(static_cast<double>(frames) * ratio_)) + 64;
    const size_t start = out.size();
    size_t written = 0;
    size_t consumed = 0;
    out.resize(start + capacity);
    while (consumed < frames) {
      size_t idone = 0, odone = 0;
      const soxr_error_t err = soxr_process(soxr_, mono_.data() + consumed, frames - consumed, &idone,
                                            out.data() + start + written, out.size() - start - written, &odone);
      if (err) {
        // Samples that were in out before the call stay; only this call's are dropped.
        out.resize(start);
        return false;
      }
      consumed += idone;
      written += odone;
      // No input taken and no output made: stop, or the loop would never end.
      if (idone == 0 && odone == 0) break;
      if (start + written == out.size()) out.resize(out.size() + capacity);
    }
    out.resize(start + written);
    return true;
  }

 private:
  void downmix(const AudioBuffer& buffer) {
    const size_t frames = buffer.frames;
    const int channels = from_.channels;
    mono_.resize(frames);
    const float scale = 1.0f / static_cast<float>(channels);
    if (type_ == SampleType::Float32) {
      const float* p = buffer.floats();
      if (channels == 1) {
        std::copy_n(p, frames, mono_.data());
      } else {
        for (size_t i = 0; i < frames; ++i) {
          float sum = 0;
          for (int c = 0; c < channels; ++c) sum += p[i * channels + c];
          mono_[i] = sum * scale;
        }
      }
    } else {
      const int16_t* p = buffer.int16s();
      for (size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += static_cast<float>(p[i * channels + c]);
        // Dividing by 32768 brings 16-bit samples to the float path's range of -1 to 1: a stereo
        // frame of 16384 and 0 becomes 16384 * 0.5 / 32768 = 0.25.
        mono_[i] = sum * scale / 32768.0f;
      }
    }
  }

  AudioFormat from_;
  SampleType type_;
  double ratio_;
  soxr_t soxr_;
  std::vector<float> mono_;
};

}  // namespace

std::unique_ptr<MonoConverter> makeMonoConverter(const AudioFormat& from, SampleType type, double toRate) {
  // The negated comparisons also turn away NaN rates, which a "<= 0" test would let through.
  if (!(from.sampleRate > 0) || from.channels <= 0 || from.channels > 64 || !(toRate > 0)) return nullptr;
  soxr_error_t err = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
  // One channel, because convert() downmixes first; the io spec must match mono_ (float) and out
  // (16-bit).
  soxr_t soxr = soxr_create(from.sampleRate, toRate, 1, &err, &io, &quality, nullptr);
  if (err || !soxr) return nullptr;
  return std::make_unique<SoxrMonoConverter>(from, type, toRate, soxr);
}

}  // namespace orlin::platform
