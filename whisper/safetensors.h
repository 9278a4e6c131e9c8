// A safetensors checkpoint, memory-mapped: a little-endian u64 header length, a JSON header
// naming each tensor's dtype, shape and byte range, then the data. Everything in the header is
// checked against the file before any tensor is handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace orlin::whisper {

enum class DType { F32, F16, BF16 };

struct TensorView {
  DType dtype = DType::F32;
  std::vector<int64_t> shape;
  const std::byte* data = nullptr;
  size_t bytes = 0;
  int64_t elements() const;
};

class SafetensorsFile {
 public:
  // Maps the file and checks its header. Throws Error naming the file and the fault.
  explicit SafetensorsFile(const std::filesystem::path& path);
  // Checks a whole file held in memory as the constructor checks a mapped one, and names its
  // tensors (pointing into `file`). Throws Error.
  static std::map<std::string, TensorView> parse(std::span<const std::byte> file);
  ~SafetensorsFile();
  SafetensorsFile(const SafetensorsFile&) = delete;
  SafetensorsFile& operator=(const SafetensorsFile&) = delete;

  const std::map<std::string, TensorView>& tensors() const { return tensors_; }
  // The tensor of that name; throws Error when it is missing.
  const TensorView& at(const std::string& name) const;
  size_t dataBytes() const { return dataBytes_; }

 private:
  std::filesystem::path path_;
  void* map_ = nullptr;
  size_t mapBytes_ = 0;
  size_t dataBytes_ = 0;
  std::map<std::string, TensorView> tensors_;
};

}  // namespace orlin::whisper
