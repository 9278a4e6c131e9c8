#include "platform/linux/services/canberra_sound_player.h"

#include "platform/linux/core/regular_file.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orlin::platform {

namespace {

class CanberraSound final : public Sound {
 public:
  CanberraSound(ca_context* context, std::string path, uint32_t id) : context_(context), path_(std::move(path)), id_(id) {}
  ~CanberraSound() override { stop(); }

  void playFromStart(float volume) override {
    stop();
    if (!context_ || !(volume > 0)) return;
    // libcanberra opens the file on this thread: never hand it what became a FIFO since.
    const RegularFile file = openRegularFile(path_);
    if (file.fd < 0) return;
    ::close(file.fd);
    // libcanberra takes the volume in decibels.
    char decibels[32];
    std::snprintf(decibels, sizeof decibels, "%.2f", 20.0 * std::log10(std::min(1.0f, volume)));
    ca_context_play(context_, id_, CA_PROP_MEDIA_FILENAME, path_.c_str(), CA_PROP_CANBERRA_VOLUME, decibels,
                    CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr);
  }

  void stop() override {
    if (context_) ca_context_cancel(context_, id_);
  }

 private:
  ca_context* context_;
  std::string path_;
  uint32_t id_;
};

uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// libcanberra's own WAV reader takes only a plain 16-byte PCM format chunk (no extensible or
// extended header), which libsndfile does not report: look at the chunk itself.
bool plainPcmFormatChunk(int fd) {
  unsigned char chunk[8];
  off_t at = 12;  // after "RIFF", the size and "WAVE"
  for (int i = 0; i < 64; ++i) {
    if (::pread(fd, chunk, sizeof chunk, at) != static_cast<ssize_t>(sizeof chunk)) return false;
    const uint32_t size = le32(chunk + 4);
    if (std::equal(chunk, chunk + 4, "fmt ")) return size == 16;
    at += 8 + static_cast<off_t>(size);
  }
  return false;
}

// Whether libcanberra can play the file: WAV with 8- or 16-bit PCM, or Ogg Vorbis, the two
// formats its file readers decode. libsndfile reads the headers.
bool canberraPlays(int fd) {
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
  if (!file) return false;
  sf_close(file);
  if (info.channels <= 0 || info.samplerate <= 0) return false;
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  if (major == SF_FORMAT_OGG) return subtype == SF_FORMAT_VORBIS;
  if (major == SF_FORMAT_WAV && (subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_U8))
    return plainPcmFormatChunk(fd);
  return false;
}

}  // namespace

CanberraSoundPlayer::CanberraSoundPlayer() = default;

CanberraSoundPlayer::~CanberraSoundPlayer() {
  if (context_) ca_context_destroy(context_);
}

ca_context* CanberraSoundPlayer::context() {
  if (!context_) {
    if (ca_context_create(&context_) != CA_SUCCESS) {
      context_ = nullptr;
      return nullptr;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "orlin-helper", CA_PROP_APPLICATION_ID,
                            "app.orlin.desktop.helper", nullptr);
  }
  return context_;
}

std::unique_ptr<Sound> CanberraSoundPlayer::load(const std::string& path) {
  if (path.empty()) return nullptr;
  const RegularFile file = openRegularFile(path);
  if (file.fd < 0) return nullptr;
  const bool playable = canberraPlays(file.fd);
  ::close(file.fd);
  if (!playable) return nullptr;
  std::lock_guard lock(mutex_);
  return std::make_unique<CanberraSound>(context(), path, nextId_++);
}

}  // namespace orlin::platform
