/*
 * Writes headerless 16-bit mono tracks into a temporary directory, runs mixRawTracks on them and
 * inspects the WAV and the raw files left behind. Each input pairs a path with an offset in
 * seconds, which becomes a position at 16 kHz. Together the cases fix who keeps the audio: raw
 * files are deleted once the WAV holds them or when they are empty, and those with audio stay when
 * the mix fails.
 */
#include "meetings/meeting_mix.h"

#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlin {
namespace {

// Writes the samples in the machine's own byte order, two bytes each and without a header.
void writeRaw(const std::string& path, const std::vector<int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads four little-endian bytes from the highest down: 24 FA 00 00 in hex gives 64036. The cast
// to unsigned char keeps bytes from 0x80 up from being sign-extended over the others.
uint32_t u32(const std::string& d, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(d[at + i]);
  return v;
}
uint16_t u16(const std::string& d, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8));
}
// Skips the 44 header bytes. The data must be at least that long, because the unsigned subtraction
// would wrap on anything shorter.
std::vector<int16_t> samplesOf(const std::string& wav) {
  std::vector<int16_t> s((wav.size() - 44) / 2);
  std::memcpy(s.data(), wav.data() + 44, s.size() * 2);
  return s;
}
bool exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

TEST(MeetingMix, PlacesSourcesByTheirOffsets) {
  testing::TempDir dir;
  const std::string wav = dir.path() + "/m.wav";
  // One second of microphone at offset 0.5 covers samples 8000 to 23999 of the two-second system
  // track. The checks on both sides of each edge catch an error of one sample.
  writeRaw(wav + ".mic.raw", std::vector<int16_t>(16000, 100));
  writeRaw(wav + ".system.raw", std::vector<int16_t>(32000, 7));
  auto out = mixRawTracks({{wav + ".mic.raw", 0.5}, {wav + ".system.raw", 0.0}}, wav);
  ASSERT_EQ(out.path, wav);
  const std::string d = readFile(wav);
  ASSERT_EQ(d.size(), 44u + 64000u);
  EXPECT_EQ(d.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 + 64000 - 8 = 64036.
  EXPECT_EQ(u32(d, 4), 64036u);
  EXPECT_EQ(d.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(d, 16), 16u);
  EXPECT_EQ(u16(d, 20), 1);
  EXPECT_EQ(u16(d, 22), 1);
  EXPECT_EQ(u32(d, 24), 16000u);
  // Bytes per second: 16000 samples of 2 bytes in one channel.
  EXPECT_EQ(u32(d, 28), 32000u);
  EXPECT_EQ(u16(d, 32), 2);
  EXPECT_EQ(u16(d, 34), 16);
  EXPECT_EQ(d.substr(36, 4), "data");
  EXPECT_EQ(u32(d, 40), 64000u);
  const auto s = samplesOf(d);
  EXPECT_EQ(s[7999], 7);
  EXPECT_EQ(s[8000], 107);
  EXPECT_EQ(s[23999], 107);
  EXPECT_EQ(s[24000], 7);
  EXPECT_EQ(s[31999], 7);
  struct stat st {};
  ASSERT_EQ(::stat(wav.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(exists(wav + ".mic.raw"));
  EXPECT_FALSE(exists(wav + ".system.raw"));
}

TEST(MeetingMix, SumsSaturate) {
  testing::TempDir dir;
  const std::string wav = dir.path() + "/s.wav";
  writeRaw(dir.path() + "/a.raw", {30000, -30000, 100, 32767});
  writeRaw(dir.path() + "/b.raw", {30000, -30000, -50, 1});
  ASSERT_TRUE(mixRawTracks({{dir.path() + "/a.raw", 0}, {dir.path() + "/b.raw", 0}}, wav).path);
  // The raw sums are 60000, -60000, 50 and 32768. All but the third leave the 16-bit range and
  // must stop at its ends instead of wrapping.
  EXPECT_EQ(samplesOf(readFile(wav)), (std::vector<int16_t>{32767, -32768, 50, 32767}));
}

TEST(MeetingMix, GapsAndLongTracksSpanChunks) {
  testing::TempDir dir;
  const std::string wav = dir.path() + "/g.wav";
  std::vector<int16_t> ramp(40000);
  // The changing values reveal a sample lost or doubled where two chunks meet, which a constant
  // track would hide.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i % 1000);
  writeRaw(dir.path() + "/a.raw", ramp);
  writeRaw(dir.path() + "/b.raw", {5, 5});
  ASSERT_TRUE(mixRawTracks({{dir.path() + "/a.raw", 0.25}, {dir.path() + "/b.raw", 0}}, wav).path);
  const auto s = samplesOf(readFile(wav));
  // An offset of 0.25 s is 4000 samples, plus 40000 of ramp. The other track covers only the first
  // two, so 2 to 3999 belong to nobody.
  ASSERT_EQ(s.size(), 44000u);
  EXPECT_EQ(s[0], 5);
  EXPECT_EQ(s[2], 0);  // nobody covers it: silence
  EXPECT_EQ(s[3999], 0);
  for (size_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(s[4000 + i], ramp[i]) << i;
}

TEST(MeetingMix, EmptyOrMissingRawFilesGiveNoWavAndAreDeleted) {
  testing::TempDir dir;
  const std::string wav = dir.path() + "/e.wav";
  writeRaw(wav + ".mic.raw", {});
  writeRaw(wav + ".system.raw", {});
  // The third path never existed and is treated like an empty track.
  EXPECT_FALSE(mixRawTracks({{wav + ".mic.raw", 0}, {wav + ".system.raw", 0}, {dir.path() + "/none.raw", 0}}, wav).path);
  EXPECT_FALSE(exists(wav));
  EXPECT_FALSE(exists(wav + ".mic.raw"));
  EXPECT_FALSE(exists(wav + ".system.raw"));
}

// The raw files hold the only copy of the audio until a mix is written whole.
TEST(MeetingMix, UnwritableOutputKeepsTheRawFilesWithAudio) {
  testing::TempDir dir;
  writeRaw(dir.path() + "/a.raw", {1, 2, 3});
  writeRaw(dir.path() + "/empty.raw", {});
  const MixResult result =
      mixRawTracks({{dir.path() + "/a.raw", 0}, {dir.path() + "/empty.raw", 0}}, dir.path() + "/missing/out.wav");
  EXPECT_FALSE(result.path);
  ASSERT_TRUE(result.failure);
  EXPECT_NE(result.failure->find(dir.path() + "/missing/out.wav"), std::string::npos) << *result.failure;
  // Only the track with audio is listed and kept. The empty one is deleted even though the mix
  // failed.
  EXPECT_EQ(result.keptRawPaths, std::vector<std::string>{dir.path() + "/a.raw"});
  EXPECT_TRUE(exists(dir.path() + "/a.raw"));
  EXPECT_FALSE(exists(dir.path() + "/empty.raw"));
}

// A mix onto a full disk (a small tmpfs mounted for the test, as root) is never reported as
// written: no file appears at the path, an older file there stays, and the raw files stay.
TEST(MeetingMix, FullDiskGivesNoWavAndKeepsTheRawFiles) {
  testing::TempDir dir;
  const std::string small = dir.path() + "/small";
  ASSERT_EQ(::mkdir(small.c_str(), 0700), 0);
  testing::ChildProcess::Options quiet;
  quiet.quiet = true;
  if (testing::ChildProcess::run({"mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", small}, quiet, 30) != 0)
    GTEST_SKIP() << "mounting a tmpfs needs root";
  // Declared only after the mount has succeeded, so a skipped test unmounts nothing. It is
  // destroyed before dir, which frees the mount point before the directory is removed, also when
  // an ASSERT leaves the test early.
  struct Unmount {
    std::string path;
    ~Unmount() {
      testing::ChildProcess::Options q;
      q.quiet = true;
      testing::ChildProcess::run({"umount", path}, q, 30);
    }
  } unmount{small};

  const std::string wav = small + "/m.wav";
  { std::ofstream(wav) << "an older meeting"; }
  // The mix would need 96000 bytes of samples, more than the 65536 the small disk holds. The raw
  // files lie outside that disk, so they are written whole.
  writeRaw(dir.path() + "/m.mic.raw", std::vector<int16_t>(48000, 100));
  writeRaw(dir.path() + "/m.system.raw", std::vector<int16_t>(48000, 7));
  const MixResult result = mixRawTracks({{dir.path() + "/m.mic.raw", 0}, {dir.path() + "/m.system.raw", 0}}, wav);
  EXPECT_FALSE(result.path);
  ASSERT_TRUE(result.failure);
  EXPECT_NE(result.failure->find("No space left on device"), std::string::npos) << *result.failure;
  // The older file survives only if the mix does not write over it before the new one is complete.
  EXPECT_EQ(readFile(wav), "an older meeting");
  EXPECT_EQ(readFile(dir.path() + "/m.mic.raw").size(), 96000u);
  EXPECT_EQ(readFile(dir.path() + "/m.system.raw").size(), 96000u);
  EXPECT_EQ(result.keptRawPaths.size(), 2u);
  // Nothing half-written is left on the small disk.
  int entries = 0;
  if (DIR* d = ::opendir(small.c_str())) {
    while (dirent* e = ::readdir(d)) entries += e->d_name[0] != '.';
    ::closedir(d);
  }
  // The one entry is the older m.wav. Names starting with a dot, such as the directory's own two
  // entries, are not counted.
  EXPECT_EQ(entries, 1);
}

TEST(MeetingMix, OddTrailingByteIsIgnored) {
  testing::TempDir dir;
  {
    // The inner block closes the stream, so its bytes reach the file before the mix reads it.
    std::ofstream out(dir.path() + "/a.raw", std::ios::binary);
    // The explicit length carries the zero byte through. 10 00 is the sample 16, and the lone 20
    // is half a sample.
    out.write("\x10\x00\x20", 3);
  }
  const std::string wav = dir.path() + "/o.wav";
  ASSERT_TRUE(mixRawTracks({{dir.path() + "/a.raw", 0}}, wav).path);
  EXPECT_EQ(samplesOf(readFile(wav)), (std::vector<int16_t>{16}));
}

}  // namespace
}  // namespace orlin
