/*
 * Makes speech and noise WAV files by running espeak-ng and sox, reads audio back as samples, and
 * scores recognised text against what was spoken. Intermediate files sit beside the target, named
 * by adding a suffix to its path, so two calls for the same path must not run at once. Scoring
 * goes from normalizedWords through wordEdits to wordErrorRate, which divides by the reference's
 * word count.
 */
#include "tests/speech/speech_fixtures.h"

#include "tests/support/child_process.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace orlin::testing {

namespace {

bool run(const std::vector<std::string>& argv) {
  ChildProcess::Options options;
  options.quiet = true;
  return ChildProcess::run(argv, options, 60) == 0;
}

std::string num(double v) { return std::to_string(v); }

// Mixes faint white noise into `clean` (16 kHz mono) and writes `out`.
bool addNoise(const std::string& clean, const std::string& out, double seconds) {
  const std::string noise = out + ".noise.wav";
  const bool ok = run({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", noise, "synth", num(seconds), "whitenoise",
                       "vol", "0.002"}) &&
                  run({"sox", "-m", clean, noise, "-b", "16", out});
  std::filesystem::remove(noise);
  return ok;
}

// Counts on a 44-byte header and 16 kHz mono 16-bit data, 32000 bytes a second: 64044 bytes give
// 2.0 s. A file whose size cannot be read gives 0.
double durationOf(const std::string& wav) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(wav, ec);
  return ec ? 0 : static_cast<double>(bytes - 44) / 32000.0;
}

}  // namespace

bool makeSpeechWav(const std::string& path, const std::vector<std::string>& sentences, double gapSeconds) {
  std::vector<std::string> parts;
  for (size_t i = 0; i < sentences.size(); ++i) {
    const std::string spoken = path + ".s" + std::to_string(i) + ".wav";
    const std::string part = path + ".p" + std::to_string(i) + ".wav";
    if (!run({"espeak-ng", "-v", "en-us+klatt2", "-s", "170", "-w", spoken, sentences[i]})) return false;
    // With two sentences and a 1.2 s gap the file runs: 0.4 s quiet, first sentence, 1.2 s, second
    // sentence, 1.0 s.
    const double after = i + 1 == sentences.size() ? 1.0 : gapSeconds;
    if (!run({"sox", spoken, "-r", "16000", "-c", "1", "-b", "16", part, "pad", i == 0 ? "0.4" : "0", num(after)}))
      return false;
    std::filesystem::remove(spoken);
    parts.push_back(part);
  }
  const std::string clean = path + ".clean.wav";
  std::vector<std::string> concat = {"sox"};
  concat.insert(concat.end(), parts.begin(), parts.end());
  concat.push_back(clean);
  // copy_file throws on failure, so the comma expression can yield true whenever it returns.
  bool ok = parts.size() == 1 ? (std::filesystem::copy_file(parts[0], clean), true) : run(concat);
  for (const auto& p : parts) std::filesystem::remove(p);
  ok = ok && addNoise(clean, path, durationOf(clean));
  std::filesystem::remove(clean);
  return ok;
}

// Measures 10 ms frames of 160 samples; a shorter rest at the end is not looked at. With a bridge
// of 0.4, loud frames ending at 0.50 s and starting again at 0.80 s join into one span, while a
// restart at 1.00 s opens a new one.
std::vector<std::pair<double, double>> loudSpans(const std::vector<int16_t>& samples, double bridge) {
  constexpr size_t kFrame = 160;
  constexpr double kLoud = 1000.0;  // RMS; the fixtures' noise is about 65
  std::vector<std::pair<double, double>> spans;
  for (size_t at = 0; at + kFrame <= samples.size(); at += kFrame) {
    double sum = 0;
    for (size_t i = at; i < at + kFrame; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    if (std::sqrt(sum / kFrame) < kLoud) continue;
    const double start = static_cast<double>(at) / 16000.0, end = static_cast<double>(at + kFrame) / 16000.0;
    if (!spans.empty() && start - spans.back().second < bridge) spans.back().second = end;
    else spans.emplace_back(start, end);
  }
  return spans;
}

bool makeQuietWav(const std::string& path, double seconds) {
  const std::string clean = path + ".clean.wav";
  bool ok = run({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", clean, "trim", "0", num(seconds)}) &&
            addNoise(clean, path, seconds);
  std::filesystem::remove(clean);
  return ok;
}

std::vector<int16_t> readSamples(const std::string& wavPath) {
  const std::string raw = wavPath + ".raw";
  // -R: resampling makes sox dither its 16-bit output, from a random seed unless told to repeat
  // itself; the generated speech sets moved by about four words from run to run without it.
  if (!run({"sox", "-R", wavPath, "-t", "raw", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", raw}))
    return {};
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(raw);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::copy_n(bytes.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
  return samples;
}

std::vector<std::string> normalizedWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    // std::isalnum and std::tolower are undefined for negative values other than EOF, which a
    // plain char can hold for non-ASCII bytes.
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '\'') {
      word += static_cast<char>(std::tolower(u));
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Edit distance over words, keeping two rows of the table; after each swap prev holds the finished
// row, hence the result is read there. For "nice today" against "nice to date" the rows are 0 1 2
// 3, then 1 0 1 2, then 2 1 1 2, so 2 edits.
size_t wordEdits(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis) {
  std::vector<size_t> prev(hypothesis.size() + 1), cur(hypothesis.size() + 1);
  for (size_t j = 0; j <= hypothesis.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= reference.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= hypothesis.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  return prev[hypothesis.size()];
}

double wordErrorRate(const std::string& reference, const std::string& hypothesis) {
  const auto ref = normalizedWords(reference);
  const auto hyp = normalizedWords(hypothesis);
  // Avoids a division by zero. Otherwise the rate can pass 1: one reference word against three
  // different ones gives 3.
  if (ref.empty()) return hyp.empty() ? 0.0 : 1.0;
  return static_cast<double>(wordEdits(ref, hyp)) / static_cast<double>(ref.size());
}

bool writeWav(const std::string& path, const std::vector<int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<uint32_t>(samples.size() * 2);
  out << "RIFF";
  // The RIFF size leaves out the first 8 bytes of the 44-byte header: 16000 samples are 32000
  // bytes, so 32036 is written.
  u32(36 + bytes);
  out << "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(16000), u32(32000), u16(2), u16(16);
  out << "data";
  u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
  return static_cast<bool>(out);
}

}  // namespace orlin::testing
