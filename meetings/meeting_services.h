// What meeting notes use of the rest of the helper: the main loop, the platform services and a
// few of the controller's settings and facilities. Tests fill it with fakes.
#pragma once

#include "audio/input_device.h"
#include "platform/audio_engine.h"
#include "platform/main_loop.h"
#include "platform/speech_engine.h"
#include "platform/system_audio.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orlin {

struct MeetingServices {
  MainLoop* loop = nullptr;
  platform::AudioEngine* audioEngine = nullptr;
  platform::AudioFiles* audioFiles = nullptr;
  platform::SystemAudio* systemAudio = nullptr;
  platform::SpeechEngine* speechEngine = nullptr;

  // The input device for a microphone preference, or none for the default input.
  std::function<std::optional<InputDevice>(const std::optional<std::string>& preference)> resolveMic;
  // Whether any input device is connected.
  std::function<bool()> hasInputDevices;
  // The helper's settings.
  std::function<std::string()> locale;
  std::function<std::optional<std::string>()> micPreference;
  // Plays a sound cue ("start", "stop").
  std::function<void(const std::string& cue)> playCue;
  // The final text of a segment's audio from the local transcription server, or none when no
  // server is set up or it failed within its bound (then the on-device text stays). Blocking:
  // called on a segment transcriber's own thread.
  std::function<std::optional<std::string>(std::span<const int16_t> samples, const std::string& locale,
                                            const std::vector<std::string>& contextualStrings)>
      serverText;
  // Ask the audio system which processes record on a thread of its own, the answer handed to the
  // main thread: a stalled audio server must not hold the main loop. Off: asked in place (tests).
  bool audioQueriesInBackground = false;
  // This process and its parent (the host app).
  int ownPid = 0;
  int parentPid = 0;

  // The on-device speech engine is there (the capability "ready" reports as speechAnalyzer).
  bool speechAnalyzer() const { return speechEngine && speechEngine->available(); }
};

}  // namespace orlin
