/*
 * Finds a Whisper checkpoint in the build tree's model store, or installs it there when it is not
 * complete. A model name is resolved to a source with a folder in the store; a complete folder is
 * returned without creating the installer.
 */
#include "tests/support/whisper_tiny.h"

#include "platform/linux/whisper/model_installer.h"

#include <filesystem>

namespace orlin::testing {

std::string sharedModelsFolder() { return ORLIN_TEST_MODELS_DIR; }

std::optional<std::string> ensureWhisperTiny(std::string* error) { return ensureWhisperModel(kWhisperTiny, error); }

std::optional<std::string> ensureWhisperModel(const std::string& name, std::string* error) {
  namespace models = platform::whisper_models;
  const std::filesystem::path store = sharedModelsFolder();
  const models::ModelSource source = models::resolve(name, store);
  if (models::complete(source.folder)) return source.folder.string();
  // One download for every test process of the tree: the installer waits for one running in
  // another process.
  platform::ModelInstaller installer(platform::HubClient(platform::HubSettings::fromEnvironment()),
                                     std::make_shared<SteadyClock>(), nullptr);
  auto installed = installer.install(source);
  if (!installed) {
    // The caller may pass null when the reason is of no interest.
    if (error) *error = installed.error().description;
    return std::nullopt;
  }
  return source.folder.string();
}

}  // namespace orlin::testing
