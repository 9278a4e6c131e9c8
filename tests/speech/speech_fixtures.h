// Speech audio made for tests: sentences spoken by espeak-ng, converted by sox to 16 kHz mono
// 16-bit with faint white noise, written into a temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orlin::testing {

// Writes a WAV file at `path` speaking the sentences with `gapSeconds` of quiet between them,
// and a little quiet before and after. Returns false when the tools failed.
bool makeSpeechWav(const std::string& path, const std::vector<std::string>& sentences, double gapSeconds = 1.2);
// Writes `seconds` of faint noise only.
bool makeQuietWav(const std::string& path, double seconds);
// Writes 16 kHz mono 16-bit samples as a WAV file; false when it cannot be written.
bool writeWav(const std::string& path, const std::vector<int16_t>& samples);
// The samples of a WAV file as 16 kHz mono 16-bit (converted by sox, the same on every run).
std::vector<int16_t> readSamples(const std::string& wavPath);

// The stretches of 16 kHz audio louder than faint noise, as (start, end) seconds; pauses shorter
// than `bridge` seconds (between words) do not split a stretch.
std::vector<std::pair<double, double>> loudSpans(const std::vector<int16_t>& samples, double bridge = 0.4);

// Word error rate: word edits (substitutions, insertions, deletions) over the reference's
// word count, comparing lower-case words of letters, digits and apostrophes.
double wordErrorRate(const std::string& reference, const std::string& hypothesis);
std::vector<std::string> normalizedWords(const std::string& text);
// Word substitutions, insertions and deletions that turn `reference` into `hypothesis`.
size_t wordEdits(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis);

}  // namespace orlin::testing
