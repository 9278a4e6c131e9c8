// Feeds arbitrary bytes to the checkpoint readers of the Whisper engine: the first byte picks
// the safetensors reader (the rest is a whole file) or the tokenizer (the rest holds its files,
// separated by a NUL byte: vocab.json, merges.txt, added_tokens.json; or tokenizer.json and
// added_tokens.json). A reader may refuse with whisper::Error; anything else is a fault.
#include "whisper/safetensors.h"
#include "whisper/tokenizer.h"
#include "whisper/whisper.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(std::string_view text, size_t parts) {
  std::vector<std::string> out;
  while (out.size() + 1 < parts) {
    const auto nul = text.find('\0');
    if (nul == std::string_view::npos) break;
    out.emplace_back(text.substr(0, nul));
    text.remove_prefix(nul + 1);
  }
  out.emplace_back(text);
  out.resize(parts);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orlin::whisper;
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    switch (data[0] % 3) {
      case 0: {
        const auto tensors = SafetensorsFile::parse({reinterpret_cast<const std::byte*>(data + 1), size - 1});
        volatile uint8_t sink = 0;
        for (const auto& [name, view] : tensors)
          if (view.bytes) sink = sink ^ static_cast<uint8_t>(view.data[0]) ^ static_cast<uint8_t>(view.data[view.bytes - 1]);
        (void)sink;
        break;
      }
      case 1:
      case 2: {
        TokenizerFiles files;
        if (data[0] % 3 == 1) {
          auto parts = split(rest, 3);
          files.vocabJson = parts[0];
          files.merges = parts[1];
          files.addedTokensJson = parts[2];
        } else {
          auto parts = split(rest, 2);
          files.tokenizerJson = parts[0];
          files.addedTokensJson = parts[1];
        }
        const Tokenizer tokenizer = Tokenizer::parse(files);
        const auto ids = tokenizer.encode(" the quick brown fox's 12 cafés,  \n\t done");
        (void)tokenizer.decode(ids);
        for (int id : {-1, 0, 1, 50257, 1 << 30}) (void)tokenizer.bytes(id);
        break;
      }
    }
  } catch (const Error&) {
  }
  return 0;
}
