/*
 * Maps a checkpoint read-only and turns its header into a table of named views that point straight
 * into the mapping, so no tensor data is copied. The constructor handles the file and the mapping,
 * then passes the bytes to parse, which decodes the header length and leaves the JSON to
 * parseHeader. A single bad entry rejects the whole file. The views stay valid only as long as the
 * mapped object, or the caller's buffer when parse is called directly.
 */
#include "whisper/safetensors.h"

#include "whisper/whisper.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlin::whisper {

namespace {

constexpr uint64_t kMaxHeaderBytes = 100'000'000;  // as the format's own reader limits it

size_t dtypeSize(DType t) { return t == DType::F32 ? 4 : 2; }

DType parseDType(const std::string& name, const std::string& tensor) {
  if (name == "F32") return DType::F32;
  if (name == "F16") return DType::F16;
  if (name == "BF16") return DType::BF16;
  throw Error("tensor " + tensor + " has the data type " + name + ", which is not F32, F16 or BF16");
}

}  // namespace

// An empty shape gives 1, a scalar, and a zero dimension gives 0.
int64_t TensorView::elements() const {
  int64_t n = 1;
  for (auto d : shape) n *= d;
  return n;
}

namespace {

// Offsets in the header count from the start of the data section, which is where `data` points,
// and not from the start of the file.
std::map<std::string, TensorView> parseHeader(std::string_view header, const std::byte* data, size_t dataBytes) {
  const auto first = header.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || header[first] != '{') throw Error("the header is not a JSON object");
  // With exceptions turned off, a syntax error comes back as a discarded value, which the next
  // line turns into an Error.
  nlohmann::json json = nlohmann::json::parse(header, nullptr, false);
  if (json.is_discarded() || !json.is_object()) throw Error("the header is not valid JSON");

  std::map<std::string, TensorView> out;
  std::vector<std::pair<size_t, size_t>> ranges;
  for (const auto& [name, entry] : json.items()) {
    if (name == "__metadata__") {
      if (!entry.is_object()) throw Error("the header's __metadata__ is not an object");
      for (const auto& [k, v] : entry.items())
        if (!v.is_string()) throw Error("the header's __metadata__ value " + k + " is not a string");
      continue;
    }
    if (!entry.is_object() || !entry.contains("dtype") || !entry.contains("shape") || !entry.contains("data_offsets"))
      throw Error("tensor " + name + " lacks its dtype, shape or data_offsets");
    const auto& dtype = entry["dtype"];
    const auto& shape = entry["shape"];
    const auto& offsets = entry["data_offsets"];
    if (!dtype.is_string() || !shape.is_array() || !offsets.is_array() || offsets.size() != 2)
      throw Error("tensor " + name + " has a malformed entry");
    TensorView view;
    view.dtype = parseDType(dtype.get<std::string>(), name);
    uint64_t elements = 1;
    for (const auto& d : shape) {
      // The unsigned test refuses negative and fractional dimensions; the cap of 2^40 keeps the
      // later cast to int64_t in range.
      if (!d.is_number_unsigned() || d.get<uint64_t>() > (uint64_t{1} << 40)) throw Error("tensor " + name + " has an invalid shape");
      const uint64_t dim = d.get<uint64_t>();
      // Tests before multiplying, so the product cannot wrap. The factor 8 leaves room for the
      // multiplication by the element size, at most 4, further down.
      if (dim != 0 && elements > std::numeric_limits<uint64_t>::max() / 8 / dim) throw Error("tensor " + name + " is too large");
      elements *= dim;
      view.shape.push_back(static_cast<int64_t>(dim));
    }
    if (!offsets[0].is_number_unsigned() || !offsets[1].is_number_unsigned()) throw Error("tensor " + name + " has invalid data offsets");
    const uint64_t begin = offsets[0].get<uint64_t>(), end = offsets[1].get<uint64_t>();
    if (begin > end || end > dataBytes) throw Error("tensor " + name + " points past the end of the file");
    // The range must match exactly: shape [2, 3] in F16 needs 6 * 2 = 12 bytes.
    if (end - begin != elements * dtypeSize(view.dtype))
      throw Error("tensor " + name + " holds " + std::to_string(end - begin) + " bytes, which its shape and type do not fill");
    view.data = data + begin;
    view.bytes = end - begin;
    ranges.emplace_back(begin, end);
    out.emplace(name, std::move(view));
  }
  // Once sorted by start, comparing neighbours is enough to find an overlap. Ranges that merely
  // touch, such as 0-8 and 8-12, pass.
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].first < ranges[i - 1].second) throw Error("two tensors share bytes of the file");
  return out;
}

}  // namespace

std::map<std::string, TensorView> SafetensorsFile::parse(std::span<const std::byte> file) {
  if (file.size() < 8) throw Error("it is too short to be a checkpoint (" + std::to_string(file.size()) + " bytes)");
  uint64_t headerBytes = 0;
  // Reads the little-endian length from its highest byte down, whatever the host's byte order:
  // bytes 16, 1 and six zeros give 1 * 256 + 16 = 272.
  for (int i = 7; i >= 0; --i) headerBytes = (headerBytes << 8) | static_cast<uint8_t>(file[static_cast<size_t>(i)]);
  // The size check above keeps file.size() - 8 from wrapping below zero.
  if (headerBytes > kMaxHeaderBytes || headerBytes > file.size() - 8)
    throw Error("its header length (" + std::to_string(headerBytes) + " bytes) runs past the end of the file");
  const size_t dataBytes = file.size() - 8 - headerBytes;
  return parseHeader(std::string_view(reinterpret_cast<const char*>(file.data() + 8), headerBytes), file.data() + 8 + headerBytes, dataBytes);
}

SafetensorsFile::SafetensorsFile(const std::filesystem::path& path) : path_(path) {
  const std::string where = path.string();
  const int fd = ::open(where.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error("cannot open " + where + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Error(where + " is not a regular file");
  }
  mapBytes_ = static_cast<size_t>(st.st_size);
  if (mapBytes_ < 8) {
    ::close(fd);
    throw Error(where + " is too short to be a checkpoint (" + std::to_string(mapBytes_) + " bytes)");
  }
  // The mapping outlives the descriptor, which can therefore be closed at once, whether or not the
  // call succeeded.
  map_ = ::mmap(nullptr, mapBytes_, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map_ == MAP_FAILED) {
    map_ = nullptr;
    throw Error("cannot map " + where + ": " + std::strerror(errno));
  }
  // A constructor that throws does not get its destructor run, so the handler has to unmap before
  // it passes the error on with the path added.
  try {
    const std::span<const std::byte> file(static_cast<const std::byte*>(map_), mapBytes_);
    tensors_ = parse(file);
    for (const auto& [name, view] : tensors_) dataBytes_ += view.bytes;
  } catch (const Error& e) {
    ::munmap(map_, mapBytes_);
    map_ = nullptr;
    throw Error(where + ": " + e.what());
  }
}

SafetensorsFile::~SafetensorsFile() {
  if (map_) ::munmap(map_, mapBytes_);
}

// The reference points into this object's table and must not outlive it.
const TensorView& SafetensorsFile::at(const std::string& name) const {
  auto it = tensors_.find(name);
  if (it == tensors_.end()) throw Error(path_.string() + " has no tensor " + name);
  return it->second;
}

}  // namespace orlin::whisper
