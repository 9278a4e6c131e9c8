#include "tests/support/whisper_tiny.h"

#include "platform/linux/whisper/model_installer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace orlin::testing {

std::string sharedModelsFolder() { return ORLIN_TEST_MODELS_DIR; }

std::optional<std::string> ensureWhisperTiny(std::string* error) {
  namespace models = platform::whisper_models;
  const std::filesystem::path store = sharedModelsFolder();
  const models::ModelSource source = models::resolve(kWhisperTiny, store);
  if (models::complete(source.folder)) return source.folder.string();
  std::error_code ec;
  std::filesystem::create_directories(store, ec);
  // One download for every test process of the tree; the others wait for it here.
  const int lock = ::open((store / ".download-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  platform::ModelInstaller installer(platform::HubClient(platform::HubSettings::fromEnvironment()),
                                     std::make_shared<SteadyClock>(), nullptr);
  auto installed = installer.install(source);
  if (lock >= 0) ::close(lock);
  if (!installed) {
    if (error) *error = installed.error().description;
    return std::nullopt;
  }
  return source.folder.string();
}

}  // namespace orlin::testing
