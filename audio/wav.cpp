/*
 * Both write overloads turn their input into a list of spans and share one routine, which checks
 * the size, fills a temporary file beside the target, flushes it and renames it into place. A
 * failure after the temporary file exists removes it and returns the error, leaving what stood at
 * the path untouched.
 */
#include "audio/wav.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace orlin::Wav {

namespace {

// The 32-bit RIFF size holds 36 + 2 * samples: this count gives 4294967294, and one sample more
// would wrap to 0.
constexpr uint64_t kMaxSamples = 2147483629ULL;

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

PlatformError fileError(const std::string& path, int err) {
  return PlatformError{"file", err, "could not write " + path + ": " + std::strerror(err)};
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<PlatformError> writeSpans(const std::vector<std::span<const int16_t>>& spans, uint32_t sampleRate,
                                        const std::string& path) {
  uint64_t count = 0;
  for (auto s : spans) count += s.size();
  // From 0x80000000 on, twice the rate no longer fits the header's 32-bit byte rate.
  if (count > kMaxSamples || sampleRate >= 0x80000000u) return PlatformError{"file", EFBIG, "too much audio for a WAV file"};

  // The temporary file shares the target's directory, because rename replaces a file atomically
  // only within one file system.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return fileError(path, errno);
  // Recorded speech is private: owner-only, whatever the umask.
  fchmod(fd, 0600);
  // The error code comes in as an argument, read before close and unlink can change errno.
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fileError(path, err);
  };

  std::vector<uint8_t> bytes = header(static_cast<uint32_t>(count), sampleRate);
  bytes.reserve(44 + 2 * 16384);
  if (!writeAll(fd, bytes.data(), bytes.size())) return fail(errno);
  for (auto s : spans) {
    for (size_t i = 0; i < s.size(); i += 16384) {
      const size_t n = std::min<size_t>(16384, s.size() - i);
      bytes.clear();
      for (size_t k = 0; k < n; ++k) put16(bytes, static_cast<uint16_t>(s[i + k]));
      if (!writeAll(fd, bytes.data(), bytes.size())) return fail(errno);
    }
  }
  // The data is flushed before the rename, so that after a crash the final name does not stand for
  // contents that were never stored.
  if (::fsync(fd) != 0) return fail(errno);
  // This branch does not go through fail(), which would close the descriptor a second time, when
  // another thread may already have been given its number.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fileError(path, err);
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fileError(path, err);
  }
  return std::nullopt;
}

}  // namespace

std::vector<uint8_t> header(uint32_t sampleCount, uint32_t sampleRate) {
  std::vector<uint8_t> h;
  h.reserve(44);
  putTag(h, "RIFF");
  put32(h, 36 + 2 * sampleCount);
  putTag(h, "WAVE");
  putTag(h, "fmt ");
  put32(h, 16);
  put16(h, 1);
  put16(h, 1);
  put32(h, sampleRate);
  put32(h, 2 * sampleRate);
  put16(h, 2);
  put16(h, 16);
  putTag(h, "data");
  put32(h, 2 * sampleCount);
  return h;
}

std::optional<PlatformError> write(std::span<const int16_t> samples, uint32_t sampleRate, const std::string& path) {
  return writeSpans({samples}, sampleRate, path);
}

std::optional<PlatformError> write(const SampleStore& samples, uint32_t sampleRate, const std::string& path) {
  return writeSpans(samples.spans(), sampleRate, path);
}

}  // namespace orlin::Wav
