// Files named by the host, read by the Linux backends: audio files through libsndfile and sound
// cues judged by what libcanberra can play. Neither ever blocks on a path that is not a regular
// file.
#include "platform/linux/services/canberra_sound_player.h"
#include "platform/linux/services/sndfile_files.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orlin {
namespace {

using testing::ChildProcess;
using testing::TempDir;

bool sox(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"sox", "-n"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"synth", "0.2", "sine", "440"});
  ChildProcess::Options quiet;
  quiet.quiet = true;
  return ChildProcess::run(argv, quiet, 60) == 0;
}

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nobody ever writes to this fifo, so a plain blocking open for reading would hang the test
    // rather than fail it.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0700), 0);
    ASSERT_TRUE(sox({"-r", "16000", "-c", "1", "-b", "16", path("s16.wav")}));
  }
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
  TempDir dir;
};

TEST_F(HostFiles, AudioFilesReadOnlyRegularFiles) {
  platform::SndfileAudioFiles files;
  auto good = files.open(path("s16.wav"));
  ASSERT_TRUE(good) << good.error().description;
  EXPECT_EQ(good.value()->format(), (platform::AudioFormat{16000, 1}));
  // 0.2 seconds at 16000 frames per second make 3200 frames.
  EXPECT_EQ(good.value()->lengthFrames(), 3200);
  std::vector<float> samples;
  auto read = good.value()->read(samples, 4096);
  ASSERT_TRUE(read);
  // The read asked for up to 4096 frames and gets the 3200 there are, so a short count at the end
  // of a file is not an error.
  EXPECT_EQ(read.value(), 3200u);

  for (const char* name : {"fifo", "folder", "missing.wav"}) {
    auto refused = files.open(path(name));
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().domain, "file") << name;
    // The message has to name the path, so that whoever reads it can tell which file was refused.
    EXPECT_NE(refused.error().description.find(path(name)), std::string::npos) << refused.error().description;
  }
  EXPECT_NE(files.open(path("fifo")).error().description.find("not a regular file"), std::string::npos);
}

// libcanberra plays WAV with 8- or 16-bit PCM and Ogg Vorbis; what it cannot play is not a cue.
TEST_F(HostFiles, CuesAreWhatCanberraPlays) {
  struct Case {
    const char* name;
    std::vector<std::string> format;
    bool playable;
  };
  // sox picks the file type from the extension, so the name decides the container and the options
  // only the rate, channels and sample format. The rows cover both an unsuitable container and WAV
  // files with unsuitable samples or too many channels.
  const Case cases[] = {
      {"stereo16.wav", {"-r", "44100", "-c", "2", "-b", "16"}, true},
      {"u8.wav", {"-r", "8000", "-c", "1", "-b", "8", "-e", "unsigned-integer"}, true},
      {"vorbis.ogg", {"-r", "44100", "-c", "1"}, true},
      {"float.wav", {"-r", "16000", "-c", "1", "-b", "32", "-e", "floating-point"}, false},
      {"s24.wav", {"-r", "16000", "-c", "1", "-b", "24"}, false},
      {"six.wav", {"-r", "16000", "-c", "6", "-b", "16"}, false},  // WAVE_FORMAT_EXTENSIBLE
      {"lossless.flac", {"-r", "16000", "-c", "1", "-b", "16"}, false},
      {"apple.aiff", {"-r", "16000", "-c", "1", "-b", "16"}, false},
  };
  platform::CanberraSoundPlayer player;
  EXPECT_TRUE(player.load(path("s16.wav")));
  for (const auto& c : cases) {
    std::vector<std::string> args = c.format;
    // The path goes last because sox applies format options to the file that follows them.
    args.push_back(path(c.name));
    // Stops here if the file could not be made, since a missing file would also fail to load and a
    // row expecting false would pass for the wrong reason.
    ASSERT_TRUE(sox(args)) << c.name;
    EXPECT_EQ(player.load(path(c.name)) != nullptr, c.playable) << c.name;
  }
  for (const char* name : {"fifo", "folder", "missing.wav", ""})
    EXPECT_FALSE(player.load(name[0] ? path(name) : std::string())) << name;
}

}  // namespace
}  // namespace orlin
