/*
 * Computes log-mel features from 16 kHz samples. The constructor prepares the filter matrix, the
 * window and an FFTW plan with its buffers; compute then fills a power spectrum frame by frame,
 * applies the filters in one matrix product and compresses the result to a logarithmic range.
 * Since compute works in the member buffers in_ and out_, one instance must not run it on two
 * threads at once, while separate instances can.
 */
#include "whisper/mel_frontend.h"

#include <cblas.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace orlin::whisper {

namespace {

constexpr int kFft = 400;
constexpr int kHop = 160;
constexpr int kBins = kFft / 2 + 1;
constexpr double kSampleRate = 16000;

// FFTW's planner is not thread-safe; executing a plan is.
std::mutex& plannerLock() {
  static std::mutex m;
  return m;
}

double hzToMel(double hz) {
  // The scale is linear up to 1000 Hz, which is mel 15, and logarithmic above it, 27 mels per
  // factor of 6.4, so 6400 Hz is mel 42. melToHz inverts this and must keep the same constants.
  constexpr double fSp = 200.0 / 3, minLogHz = 1000.0, minLogMel = minLogHz / fSp;
  const double logStep = std::log(6.4) / 27.0;
  return hz >= minLogHz ? minLogMel + std::log(hz / minLogHz) / logStep : hz / fSp;
}

double melToHz(double mel) {
  constexpr double fSp = 200.0 / 3, minLogHz = 1000.0, minLogMel = minLogHz / fSp;
  const double logStep = std::log(6.4) / 27.0;
  return mel >= minLogMel ? minLogHz * std::exp(logStep * (mel - minLogMel)) : fSp * mel;
}

}  // namespace

std::vector<float> slaneyMelFilters(int melBins) {
  // Neighbouring triangles share edges: filter m rises from edge m to its peak at m + 1 and falls
  // to zero at m + 2, hence two more edges than filters.
  std::vector<double> melHz(static_cast<size_t>(melBins) + 2);
  const double low = hzToMel(0.0), high = hzToMel(kSampleRate / 2);
  for (size_t i = 0; i < melHz.size(); ++i) melHz[i] = melToHz(low + (high - low) * double(i) / double(melHz.size() - 1));
  std::vector<float> filters(static_cast<size_t>(melBins) * kBins);
  for (int m = 0; m < melBins; ++m) {
    const double lowerWidth = melHz[m + 1] - melHz[m], upperWidth = melHz[m + 2] - melHz[m + 1];
    // Scaling by 2 / width gives the triangles unit area, so wide high-frequency filters do not
    // outweigh narrow ones.
    const double norm = 2.0 / (melHz[m + 2] - melHz[m]);
    for (int b = 0; b < kBins; ++b) {
      const double hz = kSampleRate / 2 * b / (kBins - 1);
      const double lower = (hz - melHz[m]) / lowerWidth, upper = (melHz[m + 2] - hz) / upperWidth;
      filters[size_t(m) * kBins + b] = static_cast<float>(std::max(0.0, std::min(lower, upper)) * norm);
    }
  }
  return filters;
}

MelFrontEnd::MelFrontEnd(int melBins) : melBins_(melBins), filters_(slaneyMelFilters(melBins)), window_(kFft) {
  // Dividing by kFft rather than kFft - 1 makes the window periodic: it is 0 at i = 0 and peaks at
  // 1 at i = 200.
  for (int i = 0; i < kFft; ++i) window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / kFft));
  std::lock_guard lock(plannerLock());
  in_ = fftwf_alloc_real(kFft);
  auto* out = fftwf_alloc_complex(kBins);
  out_ = out;
  plan_ = fftwf_plan_dft_r2c_1d(kFft, in_, out, FFTW_ESTIMATE);
}

MelFrontEnd::~MelFrontEnd() {
  // Destroying a plan touches the planner's shared state too, so it takes the same lock as
  // creating one.
  std::lock_guard lock(plannerLock());
  fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
  fftwf_free(in_);
  fftwf_free(out_);
}

std::vector<float> MelFrontEnd::compute(std::span<const float> samples, size_t paddingSamples) {
  const size_t total = samples.size() + paddingSamples;
  const size_t frames = total / kHop;  // 1 + total / hop frames, the last one dropped
  if (frames == 0) return {};
  // Frames that touch no sample are silence: their power is zero.
  const size_t audible = std::min(frames, (samples.size() + kFft / 2) / kHop + 1);
  const auto n = static_cast<long long>(samples.size());
  auto at = [&](long long i) -> float {
    // Reflect padding of kFft / 2 on both sides of the padded signal.
    const auto padded = static_cast<long long>(total);
    if (i < 0) i = -i;
    // Mirrors without repeating the edge sample: with 1000 samples in total, index 1000 reads 998,
    // just as -1 reads 1.
    if (i >= padded) i = 2 * (padded - 1) - i;
    return i >= 0 && i < n ? samples[static_cast<size_t>(i)] : 0.0f;
  };
  std::vector<float> power(audible * kBins);  // frames x bins
  auto* spectrum = static_cast<fftwf_complex*>(out_);
  for (size_t f = 0; f < audible; ++f) {
    const long long start = static_cast<long long>(f) * kHop - kFft / 2;
    for (int i = 0; i < kFft; ++i) in_[i] = at(start + i) * window_[i];
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan_), in_, spectrum);
    float* row = power.data() + f * kBins;
    for (int b = 0; b < kBins; ++b) row[b] = spectrum[b][0] * spectrum[b][0] + spectrum[b][1] * spectrum[b][1];
  }
  // mel[m][f] = sum_b filters[m][b] * power[f][b]
  std::vector<float> mel(static_cast<size_t>(melBins_) * frames, 0.0f);
  // The output stride is `frames`, so the product fills the first `audible` columns of each row
  // and the silent ones keep their zeros.
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, melBins_, static_cast<int>(audible), kBins, 1.0f, filters_.data(), kBins,
              power.data(), kBins, 0.0f, mel.data(), static_cast<int>(frames));
  float highest = audible < frames ? -10.0f : -1e30f;
  for (int m = 0; m < melBins_; ++m) {
    float* row = mel.data() + size_t(m) * frames;
    for (size_t f = 0; f < frames; ++f) {
      row[f] = std::log10(std::max(row[f], 1e-10f));
      highest = std::max(highest, row[f]);
    }
  }
  // The floor needs the maximum over all bins and frames, hence a second pass. A maximum of 1
  // gives a floor of -7, and the output runs from -0.75 to 1.25.
  const float floor = highest - 8.0f;
  for (float& v : mel) v = (std::max(v, floor) + 4.0f) / 4.0f;
  return mel;
}

}  // namespace orlin::whisper
