/*
 * Opens the raw tracks, turns each offset into a sample position and sums the tracks one second at
 * a time into a temporary WAV file, which is synced and then renamed to the target path. The input
 * descriptors stay open for the whole mix and are closed before raw files are deleted. The list of
 * kept paths in the result decides which raw files survive.
 */
#include "meetings/meeting_mix.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlin {

namespace {

constexpr int64_t kRate = 16000;
constexpr int64_t kChunk = 16000;
// With the 36 header bytes added, the largest size still fits the header's 32-bit fields.
constexpr uint64_t kMaxDataSize = 4294967231ULL;

// One open track: `count` 16-bit samples that begin at sample `start` of the mix. mixRawTracks
// owns the descriptor and closes it.
struct Input {
  int fd = -1;
  int64_t start = 0;
  int64_t count = 0;
};

// Lowest byte first, whatever the machine's byte order: 32000 (0x7D00) in four bytes is 00 7D 00
// 00.
void putLE(unsigned char* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

bool writeAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno, yet the caller builds its message from errno.
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Loops because pread may return less than asked; the result is the number of bytes actually read,
// and the file position is not moved.
size_t readAt(int fd, unsigned char* data, size_t size, off_t at) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data + done, size - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// An offset of 1.5 s gives sample 24000; fractions of a sample are dropped. Negative and
// non-finite offsets start at 0, so the mix never has a negative position.
int64_t startSample(double offset) {
  const double s = offset * static_cast<double>(kRate);
  if (!std::isfinite(s) || s <= 0) return 0;
  if (s > 9.0e15) return static_cast<int64_t>(9.0e15);
  return static_cast<int64_t>(s);
}

// Writes the mix into a fresh file next to `path` and renames it into place once every byte is
// on the disk. Returns the error's description when the file could not be written whole.
std::optional<std::string> mixInputs(const std::vector<Input>& inputs, const std::string& path) {
  int64_t total = 0;
  for (const auto& in : inputs) total = std::max(total, in.start + in.count);

  // Being in the same directory keeps the rename on one file system, where it replaces the target
  // in one step. mkstemp fills in the X characters, so `temp` then holds the real name.
  std::string temp = path + ".XXXXXX";
  const int out = ::mkstemp(temp.data());
  if (out < 0) return std::string("could not create ") + path + ": " + std::strerror(errno);
  ::fchmod(out, 0600);
  auto fail = [&](const char* what) {
    // The text is built before close and unlink, which may overwrite errno.
    const std::string reason = std::string(what) + " " + path + ": " + std::strerror(errno);
    ::close(out);
    ::unlink(temp.c_str());
    return reason;
  };

  const uint64_t dataSize = std::min<uint64_t>(static_cast<uint64_t>(total) * 2, kMaxDataSize);
  unsigned char header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  // The RIFF size counts everything after its own field, 44 - 8 = 36 header bytes plus the
  // samples: one second of audio gives 32036.
  putLE(header + 4, dataSize + 36, 4);
  putLE(header + 16, 16, 4);
  putLE(header + 20, 1, 2);
  putLE(header + 22, 1, 2);
  putLE(header + 24, 16000, 4);
  putLE(header + 28, 32000, 4);
  putLE(header + 32, 2, 2);
  putLE(header + 34, 16, 2);
  header[36] = 'd';
  header[37] = 'a';
  header[38] = 't';
  header[39] = 'a';
  putLE(header + 40, dataSize, 4);
  if (!writeAll(out, header, sizeof header)) return fail("could not write");

  // Sums are kept in 32 bits so that loud tracks together do not wrap before they are clamped.
  std::vector<int32_t> acc(kChunk);
  std::vector<unsigned char> bytes(kChunk * 2);
  std::vector<unsigned char> outBytes(kChunk * 2);
  for (int64_t c = 0; c < total; c += kChunk) {
    const int64_t n = std::min(kChunk, total - c);
    std::fill(acc.begin(), acc.begin() + n, 0);
    for (const auto& in : inputs) {
      // The part of the track inside this chunk, in mix samples. For the chunk at 16000 and a
      // track starting at 24000 with 16000 samples, it is 24000 to 32000: read from the beginning
      // of the file and added from acc[8000] on.
      const int64_t from = std::max(c, in.start);
      const int64_t to = std::min(in.start + in.count, c + n);
      if (from >= to) continue;
      const size_t got = readAt(in.fd, bytes.data(), static_cast<size_t>(to - from) * 2,
                                static_cast<off_t>((from - in.start) * 2));
      const size_t samples = got / 2;
      int32_t* dst = acc.data() + (from - c);
      for (size_t i = 0; i < samples; ++i) {
        dst[i] += static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
      }
    }
    for (int64_t i = 0; i < n; ++i) {
      // Two samples of 30000 and 10000 sum to 40000 and are written as 32767.
      const int32_t v = std::clamp<int32_t>(acc[i], -32768, 32767);
      const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
      outBytes[2 * i] = static_cast<unsigned char>(u & 0xff);
      outBytes[2 * i + 1] = static_cast<unsigned char>(u >> 8);
    }
    if (!writeAll(out, outBytes.data(), static_cast<size_t>(n) * 2)) return fail("could not write");
  }
  // The sync comes before the rename, so the final name is not given to data that has yet to reach
  // the disk.
  if (::fsync(out) != 0) return fail("could not write");
  // This does not use `fail`, which would close the descriptor a second time.
  if (::close(out) != 0) {
    const std::string reason = std::string("could not write ") + path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return reason;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string reason = std::string("could not create ") + path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return reason;
  }
  return std::nullopt;
}

}  // namespace

MixResult mixRawTracks(const std::vector<RawTrack>& tracks, const std::string& path) {
  MixResult result;
  std::vector<Input> inputs;
  std::vector<std::string> withAudio;
  for (const auto& track : tracks) {
    const int fd = ::open(track.rawPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A track skipped here never enters the kept list, so the last loop deletes its file even when
    // the mix fails.
    if (::fstat(fd, &st) != 0 || st.st_size < 1) {
      ::close(fd);
      continue;
    }
    inputs.push_back({fd, startSample(track.offset), static_cast<int64_t>(st.st_size / 2)});
    withAudio.push_back(track.rawPath);
  }
  if (!inputs.empty()) {
    if (auto failure = mixInputs(inputs, path)) {
      result.failure = std::move(failure);
      result.keptRawPaths = withAudio;
    } else {
      result.path = path;
    }
  }
  for (const auto& in : inputs) ::close(in.fd);
  // The recorded audio stays where it is until the mix holds it.
  for (const auto& track : tracks) {
    // The kept list is empty unless the mix failed, so after a successful mix this removes the raw
    // file of every track.
    if (std::find(result.keptRawPaths.begin(), result.keptRawPaths.end(), track.rawPath) == result.keptRawPaths.end())
      ::unlink(track.rawPath.c_str());
  }
  return result;
}

}  // namespace orlin
