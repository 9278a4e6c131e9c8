/*
 * Makes repeatable noise and adds it to speech padded with silence. The noise covers the padding
 * too, and is scaled from its own measured level and that of the loud speech samples.
 */
#include "tests/speech/noise_mixing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orlin::testing {

namespace {

// Noise of a kind at unit level (white: uniform; pink: white through Paul Kellett's filter),
// from a fixed seed so that every run hears the same audio.
std::vector<double> noise(const std::string& kind, size_t n, uint32_t seed) {
  std::vector<double> out(n);
  double b0 = 0, b1 = 0, b2 = 0;
  for (auto& v : out) {
    // Unsigned overflow wraps, which the generator relies on.
    seed = seed * 1664525u + 1013904223u;
    // The upper 24 bits map to -1 up to just below 1; 2^23 gives 0.
    const double white = static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    if (kind == "pink") {
      b0 = 0.99765 * b0 + white * 0.0990460;
      b1 = 0.96300 * b1 + white * 0.2965164;
      b2 = 0.57000 * b2 + white * 1.0526913;
      v = b0 + b1 + b2 + white * 0.1848;
    } else {
      v = white;
    }
  }
  return out;
}

double rms(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x * x;
  return v.empty() ? 0 : std::sqrt(sum / static_cast<double>(v.size()));
}

}  // namespace

const std::vector<NoiseCondition>& speechNoiseConditions() {
  static const std::vector<NoiseCondition> conditions = {{"faint", 0}, {"white", 30}, {"pink", 20}, {"pink", 12}};
  return conditions;
}

std::string noiseLabel(const std::string& kind, double snrDb) {
  return kind == "faint" ? kind : kind + " " + std::to_string(static_cast<int>(snrDb)) + " dB";
}

std::vector<int16_t> mixNoise(const std::vector<int16_t>& speech, const std::string& kind, double snrDb, uint32_t seed) {
  constexpr size_t kMargin = 8000;
  std::vector<double> mixed(kMargin, 0.0);
  for (int16_t v : speech) mixed.push_back(v);
  mixed.resize(mixed.size() + kMargin, 0.0);
  std::vector<double> loud;
  for (int16_t v : speech)
    if (std::abs(v) > 500) loud.push_back(v);
  // Without a sample above 500 the level is 0, and white or pink noise is then scaled to nothing.
  const double level = rms(loud);
  const std::vector<double> n = noise(kind == "pink" ? "pink" : "white", mixed.size(), seed);
  // Dividing by rms(n) evens out the kinds' different levels. A speech level of 2000 at 20 dB
  // gives noise at 2000 / 10 = 200.
  const double scale = kind == "faint" ? 65.0 / rms(n) : level / std::pow(10.0, snrDb / 20.0) / rms(n);
  std::vector<int16_t> out(mixed.size());
  // Clamping comes first because converting an out-of-range double to int16_t is undefined.
  for (size_t i = 0; i < mixed.size(); ++i)
    out[i] = static_cast<int16_t>(std::clamp(mixed[i] + n[i] * scale, -32768.0, 32767.0));
  return out;
}

}  // namespace orlin::testing
