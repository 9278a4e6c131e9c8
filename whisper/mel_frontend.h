// The log-mel front end, as the model's feature extractor computes it: a periodic 400-sample
// Hann window every 160 samples over the reflect-padded signal, the power spectrum, Slaney mel
// filters, log10 with a floor of 1e-10, a dynamic range of 8 (in log10 units) below the
// loudest value, then (x + 4) / 4.
#pragma once

#include <span>
#include <vector>

namespace orlin::whisper {

// The mel filters, melBins rows of 201 FFT bins (librosa's Slaney filters for 16 kHz, n_fft 400).
std::vector<float> slaneyMelFilters(int melBins);

class MelFrontEnd {
 public:
  explicit MelFrontEnd(int melBins);
  ~MelFrontEnd();
  MelFrontEnd(const MelFrontEnd&) = delete;
  MelFrontEnd& operator=(const MelFrontEnd&) = delete;

  // Features of `samples` followed by `paddingSamples` of silence: melBins rows of `frames()`
  // columns, frames = (samples + padding) / 160 (the frame past the end is dropped). The range
  // is set by the loudest value of all of them.
  std::vector<float> compute(std::span<const float> samples, size_t paddingSamples);
  int melBins() const { return melBins_; }

 private:
  int melBins_;
  std::vector<float> filters_;
  std::vector<float> window_;
  float* in_ = nullptr;
  void* out_ = nullptr;
  void* plan_ = nullptr;
};

}  // namespace orlin::whisper
