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

struct MixResult {
  // The WAV file, when it was written whole.
  std::optional<std::string> path;
  // Why the WAV file could not be written (none when it was, or when no track had audio).
  std::optional<std::string> failure;
  // The raw files left on the disk because the mix could not be written: they hold the only
  // copy of the recorded audio.
  std::vector<std::string> keptRawPaths;
};

// Places sample k of each track at meeting time offset + k / 16000, sums with saturation, and
// writes the WAV file (0600) at `path`: into a fresh file renamed into place once every byte is
// on the disk, so a mix that could not be written whole never appears there. The raw files are
// deleted once the mix holds their audio (and empty or unreadable ones in any case); when the
// WAV file could not be written, those with audio stay.
MixResult mixRawTracks(const std::vector<RawTrack>& tracks, const std::string& path);

}  // namespace orlin
