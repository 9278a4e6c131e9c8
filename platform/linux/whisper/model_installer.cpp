/*
 * Brings a Whisper checkpoint from the hub into its model folder. Within the process, callers
 * asking for the same folder share one job: the first downloads and the others wait for its
 * outcome. Between processes, a lock file next to the folder does the same. Files are probed,
 * fetched into a staging folder under a .part name, renamed once verified, and moved into place
 * when all have arrived, so an interrupted run can pick up at any of these stages.
 */
#include "platform/linux/whisper/model_installer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <system_error>
#include <vector>

namespace orlin::platform {

namespace fs = std::filesystem;

namespace {

// The file's size, -1 when it is not there.
int64_t sizeOrMissing(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

// Rounds up, so 1 byte is shown as 1 MB and 1048577 bytes as 2 MB.
std::string megabytes(int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

// An exclusive lock on a file, held while the object lives (none when the file cannot be made).
class FileLock {
 public:
  explicit FileLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    // Closing the descriptor also releases the lock. The file itself stays on disk for the next
    // holder.
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

}  // namespace

bool ProgressThrottle::due(bool last) {
  const TimePoint now = clock_.now();
  // The first report and the last one pass regardless of the interval.
  if (!last && reported_ && now - lastReport_ < interval_) return false;
  reported_ = true;
  lastReport_ = now;
  return true;
}

ModelInstaller::ModelInstaller(HubClient client, std::shared_ptr<const Clock> clock, Progress onProgress)
    : client_(std::move(client)), clock_(std::move(clock)), onProgress_(std::move(onProgress)) {}

Result<bool> ModelInstaller::install(const whisper_models::ModelSource& model) {
  const std::string key = model.folder.string();
  std::shared_ptr<Job> job;
  bool owner = false;
  {
    std::lock_guard lock(mutex_);
    auto& slot = jobs_[key];
    if (!slot) {
      slot = std::make_shared<Job>();
      owner = true;
    }
    job = slot;
  }
  if (owner) {
    // Runs without the mutex, so installs of other models can go on and callers for this one can
    // join the job.
    auto outcome = download(model);
    std::lock_guard lock(mutex_);
    job->done = true;
    if (!outcome) job->error = outcome.error();
    // Waiters keep the job alive through their own pointers. With the entry gone, a later call
    // starts afresh, which allows a new try after a failure.
    jobs_.erase(key);
    finished_.notify_all();
  } else {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&job] { return job->done; });
  }
  if (job->error) return *job->error;
  return true;
}

Result<bool> ModelInstaller::download(const whisper_models::ModelSource& model) {
  if (whisper_models::complete(model.folder)) return true;
  const fs::path staging = model.folder / ".download";
  std::error_code ec;
  fs::create_directories(model.folder.parent_path(), ec);
  // Another process downloading the same model (a second helper, a test) is waited for: two
  // writers of one partial file would spoil it.
  FileLock lock(model.folder.parent_path() / ("." + model.folder.filename().string() + ".lock"));
  // Whoever held the lock may have finished the model in the meantime.
  if (whisper_models::complete(model.folder)) return true;
  fs::create_directories(staging, ec);
  if (ec)
    return PlatformError{"hub", static_cast<int>(ec == std::errc::no_space_on_device ? HubFailure::diskFull : HubFailure::other),
                         "Cannot make the model folder " + staging.string() + " (" + ec.message() + ")."};

  // What the hub holds, before any large transfer: a missing repository is found out at once.
  struct Planned {
    std::string name;
    HubFileFacts facts;
    bool inPlace = false;  // already moved into the model's folder by an earlier download
  };
  std::vector<Planned> plan;
  std::vector<std::string> names;
  for (const auto& file : whisper_models::checkpointFiles()) {
    auto facts = client_.probe(model.name, file.name);
    if (!facts) {
      // A checkpoint may lack an optional file, but any other failure ends the install, even for
      // such a file.
      if (!file.required && facts.error().code == static_cast<int>(HubFailure::notFound)) continue;
      return facts.error();
    }
    const int64_t present = sizeOrMissing(model.folder / file.name);
    // An unknown size of -1 never equals a present file's size, so such a file is fetched again.
    plan.push_back({file.name, facts.value(), present > 0 && present == facts.value().size});
    names.push_back(file.name);
  }
  if (!whisper_models::completeSet(names))
    return PlatformError{"hub", static_cast<int>(HubFailure::notFound),
                         model.name + " on the hub is not a Whisper checkpoint: its tokenizer files were not found on the hub."};

  int64_t total = 0, done = 0;
  for (const auto& p : plan) {
    total += std::max<int64_t>(p.facts.size, 0);
    if (p.inPlace) done += p.facts.size;
  }
  // Room for what is still to come (partial files count as come).
  int64_t needed = total - done;
  for (const auto& p : plan)
    if (!p.inPlace) needed -= std::max<int64_t>(sizeOrMissing(staging / (p.name + ".part")), 0) + std::max<int64_t>(sizeOrMissing(staging / p.name), 0);
  const auto space = fs::space(staging, ec);
  if (!ec && needed > 0 && static_cast<int64_t>(space.available) < needed)
    return PlatformError{"hub", static_cast<int>(HubFailure::diskFull),
                         "The disk is full: " + model.name + " needs " + megabytes(needed) + " more in " +
                             model.folder.string() + ", and " + megabytes(static_cast<int64_t>(space.available)) + " are free."};

  ProgressThrottle throttle(*clock_, kProgressInterval);
  auto report = [&](int64_t received, bool last) {
    if (onProgress_ && throttle.due(last)) onProgress_(model.name, {received, total, last});
  };
  for (const auto& p : plan) {
    if (p.inPlace) continue;
    const fs::path finished = staging / p.name;
    // The name without .part is given only after verification, so matching the size is enough
    // here.
    if (sizeOrMissing(finished) == p.facts.size && p.facts.size >= 0) {
      done += p.facts.size;
      continue;
    }
    const fs::path part = staging / (p.name + ".part");
    report(done + std::max<int64_t>(sizeOrMissing(part), 0), false);
    auto got = client_.download(model.name, p.name, p.facts, part, [&](int64_t bytes) { report(done + bytes, false); });
    if (!got) return got.error();
    fs::rename(part, finished, ec);
    if (ec) return PlatformError{"hub", static_cast<int>(HubFailure::other), "Cannot keep " + finished.string() + " (" + ec.message() + ")."};
    // Taken from the disk because the hub may not have told the size.
    done += sizeOrMissing(finished);
  }
  // Everything is here and verified: into the model's folder, the weights last.
  for (const auto& p : plan) {
    if (p.inPlace) continue;
    // Staging lies inside the model folder, so this is normally a plain rename without copying. If
    // it breaks off, the next run finds the moved files by their size.
    fs::rename(staging / p.name, model.folder / p.name, ec);
    if (ec) return PlatformError{"hub", static_cast<int>(HubFailure::other), "Cannot install " + p.name + " (" + ec.message() + ")."};
  }
  fs::remove_all(staging, ec);
  report(total, true);
  return true;
}

}  // namespace orlin::platform
