#include "whisper/kernels.h"

#include <algorithm>
#include <cmath>

namespace orlin::whisper {

void layerNorm(const float* in, float* out, size_t rows, size_t width, const float* gain, const float* bias) {
  for (size_t r = 0; r < rows; ++r) {
    const float* x = in + r * width;
    float* y = out + r * width;
    double sum = 0;
    for (size_t i = 0; i < width; ++i) sum += x[i];
    const float mean = static_cast<float>(sum / double(width));
    double squares = 0;
    for (size_t i = 0; i < width; ++i) {
      const float d = x[i] - mean;
      squares += double(d) * d;
    }
    const float scale = 1.0f / std::sqrt(static_cast<float>(squares / double(width)) + 1e-5f);
    for (size_t i = 0; i < width; ++i) y[i] = (x[i] - mean) * scale * gain[i] + bias[i];
  }
}

void gelu(float* x, size_t n) {
  constexpr float kInvSqrt2 = 0.70710678118654752f;
  for (size_t i = 0; i < n; ++i) x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * kInvSqrt2));
}

void addBias(float* x, size_t rows, size_t width, const float* bias) {
  for (size_t r = 0; r < rows; ++r) {
    float* row = x + r * width;
    for (size_t i = 0; i < width; ++i) row[i] += bias[i];
  }
}

void addInPlace(float* x, const float* y, size_t n) {
  for (size_t i = 0; i < n; ++i) x[i] += y[i];
}

void softmaxRows(float* x, size_t rows, size_t width, size_t stride) {
  for (size_t r = 0; r < rows; ++r) {
    float* row = x + r * stride;
    float highest = -INFINITY;
    for (size_t i = 0; i < width; ++i) highest = std::max(highest, row[i]);
    if (highest == -INFINITY) {
      std::fill(row, row + width, 0.0f);
      continue;
    }
    float sum = 0;
    for (size_t i = 0; i < width; ++i) {
      row[i] = std::exp(row[i] - highest);
      sum += row[i];
    }
    const float inv = 1.0f / sum;
    for (size_t i = 0; i < width; ++i) row[i] *= inv;
  }
}

}  // namespace orlin::whisper
