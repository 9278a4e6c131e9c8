/*
 * Wraps the row-major single-precision BLAS calls the model needs. The products pass a beta of 0,
 * so outputs are overwritten and need no clearing, but they must not overlap the inputs.
 */
#include "whisper/matmul.h"

#include "whisper/kernels.h"

#include <cblas.h>

// Declared by hand because it is an OpenBLAS extension, not part of the standard CBLAS interface;
// linking therefore needs OpenBLAS.
extern "C" void openblas_set_num_threads(int);

namespace orlin::whisper {

void applyLinear(const Linear& layer, const float* x, int rows, float* y) {
  // A single row makes x W^T the same as W x, so a matrix-vector call gives the same result
  // without the matrix-matrix machinery.
  if (rows == 1) {
    cblas_sgemv(CblasRowMajor, CblasNoTrans, layer.out, layer.in, 1.0f, layer.weight, layer.in, x, 1, 0.0f, y, 1);
  } else {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, layer.out, layer.in, 1.0f, x, layer.in, layer.weight, layer.in, 0.0f, y,
                layer.out);
  }
  if (layer.bias) addBias(y, static_cast<size_t>(rows), static_cast<size_t>(layer.out), layer.bias);
}

void multiplyTransposed(const float* a, int lda, const float* b, int ldb, float* c, int ldc, int m, int n, int k, float alpha) {
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, n, k, alpha, a, lda, b, ldb, 0.0f, c, ldc);
}

void multiply(const float* a, int lda, const float* b, int ldb, float* c, int ldc, int m, int n, int k) {
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0f, a, lda, b, ldb, 0.0f, c, ldc);
}

void multiplyVector(const float* a, int lda, const float* x, float* y, int m, int k, float alpha) {
  cblas_sgemv(CblasRowMajor, CblasNoTrans, m, k, alpha, a, lda, x, 1, 0.0f, y, 1);
}

void multiplyVectorTransposed(const float* a, int lda, const float* x, float* y, int m, int k) {
  cblas_sgemv(CblasRowMajor, CblasTrans, m, k, 1.0f, a, lda, x, 1, 0.0f, y, 1);
}

// Counts below 1 are raised to 1.
void setMatrixThreads(int threads) { openblas_set_num_threads(threads < 1 ? 1 : threads); }

}  // namespace orlin::whisper
