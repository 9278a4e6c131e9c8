// Matrix products through BLAS, in the shapes the model uses.
#pragma once

#include "whisper/weights.h"

namespace orlin::whisper {

// y[rows, out] = x[rows, in] W^T + b.
void applyLinear(const Linear& layer, const float* x, int rows, float* y);
// c[m, n] = alpha a[m, k] b[n, k]^T, with leading dimensions (row strides) given.
void multiplyTransposed(const float* a, int lda, const float* b, int ldb, float* c, int ldc, int m, int n, int k, float alpha = 1.0f);
// c[m, n] = a[m, k] b[k, n].
void multiply(const float* a, int lda, const float* b, int ldb, float* c, int ldc, int m, int n, int k);
// y[m] = alpha a[m, k] x[k], and y[k] = a[m, k]^T x[m].
void multiplyVector(const float* a, int lda, const float* x, float* y, int m, int k, float alpha = 1.0f);
void multiplyVectorTransposed(const float* a, int lda, const float* x, float* y, int m, int k);
// How many threads the products may use (process-wide, as BLAS keeps it).
void setMatrixThreads(int threads);

}  // namespace orlin::whisper
