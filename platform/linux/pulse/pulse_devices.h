// Audio devices on PulseAudio: sources, server defaults, the default sink's mute, and change
// notices from a subscription. The connection is made on first use and again after it breaks.
#pragma once

#include "platform/audio_devices.h"
#include "platform/linux/pulse/pulse_session.h"

#include <map>
#include <memory>
#include <mutex>

namespace orlin::platform {

class PulseAudioDevices final : public AudioDevices {
 public:
  PulseAudioDevices();
  ~PulseAudioDevices() override;

  std::vector<AudioSourceFacts> sources() override;
  uint32_t defaultSourceId() override;
  uint32_t defaultSinkId() override;
  std::optional<bool> defaultSinkMuted() override;
  bool setDefaultSinkMuted(bool muted) override;
  int addChangeObserver(std::function<void()> observer) override;
  void removeChangeObserver(int token) override;

 private:
  // The live session, connecting if needed; null when there is no server. Call with mutex_ held.
  linux_pulse::PulseSession* session();
  void dropSession();
  void notifyObservers();
  static void onSubscription(pa_context*, pa_subscription_event_type_t, uint32_t, void* self);
  static void onContextState(pa_context* context, void* self);

  std::mutex mutex_;  // the session and the calls that use it
  std::unique_ptr<linux_pulse::PulseSession> session_;
  std::mutex observersMutex_;
  std::map<int, std::function<void()>> observers_;
  int nextToken_ = 1;
};

}  // namespace orlin::platform
