// A growing list of 16-bit samples kept in fixed-size chunks, so that a long recording holds
// its samples and little more (no doubling of one large array).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orlin {

class SampleStore {
 public:
  static constexpr size_t kChunk = 16000 * 10;  // ten seconds at 16 kHz

  void append(std::span<const int16_t> samples);
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  int16_t operator[](size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  // The samples in order, chunk by chunk.
  std::vector<std::span<const int16_t>> spans() const;
  std::vector<int16_t> toVector() const;

 private:
  std::vector<std::unique_ptr<int16_t[]>> chunks_;
  size_t size_ = 0;
};

}  // namespace orlin
