// The byte-level BPE tokenizer of a checkpoint: vocab.json with merges.txt, or tokenizer.json,
// plus added_tokens.json for the special tokens.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orlin::whisper {

// The texts of a checkpoint's tokenizer files; empty where a file is absent.
struct TokenizerFiles {
  std::string vocabJson, merges, tokenizerJson, addedTokensJson;
};

class Tokenizer {
 public:
  // Reads the folder's tokenizer files. Throws Error when none parses.
  static Tokenizer load(const std::filesystem::path& folder);
  // Parses the files' texts: vocab.json with merges.txt where both are there, else
  // tokenizer.json; added_tokens.json adds special tokens. Throws Error.
  static Tokenizer parse(const TokenizerFiles& files);
  // Builds one from parsed parts (vocabulary text to id, merges in rank order, specials).
  Tokenizer(std::unordered_map<std::string, int> vocabulary, const std::vector<std::pair<std::string, std::string>>& merges,
            const std::map<std::string, int>& specials);

  // The token ids of ordinary text (no special tokens are recognised in it).
  std::vector<int> encode(std::string_view text) const;
  // The bytes a token stands for; empty for special and unknown tokens.
  std::string bytes(int id) const;
  // The tokens' text joined, special tokens left out.
  std::string decode(const std::vector<int>& ids) const;
  // Special tokens ("<|en|>", "<|0.00|>", ...) by their text.
  const std::map<std::string, int>& specials() const { return specials_; }
  bool isSpecial(int id) const;
  int size() const { return static_cast<int>(idToText_.size()); }

 private:
  std::vector<std::string> bpe(const std::string& word) const;

  std::unordered_map<std::string, int> vocabulary_;
  std::vector<std::string> idToText_;  // the byte-level text of each id
  std::vector<bool> special_;
  std::map<std::string, int> specials_;
  std::unordered_map<std::string, int> mergeRanks_;  // "left right" to rank
};

}  // namespace orlin::whisper
