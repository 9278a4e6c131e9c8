/*
 * Lays samples end to end across the chunks, with size_ alone giving the next write position, so
 * samples already stored are not moved as more arrive.
 */
#include "audio/sample_store.h"

#include <algorithm>

namespace orlin {

void SampleStore::append(std::span<const int16_t> samples) {
  size_t done = 0;
  while (done < samples.size()) {
    const size_t offset = size_ % kChunk;
    // With 160000 samples stored, the offset is 0 and the chunk index 1 equals the chunk count, so
    // a second chunk is added.
    if (offset == 0 && size_ / kChunk == chunks_.size()) chunks_.push_back(std::make_unique<int16_t[]>(kChunk));
    const size_t n = std::min(kChunk - offset, samples.size() - done);
    std::copy_n(samples.data() + done, n, chunks_[size_ / kChunk].get() + offset);
    done += n;
    size_ += n;
  }
}

std::vector<std::span<const int16_t>> SampleStore::spans() const {
  std::vector<std::span<const int16_t>> out;
  size_t left = size_;
  for (const auto& chunk : chunks_) {
    if (left == 0) break;
    const size_t n = std::min(left, kChunk);
    out.emplace_back(chunk.get(), n);
    left -= n;
  }
  return out;
}

std::vector<int16_t> SampleStore::toVector() const {
  std::vector<int16_t> out;
  out.reserve(size_);
  for (auto s : spans()) out.insert(out.end(), s.begin(), s.end());
  return out;
}

}  // namespace orlin
