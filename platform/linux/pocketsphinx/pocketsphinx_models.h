// The PocketSphinx models on this machine: which languages the engine can serve, where each
// model's files are, and which Debian package installs a missing one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orlin::platform {

struct PocketSphinxModel {
  std::string locale;         // BCP 47, e.g. "en-US"
  std::string acousticModel;  // folder with mdef, means, variances...
  std::string languageModel;  // n-gram model (.lm.bin or .lm)
  std::string dictionary;     // pronunciations
};

class PocketSphinxModels {
 public:
  static constexpr const char* kDefaultRoot = "/usr/share/pocketsphinx/model";

  // The folder `ORLIN_POCKETSPHINX_MODELS` names, else kDefaultRoot.
  static std::string defaultRoot();

  explicit PocketSphinxModels(std::string root = defaultRoot());

  // Languages with a known model layout (packaged or found under the root), sorted.
  std::vector<std::string> supported() const;
  // Those whose model files are all present, sorted.
  std::vector<std::string> installed() const;
  // The installed model serving the locale, if any.
  std::optional<PocketSphinxModel> find(const std::string& locale) const;
  // "unsupported", "installed" or "error: " + which package provides the model.
  std::string ensure(const std::string& locale) const;

  // "en_US.UTF-8", "EN-us" -> "en-US". Empty for an empty or malformed identifier.
  static std::string canonicalLocale(const std::string& identifier);

 private:
  struct Layout {
    std::string locale;
    std::string folder;  // under the root
    std::string acoustic, languageModel, dictionary;
    std::string package;  // empty when not from a Debian package
  };
  std::vector<Layout> layouts() const;
  PocketSphinxModel modelOf(const Layout& layout) const;
  bool present(const Layout& layout) const;

  std::string root_;
};

}  // namespace orlin::platform
