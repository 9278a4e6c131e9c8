// The small kernels of the transformer, each a plain loop over rows; the matrix products go
// through BLAS (matmul.h).
#pragma once

#include <cstddef>

namespace orlin::whisper {

// Each of `rows` rows of width `width`: (x - mean) / sqrt(var + 1e-5) * gain + bias, from `in`
// into `out` (which may be `in`).
void layerNorm(const float* in, float* out, size_t rows, size_t width, const float* gain, const float* bias);
// x = 0.5 x (1 + erf(x / sqrt 2)), in place.
void gelu(float* x, size_t n);
// Adds `bias` (width) to each row.
void addBias(float* x, size_t rows, size_t width, const float* bias);
// x += y
void addInPlace(float* x, const float* y, size_t n);
// out[i] = e^(x[i] - shift); 0 where x is -infinity.
void exponentials(const float* x, float* out, size_t n, float shift);
// The sum of e^(x[i] - shift), and the largest x[i] (-infinity for none).
float sumOfExponentials(const float* x, size_t n, float shift);
float maximum(const float* x, size_t n);
// Each row of width `width` becomes its softmax (in place); entries of -infinity give 0.
void softmaxRows(float* x, size_t rows, size_t width, size_t stride);

}  // namespace orlin::whisper
