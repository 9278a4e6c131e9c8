// The audio engine: microphone capture in the device's own format, and audio files.
// Device lists, defaults and change notices are in platform/audio_devices.h.
#pragma once

#include "platform/error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orlin::platform {

struct AudioFormat {
  double sampleRate = 0;
  int channels = 0;
  bool operator==(const AudioFormat&) const = default;
};

enum class SampleType { Float32, Int16 };

// One buffer of interleaved frames. `data` points at frames * channels samples of `type`,
// valid only during the callback that hands the buffer over.
struct AudioBuffer {
  AudioFormat format;
  SampleType type = SampleType::Float32;
  const void* data = nullptr;
  size_t frames = 0;

  const float* floats() const { return static_cast<const float*>(data); }
  const int16_t* int16s() const { return static_cast<const int16_t*>(data); }
};

// A running capture. Destroying it (or stop()) ends the delivery of buffers; after stop()
// returns, the callbacks are not running and will not run again. Never call stop() from inside
// a callback.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  virtual void stop() = 0;
};

struct CaptureRequest {
  // The input device (an audio source name, the InputDevice uid); empty for the system default.
  std::string deviceUid;
  // Buffers hold this many frames (the last one before a stop may be shorter).
  size_t framesPerBuffer = 512;
  // Called for every buffer in capture order, on one capture thread, in the device's format.
  std::function<void(const AudioBuffer&)> onBuffer;
  // Called at most once, on the capture thread, if the stream fails after it started (the
  // device went away, the server ended).
  std::function<void(const PlatformError&)> onFailure;
};

class AudioEngine {
 public:
  virtual ~AudioEngine() = default;
  // The hardware format of an input device (empty uid: the default input). An error when the
  // device or the audio server cannot be reached.
  virtual Result<AudioFormat> inputFormat(const std::string& deviceUid) = 0;
  // Opens and starts a capture stream; errors carry the audio system's domain and code.
  virtual Result<std::unique_ptr<CaptureStream>> startCapture(CaptureRequest request) = 0;
};

// An audio file opened for reading, delivering buffers in the file's own format.
class AudioFileReader {
 public:
  virtual ~AudioFileReader() = default;
  virtual AudioFormat format() const = 0;
  virtual int64_t lengthFrames() const = 0;
  virtual int64_t position() const = 0;
  // Reads up to `frames` frames as interleaved float samples (resized to what was read);
  // returns the frames read, 0 at the end, or an error.
  virtual Result<size_t> read(std::vector<float>& interleaved, size_t frames) = 0;
};

class AudioFiles {
 public:
  virtual ~AudioFiles() = default;
  // Errors have the domain "file".
  virtual Result<std::unique_ptr<AudioFileReader>> open(const std::string& path) = 0;
};

}  // namespace orlin::platform
