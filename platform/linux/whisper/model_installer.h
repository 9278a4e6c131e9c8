// Installs a hub model into the store: every checkpoint file into `<folder>/.download/` first
// (resumable partial files, each verified), then all of them moved into the model's folder.
// Nothing half-written is ever in the model's folder, and the model counts as installed only
// once every required file is. Calls for a model being downloaded wait for that download and
// share its outcome.
#pragma once

#include "platform/error.h"
#include "platform/linux/whisper/hub_client.h"
#include "platform/linux/whisper/whisper_model_source.h"
#include "platform/main_loop.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orlin::platform {

struct DownloadProgress {
  int64_t receivedBytes = 0;  // on disk, a resumed download's earlier bytes included
  int64_t totalBytes = 0;     // the whole checkpoint
  bool done = false;          // the last report of a download
};

// Reports that are at most one per `interval` apart (the first at once), and the last one always.
class ProgressThrottle {
 public:
  ProgressThrottle(const Clock& clock, Duration interval) : clock_(clock), interval_(interval) {}
  bool due(bool last);

 private:
  const Clock& clock_;
  Duration interval_;
  bool reported_ = false;
  TimePoint lastReport_{};
};

class ModelInstaller {
 public:
  static constexpr Duration kProgressInterval = std::chrono::milliseconds(250);
  using Progress = std::function<void(const std::string& model, const DownloadProgress&)>;

  // `onProgress` runs on the downloading thread, throttled by `clock`.
  ModelInstaller(HubClient client, std::shared_ptr<const Clock> clock, Progress onProgress);

  // Blocks until the model is installed or the download failed. Any thread.
  Result<bool> install(const whisper_models::ModelSource& model);

 private:
  struct Job {
    bool done = false;
    std::optional<PlatformError> error;
  };
  Result<bool> download(const whisper_models::ModelSource& model);

  HubClient client_;
  std::shared_ptr<const Clock> clock_;
  Progress onProgress_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;  // by folder
};

}  // namespace orlin::platform
