// The public entry points: loading a model folder, and a State that runs the front end, the
// encoder and the decoding over windows of audio.
#include "whisper/whisper.h"

#include "whisper/encoder.h"
#include "whisper/matmul.h"
#include "whisper/mel_frontend.h"
#include "whisper/model_impl.h"
#include "whisper/transcription.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace orlin::whisper {

// Rewrites three kinds of failure as an Error that names the folder, so callers need not know the
// JSON or filesystem exceptions. Other exceptions, such as running out of memory, pass through
// unchanged.
std::shared_ptr<const Model> Model::load(const std::filesystem::path& folder) {
  try {
    auto impl = std::make_unique<Impl>(folder);
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<const Model>(new Model(std::move(impl)));
  } catch (const Error& e) {
    throw Error("the speech model in " + folder.string() + " cannot be used: " + e.what());
  } catch (const nlohmann::json::exception& e) {
    throw Error("the speech model in " + folder.string() + " cannot be used: a configuration file is malformed (" + e.what() + ")");
  } catch (const std::filesystem::filesystem_error& e) {
    throw Error("the speech model in " + folder.string() + " cannot be read: " + e.what());
  }
}

Model::Model(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, as destroying the unique_ptr requires; State's
// destructor is placed here for the same reason.
Model::~Model() = default;
const ModelInfo& Model::info() const { return impl_->info; }

std::vector<std::string> Model::languages() const {
  std::vector<std::string> out;
  for (const auto& [code, token] : impl_->config.languages) out.push_back(code);
  if (out.empty()) out.push_back("en");
  return out;
}

std::string Transcript::text() const {
  std::string out;
  // No separator is added, as segments usually bring their own leading space.
  for (const auto& s : segments) out += s.text;
  return out;
}

State::State(std::shared_ptr<const Model> model, int threads) : impl_(std::make_unique<Impl>(std::move(model), threads)) {}
// Only stores the number; transcribe and detectLanguage apply it when they start. Values below 1
// become 1.
void State::setThreads(int threads) { impl_->threads = std::max(1, threads); }
State::~State() = default;

Transcript State::transcribe(std::span<const float> samples, const DecodeOptions& options) { return impl_->transcribe(samples, options); }

std::vector<std::pair<std::string, double>> State::detectLanguage(std::span<const float> samples, const std::vector<std::string>& candidates) {
  return impl_->detectLanguage(samples, candidates);
}

// The reference points into the State, so its values change with the next recognition; copy them
// to keep them.
const Timings& State::timings() const { return impl_->timings; }

std::vector<float> logMelSpectrogram(std::span<const float> samples, int melBins) {
  constexpr size_t kWindow = 480000;
  MelFrontEnd frontEnd(melBins);
  // Cutting before the subtraction keeps it from wrapping. 160000 samples (10 s) are followed by
  // 320000 of padding.
  if (samples.size() > kWindow) samples = samples.first(kWindow);
  return frontEnd.compute(samples, kWindow - samples.size());
}

}  // namespace orlin::whisper
