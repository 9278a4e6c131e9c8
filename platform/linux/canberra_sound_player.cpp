#include "platform/linux/canberra_sound_player.h"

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
  if (path.empty() || access(path.c_str(), R_OK) != 0) return nullptr;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return nullptr;
  sf_close(file);
  std::lock_guard lock(mutex_);
  return std::make_unique<CanberraSound>(context(), path, nextId_++);
}

}  // namespace orlin::platform
