// Temporary: the engine's entry points until the real implementation lands.
#include "whisper/whisper.h"

namespace orlin::whisper {

// Gives callers something to link against: loading reports failure by throwing an Error that names
// the folder, while the other calls answer with empty or fixed values. Impl holds just the fields
// that info() and timings() return by reference, so those references last as long as their Model
// or State.
struct Model::Impl {
  ModelInfo info;
};
struct State::Impl {
  Timings timings;
};

std::shared_ptr<const Model> Model::load(const std::filesystem::path& folder) {
  throw Error("cannot read a Whisper model in " + folder.string() + " yet");
}
Model::Model(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Model::~Model() = default;
const ModelInfo& Model::info() const { return impl_->info; }
std::vector<std::string> Model::languages() const { return {"en"}; }
std::string Transcript::text() const {
  std::string out;
  // Segments are joined with nothing between them, so any spacing must already be in their text.
  for (const auto& s : segments) out += s.text;
  return out;
}
State::State(std::shared_ptr<const Model>, int) : impl_(std::make_unique<Impl>()) {}
State::~State() = default;
Transcript State::transcribe(std::span<const float>, const DecodeOptions&) { return {}; }
std::vector<std::pair<std::string, double>> State::detectLanguage(std::span<const float>, const std::vector<std::string>&) {
  return {};
}
const Timings& State::timings() const { return impl_->timings; }
// All zeros; widening melBins before the multiplication keeps the product out of int.
std::vector<float> logMelSpectrogram(std::span<const float>, int melBins) { return std::vector<float>(size_t(melBins) * 3000); }

}  // namespace orlin::whisper
