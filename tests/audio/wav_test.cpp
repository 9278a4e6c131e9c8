// The WAV layout and the atomic write.
#include "audio/wav.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace orlin {
namespace {

// Writes WAV files through Wav::write, from a plain span or a chunked SampleStore, and checks the
// bytes on disk with readAll and u32. Other tests cover a failed write, which must leave nothing
// behind, and the permissions of a file that replaces an older one. Wav::write returns an error or
// nothing, so an empty result means success.
std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  // WAV numbers are little-endian. The top byte is widened to unsigned before its shift because a
  // value of 0x80 or more would run into the sign bit of an int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(WavTest, ZeroSamplesMakeA44ByteFile) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/empty.wav";
  ASSERT_FALSE(Wav::write(std::span<const int16_t>(), 16000, path).has_value());
  auto bytes = readAll(path);
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 − 8 is 36.
  EXPECT_EQ(u32(bytes, 4), 36u);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(bytes, 16), 16u);
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(u32(bytes, 40), 0u);
}

TEST(WavTest, TwoSamplesHaveTheExactBytes) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/two.wav";
  const int16_t samples[] = {1, -1};
  ASSERT_FALSE(Wav::write(samples, 16000, path).has_value());
  auto bytes = readAll(path);
  const std::vector<uint8_t> expected = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                         16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0x3E, 0, 0, 0, 0x7D, 0, 0,
                                         2, 0, 16, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 0, 0xFF, 0xFF};
  EXPECT_EQ(bytes, expected);
  // Bytes per second: 16000 samples of one channel at 2 bytes each.
  EXPECT_EQ(u32(bytes, 28), 32000u);
}

TEST(WavTest, ChunkedSamplesWriteInOrderAndReplaceTheFile) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/long.wav";
  { std::ofstream(path) << "old"; }
  SampleStore store;
  // Seven samples more than one chunk, so the writer has to carry on across a chunk border.
  std::vector<int16_t> block(SampleStore::kChunk + 7);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(i % 1000);
  store.append(block);
  ASSERT_FALSE(Wav::write(store, 16000, path).has_value());
  auto bytes = readAll(path);
  // An exact size also shows that nothing of the old content remains.
  ASSERT_EQ(bytes.size(), 44 + 2 * block.size());
  const size_t last = block.size() - 1;
  // The values stay between 0 and 999, so the two bytes can be joined without restoring a sign.
  EXPECT_EQ(bytes[44 + 2 * last] | (bytes[45 + 2 * last] << 8), block[last]);
}

TEST(WavTest, FailedWriteLeavesNoFile) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/missing/dir/x.wav";
  const int16_t samples[] = {1, 2, 3};
  auto error = Wav::write(samples, 16000, path);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->domain, "file");
  EXPECT_FALSE(std::filesystem::exists(path));
  // Nothing else is left in the folder either.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Recorded speech is private: owner-only whatever the umask, also when it replaces a file.
TEST(WavTest, FilesAreOwnerOnlyUnderAnyUmask) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/private.wav";
  { std::ofstream(path) << "older"; }
  // Gives the old file wider permissions, so keeping them on replacement would fail the check.
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  // Under this umask an ordinarily created file would be 0644. The umask holds for the whole
  // process, so it is put back before the assertion, which may leave the test.
  const mode_t old = ::umask(022);
  const int16_t samples[] = {1, 2, 3};
  const auto error = Wav::write(samples, 16000, path);
  ::umask(old);
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600));
}

}  // namespace
}  // namespace orlin
