#include "whisper/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The loops below are written so that the compiler turns them into vector code; each is
// compiled for AVX2 with FMA as well, chosen at run time where the processor has them.
#if defined(__x86_64__) && defined(__clang__)
#define ORLIN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORLIN_VECTOR_CLONES
#endif
// Sums and maxima may be taken in any order (in vector lanes), as the reference's own kernels do.
#if defined(__clang__)
#define ORLIN_REORDER_SUMS _Pragma("clang fp reassociate(on)")
#else
#define ORLIN_REORDER_SUMS
#endif

namespace orlin::whisper {

namespace {

// e^x to float precision (Cephes' polynomial after reducing x by multiples of ln 2); 0 below
// the smallest normal result, so that -infinity gives 0; saturating above the largest float.
inline float exponential(float x) {
  const float clamped = std::min(std::max(x, -87.33654f), 88.37626f);
  const float n = std::floor(clamped * 1.44269504088896341f + 0.5f);
  float r = clamped - n * 0.693359375f;
  r = r - n * -2.12194440e-4f;
  float p = 1.9875691500e-4f;
  p = p * r + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  p = p * r * r + r + 1.0f;
  const int32_t bits = (static_cast<int32_t>(n) + 127) << 23;
  float scale;
  std::memcpy(&scale, &bits, sizeof scale);
  return x < -87.33654f ? 0.0f : p * scale;
}

// The largest of n values (-infinity for none), in lanes the compiler keeps in vector registers
// (a plain running maximum is not turned into vector code: it must keep NaN's order).
inline float largest(const float* x, size_t n) {
  constexpr size_t kLanes = 16;
  float lanes[kLanes];
  for (auto& l : lanes) l = -INFINITY;
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (size_t k = 0; k < kLanes; ++k) lanes[k] = lanes[k] > x[i + k] ? lanes[k] : x[i + k];
  float highest = -INFINITY;
  for (; i < n; ++i) highest = highest > x[i] ? highest : x[i];
  for (float l : lanes) highest = highest > l ? highest : l;
  return highest;
}

// erf(x) from erfc's rational approximation (fractional error below 1.2e-7).
inline float errorFunction(float x) {
  const float z = std::fabs(x);
  const float t = 1.0f / (1.0f + 0.5f * z);
  float p = 0.17087277f;
  p = p * t - 0.82215223f;
  p = p * t + 1.48851587f;
  p = p * t - 1.13520398f;
  p = p * t + 0.27886807f;
  p = p * t - 0.18628806f;
  p = p * t + 0.09678418f;
  p = p * t + 0.37409196f;
  p = p * t + 1.00002368f;
  p = p * t - 1.26551223f;
  const float erfc = t * exponential(-z * z + p);
  const float r = 1.0f - erfc;
  return x < 0 ? -r : r;
}

}  // namespace

ORLIN_VECTOR_CLONES
void layerNorm(const float* in, float* out, size_t rows, size_t width, const float* gain, const float* bias) {
  ORLIN_REORDER_SUMS
  for (size_t r = 0; r < rows; ++r) {
    const float* x = in + r * width;
    float* y = out + r * width;
    float sum = 0;
    for (size_t i = 0; i < width; ++i) sum += x[i];
    const float mean = sum / static_cast<float>(width);
    float squares = 0;
    for (size_t i = 0; i < width; ++i) squares += (x[i] - mean) * (x[i] - mean);
    const float scale = 1.0f / std::sqrt(squares / static_cast<float>(width) + 1e-5f);
    for (size_t i = 0; i < width; ++i) y[i] = (x[i] - mean) * scale * gain[i] + bias[i];
  }
}

ORLIN_VECTOR_CLONES
void gelu(float* x, size_t n) {
  constexpr float kInvSqrt2 = 0.70710678118654752f;
  for (size_t i = 0; i < n; ++i) x[i] = 0.5f * x[i] * (1.0f + errorFunction(x[i] * kInvSqrt2));
}

ORLIN_VECTOR_CLONES
void addBias(float* x, size_t rows, size_t width, const float* bias) {
  for (size_t r = 0; r < rows; ++r) {
    float* row = x + r * width;
    for (size_t i = 0; i < width; ++i) row[i] += bias[i];
  }
}

ORLIN_VECTOR_CLONES
void addInPlace(float* x, const float* y, size_t n) {
  for (size_t i = 0; i < n; ++i) x[i] += y[i];
}

ORLIN_VECTOR_CLONES
void exponentials(const float* x, float* out, size_t n, float shift) {
  for (size_t i = 0; i < n; ++i) out[i] = exponential(x[i] - shift);
}

ORLIN_VECTOR_CLONES
float sumOfExponentials(const float* x, size_t n, float shift) {
  ORLIN_REORDER_SUMS
  float sum = 0;
  for (size_t i = 0; i < n; ++i) sum += exponential(x[i] - shift);
  return sum;
}

ORLIN_VECTOR_CLONES
float maximum(const float* x, size_t n) { return largest(x, n); }

ORLIN_VECTOR_CLONES
void softmaxRows(float* x, size_t rows, size_t width, size_t stride) {
  ORLIN_REORDER_SUMS
  for (size_t r = 0; r < rows; ++r) {
    float* row = x + r * stride;
    const float highest = largest(row, width);
    if (highest == -INFINITY) {
      std::fill(row, row + width, 0.0f);
      continue;
    }
    float sum = 0;
    for (size_t i = 0; i < width; ++i) {
      row[i] = exponential(row[i] - highest);
      sum += row[i];
    }
    const float inv = 1.0f / sum;
    for (size_t i = 0; i < width; ++i) row[i] *= inv;
  }
}

}  // namespace orlin::whisper
