/*
 * Opens an audio file and reads it front to back as interleaved floats at the file's own rate and
 * channel count. open() checks the path and the stream, then hands the libsndfile handle to a
 * reader, which owns it until destroyed. Successive read() calls continue where the last one
 * stopped and move position() on.
 */
#include "platform/linux/services/sndfile_files.h"

#include "platform/linux/core/regular_file.h"

#include <sndfile.h>
#include <unistd.h>

namespace orlin::platform {

namespace {

class SndfileReader final : public AudioFileReader {
 public:
  SndfileReader(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {}
  ~SndfileReader() override { sf_close(file_); }

  AudioFormat format() const override { return {static_cast<double>(info_.samplerate), info_.channels}; }
  int64_t lengthFrames() const override { return info_.frames; }
  int64_t position() const override { return position_; }

  Result<size_t> read(std::vector<float>& interleaved, size_t frames) override {
    // The vector is sized in samples, not frames: 512 stereo frames need room for 1024 floats.
    interleaved.resize(frames * static_cast<size_t>(info_.channels));
    const sf_count_t n = sf_readf_float(file_, interleaved.data(), static_cast<sf_count_t>(frames));
    // Zero frames without an error is the end of the file and comes back as 0, not as a failure.
    if (n < 0 || (n == 0 && sf_error(file_) != SF_ERR_NO_ERROR))
      return PlatformError{"file", sf_error(file_), sf_strerror(file_)};
    interleaved.resize(static_cast<size_t>(n) * static_cast<size_t>(info_.channels));
    position_ += n;
    return static_cast<size_t>(n);
  }

 private:
  SNDFILE* file_;
  SF_INFO info_;
  int64_t position_ = 0;
};

}  // namespace

Result<std::unique_ptr<AudioFileReader>> SndfileAudioFiles::open(const std::string& path) {
  // A path from the host may name a FIFO or a device that would block the reader for ever:
  // only a regular file is read.
  const RegularFile opened = openRegularFile(path);
  if (opened.fd < 0) {
    return PlatformError{"file", opened.error, "The file \"" + path + "\" could not be opened: " + opened.reason};
  }
  SF_INFO info{};
  // SF_TRUE passes the descriptor to libsndfile, so sf_close also closes it.
  SNDFILE* file = sf_open_fd(opened.fd, SFM_READ, &info, SF_TRUE);
  if (!file) {
    const int code = sf_error(nullptr);
    return PlatformError{"file", code, "The file \"" + path + "\" could not be opened: " + sf_strerror(nullptr)};
  }
  if (info.channels <= 0 || info.samplerate <= 0) {
    sf_close(file);
    return PlatformError{"file", SF_ERR_UNRECOGNISED_FORMAT, "The file \"" + path + "\" holds no audio."};
  }
  return std::unique_ptr<AudioFileReader>(std::make_unique<SndfileReader>(file, info));
}

}  // namespace orlin::platform
