// Noise mixed into spoken test audio at a stated signal-to-noise ratio, the same on every run:
// the conditions every generated speech set is heard in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orlin::testing {

struct NoiseCondition {
  std::string kind;  // "faint", "white", "pink"
  double snrDb = 0;  // signal-to-noise ratio; 0 for faint noise only
};

// Faint noise, white at 30 dB, pink at 20 and 12 dB.
const std::vector<NoiseCondition>& speechNoiseConditions();

// "faint", "white 30 dB".
std::string noiseLabel(const std::string& kind, double snrDb);

// Half a second of quiet, the speech, half a second, with the noise added from `seed`: faint
// noise at a fixed low level, or white or pink noise at `snrDb` below the speech's level (taken
// over its loud part, so that pauses do not lower it).
std::vector<int16_t> mixNoise(const std::vector<int16_t>& speech, const std::string& kind, double snrDb, uint32_t seed);

}  // namespace orlin::testing
