// Mixing the raw files of a meeting's sources into one 16 kHz mono 16-bit WAV file, streamed one
// second at a time so that a long meeting never sits in memory.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orlin {

struct RawTrack {
  std::string rawPath;
  double offset = 0;  // meeting time of the track's first sample, in seconds
};

// Places sample k of each track at meeting time offset + k / 16000, sums with saturation, and
// writes the WAV file (0600) at `path`. Returns `path`, or none when no track had audio or the
// output could not be created. Every track's raw file is deleted in every case.
std::optional<std::string> mixRawTracks(const std::vector<RawTrack>& tracks, const std::string& path);

}  // namespace orlin
