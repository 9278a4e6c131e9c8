/*
 * Converts between text and token ids with byte-level BPE. load gathers the files, parse turns
 * them into a vocabulary, ranked merges and special tokens, and the constructor builds the lookup
 * tables. encode cuts text into pieces, rewrites their bytes as printable characters, merges those
 * by rank and looks up the results; decode goes back through the id table and the reverse byte
 * map. Special tokens are kept out of the vocabulary, so encode does not produce them from text
 * and decode leaves them out.
 */
#include "whisper/tokenizer.h"

#include "whisper/json_file.h"
#include "whisper/whisper.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <climits>
#include <sstream>

namespace orlin::whisper {

namespace {

// GPT-2's reversible map of bytes to printable characters: printable bytes stand for
// themselves, the others for code points from 256 on.
const std::array<char32_t, 256>& byteToCodePoint() {
  // Each byte gets a code point of its own, which makes the map reversible. Bytes 0 to 32 are the
  // first 33 unprintable ones, so byte 0 becomes 256 and the space, byte 32, becomes 288 (U+0120).
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    char32_t next = 256;
    for (int b = 0; b < 256; ++b) {
      const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
      t[b] = printable ? static_cast<char32_t>(b) : next++;
    }
    return t;
  }();
  return table;
}

// Four bytes hold the longest UTF-8 sequence; a code point that cannot be encoded adds nothing.
void appendUtf8(std::string& out, char32_t c) {
  char buf[4];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(buf, len, 4, static_cast<UChar32>(c), error);
  if (!error) out.append(buf, static_cast<size_t>(len));
}

struct CodePoint {
  UChar32 c;  // negative for an invalid byte
  size_t begin, end;  // byte range in the text
};

// The code points of UTF-8 text with their byte ranges (invalid bytes one by one).
std::vector<CodePoint> codePoints(std::string_view text) {
  // U8_NEXT moves i past what it read, so each range begins where the last one ended and together
  // they cover the text without gaps.
  std::vector<CodePoint> out;
  int32_t i = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    out.push_back({c, static_cast<size_t>(start), static_cast<size_t>(i)});
  }
  return out;
}

// Byte-level text (each byte as its printable character) of raw bytes.
std::string toByteLevel(std::string_view raw) {
  // The result can be longer than the input: " a" becomes U+0120 followed by "a", three bytes
  // instead of two.
  std::string out;
  for (unsigned char b : raw) appendUtf8(out, byteToCodePoint()[b]);
  return out;
}

// Raw bytes of byte-level text; characters outside the map are dropped.
std::string fromByteLevel(std::string_view text) {
  // Built once, on first use, as the exact inverse of the table above.
  static const std::unordered_map<char32_t, unsigned char> reverse = [] {
    std::unordered_map<char32_t, unsigned char> r;
    for (int b = 0; b < 256; ++b) r[byteToCodePoint()[b]] = static_cast<unsigned char>(b);
    return r;
  }();
  std::string out;
  for (const auto& cp : codePoints(text)) {
    auto it = reverse.find(static_cast<char32_t>(cp.c));
    if (it != reverse.end()) out.push_back(static_cast<char>(it->second));
  }
  // The bytes need not be valid UTF-8 on their own, since one token may hold just part of a
  // character.
  return out;
}

// The characters of UTF-8 text, each as its UTF-8 bytes.
std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& cp : codePoints(text)) out.emplace_back(text.substr(cp.begin, cp.end - cp.begin));
  return out;
}

enum class Kind { Letter, Number, Space, Other };

// White space is tested before the categories. Combining marks, punctuation and symbols end up in
// Other, as do invalid bytes, which therefore still reach the encoder inside a piece.
Kind kindOf(UChar32 c) {
  if (c < 0) return Kind::Other;
  if (u_isUWhiteSpace(c)) return Kind::Space;
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER: return Kind::Letter;
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return Kind::Number;
    default: return Kind::Other;
  }
}

// GPT-2's pre-tokenisation: 's|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+
std::vector<std::string_view> pretokenize(std::string_view text) {
  // Walks the text once and tries the alternatives in the pattern's order. The pieces are views
  // into `text`, which must outlive them, and joined together they give the whole text back.
  const std::vector<CodePoint> cps = codePoints(text);
  std::vector<std::string_view> out;
  const size_t n = cps.size();
  auto piece = [&](size_t from, size_t to) { out.push_back(text.substr(cps[from].begin, cps[to - 1].end - cps[from].begin)); };
  size_t i = 0;
  while (i < n) {
    // Reached only when a piece starts at the apostrophe: "don't" gives "don" and "'t", but in
    // "!'s" the punctuation run takes the apostrophe first, giving "!'" and "s".
    if (cps[i].c == '\'' && i + 1 < n) {
      // The pattern is case-sensitive: only lower-case suffixes count.
      const UChar32 ra = cps[i + 1].c, rb = i + 2 < n ? cps[i + 2].c : 0;
      if (ra == 's' || ra == 't' || ra == 'm' || ra == 'd') {
        piece(i, i + 2);
        i += 2;
        continue;
      }
      if ((ra == 'r' && rb == 'e') || (ra == 'v' && rb == 'e') || (ra == 'l' && rb == 'l')) {
        piece(i, i + 3);
        i += 3;
        continue;
      }
    }
    size_t j = i;
    // Only a plain space joins the piece after it, so " hello" stays whole while a tab before a
    // word becomes a piece of its own.
    const bool leadingSpace = cps[i].c == ' ' && i + 1 < n && kindOf(cps[i + 1].c) != Kind::Space;
    if (leadingSpace) j = i + 1;
    const Kind k = kindOf(cps[j].c);
    if (k != Kind::Space) {
      // Starts at j, past the optional space, and takes at least one character, so the loop moves
      // forward.
      size_t e = j;
      while (e < n && kindOf(cps[e].c) == k) ++e;
      piece(i, e);
      i = e;
      continue;
    }
    // White space: a run, leaving its last character to start the next piece when one follows.
    size_t e = i;
    while (e < n && kindOf(cps[e].c) == Kind::Space) ++e;
    // For "a", two spaces and "b", the run of two shrinks to one and the second space starts " b".
    // A run at the end of the text stays whole, and a single character is not given up, as the
    // piece would be empty.
    if (e < n && e - i > 1) e -= 1;
    piece(i, e);
    i = e;
  }
  return out;
}

// The order of the lines matters: a pair's position in the result becomes its rank, and lower
// ranks merge first.
std::vector<std::pair<std::string, std::string>> readMerges(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> merges;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // getline leaves the carriage return of a Windows line ending, which would otherwise become
    // part of the second half.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.rfind("#version", 0) == 0) continue;
    const auto space = line.find(' ');
    // Both halves must be non-empty; an empty one could not match any part in bpe.
    if (space == std::string::npos || space == 0 || space + 1 >= line.size()) throw Error("merges.txt has a malformed line");
    merges.emplace_back(line.substr(0, space), line.substr(space + 1));
  }
  return merges;
}

// An entry with an unusable id is skipped here, whereas one in the vocabulary is an error. An
// entry replaces an earlier special token of the same text.
void addSpecials(const nlohmann::json& added, std::map<std::string, int>& specials) {
  if (!added.is_object()) throw Error("added_tokens.json is not a JSON object");
  for (const auto& [text, id] : added.items())
    if (id.is_number_integer() && id.get<long long>() >= 0 && id.get<long long>() < 1'000'000) specials[text] = static_cast<int>(id.get<long long>());
}

}  // namespace

Tokenizer Tokenizer::load(const std::filesystem::path& folder) {
  TokenizerFiles files;
  // A missing file leaves its string empty, which is how parse tells what is available.
  auto read = [&](const char* name, std::string& into) {
    if (std::filesystem::exists(folder / name)) into = readTextFile(folder / name);
  };
  read("vocab.json", files.vocabJson);
  read("merges.txt", files.merges);
  // tokenizer.json is the fallback, read only if one of the other two is missing or empty.
  if (files.vocabJson.empty() || files.merges.empty()) read("tokenizer.json", files.tokenizerJson);
  read("added_tokens.json", files.addedTokensJson);
  return parse(files);
}

// Works on file contents alone and touches no disk. The pair vocab.json and merges.txt wins over
// tokenizer.json, and both must be present to count.
Tokenizer Tokenizer::parse(const TokenizerFiles& files) {
  std::unordered_map<std::string, int> vocabulary;
  std::vector<std::pair<std::string, std::string>> merges;
  std::map<std::string, int> specials;
  // The upper limit also bounds memory, because the constructor sizes its tables by the highest
  // id.
  auto validId = [](const nlohmann::json& id) { return id.is_number_integer() && id.get<long long>() >= 0 && id.get<long long>() < 1'000'000; };
  auto readVocabulary = [&](const nlohmann::json& vocab, const std::string& where) {
    if (!vocab.is_object()) throw Error(where + " has no vocabulary object");
    for (const auto& [text, id] : vocab.items()) {
      if (!validId(id)) throw Error(where + " has an invalid token id");
      vocabulary[text] = static_cast<int>(id.get<long long>());
    }
  };
  auto parseJson = [](const std::string& text, const std::string& where) {
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) throw Error(where + " is not valid JSON");
    return json;
  };
  // JSON access below can throw the library's own exceptions; they are turned into Error so that
  // callers meet one type.
  try {
    if (!files.vocabJson.empty() && !files.merges.empty()) {
      readVocabulary(parseJson(files.vocabJson, "vocab.json"), "vocab.json");
      merges = readMerges(files.merges);
    } else if (!files.tokenizerJson.empty()) {
      const auto json = parseJson(files.tokenizerJson, "tokenizer.json");
      if (!json.is_object() || !json.contains("model") || !json["model"].is_object()) throw Error("tokenizer.json has no model");
      const auto& model = json["model"];
      // A missing vocabulary is passed on as a null value, which readVocabulary refuses with its
      // usual message.
      readVocabulary(model.contains("vocab") ? model["vocab"] : nlohmann::json(), "tokenizer.json");
      if (model.contains("merges") && model["merges"].is_array()) {
        for (const auto& m : model["merges"]) {
          // Merges come in two spellings, the string "a b" or the array ["a", "b"]. Both end up as
          // the same pair.
          if (m.is_string()) {
            const auto text = m.get<std::string>();
            const auto space = text.find(' ');
            if (space == std::string::npos) throw Error("tokenizer.json has a malformed merge");
            merges.emplace_back(text.substr(0, space), text.substr(space + 1));
          } else if (m.is_array() && m.size() == 2 && m[0].is_string() && m[1].is_string()) {
            merges.emplace_back(m[0].get<std::string>(), m[1].get<std::string>());
          } else {
            throw Error("tokenizer.json has a malformed merge");
          }
        }
      }
      if (json.contains("added_tokens") && json["added_tokens"].is_array())
        for (const auto& t : json["added_tokens"])
          if (t.is_object() && t.contains("id") && validId(t["id"]) && t.contains("content") && t["content"].is_string())
            specials[t["content"].get<std::string>()] = static_cast<int>(t["id"].get<long long>());
    } else {
      throw Error("the tokenizer is missing (vocab.json and merges.txt, or tokenizer.json)");
    }
    // Read last, so its ids win over those from tokenizer.json.
    if (!files.addedTokensJson.empty()) addSpecials(parseJson(files.addedTokensJson, "added_tokens.json"), specials);
  } catch (const nlohmann::json::exception& e) {
    throw Error(std::string("the tokenizer files are malformed: ") + e.what());
  }
  if (vocabulary.empty()) throw Error("the tokenizer's vocabulary is empty");
  return Tokenizer(std::move(vocabulary), merges, specials);
}

Tokenizer::Tokenizer(std::unordered_map<std::string, int> vocabulary, const std::vector<std::pair<std::string, std::string>>& merges,
                     const std::map<std::string, int>& specials)
    : vocabulary_(std::move(vocabulary)), specials_(specials) {
  // Starting at -1 makes the tables empty when there are no ids at all.
  int highest = -1;
  for (const auto& [text, id] : vocabulary_) highest = std::max(highest, id);
  for (const auto& [text, id] : specials_) highest = std::max(highest, id);
  // Ids may have gaps; an unused one keeps an empty text and decodes to nothing.
  idToText_.assign(static_cast<size_t>(highest + 1), std::string());
  special_.assign(idToText_.size(), false);
  for (const auto& [text, id] : vocabulary_) idToText_[static_cast<size_t>(id)] = text;
  // The vocabulary itself holds <|endoftext|>: whatever is spelt as a control token is one.
  for (const auto& [text, id] : vocabulary_)
    if (text.size() > 4 && text.rfind("<|", 0) == 0 && text.compare(text.size() - 2, 2, "|>") == 0) specials_.emplace(text, id);
  // Erasing the text from the vocabulary is what stops encode from finding it: "<|endoftext|>"
  // typed in ordinary text is split up like any other characters. The id table keeps the text.
  for (const auto& [text, id] : specials_) {
    idToText_[static_cast<size_t>(id)] = text;
    special_[static_cast<size_t>(id)] = true;
    vocabulary_.erase(text);
  }
  // The index is the rank, and emplace keeps the first, lower rank of a repeated pair. A space can
  // separate the halves because the byte-level form writes the space byte as U+0120.
  for (size_t r = 0; r < merges.size(); ++r) mergeRanks_.emplace(merges[r].first + " " + merges[r].second, static_cast<int>(r));
}

bool Tokenizer::isSpecial(int id) const { return id >= 0 && static_cast<size_t>(id) < special_.size() && special_[static_cast<size_t>(id)]; }

// Gives an empty string for special tokens and for ids outside the table, so decode passes over
// them.
std::string Tokenizer::bytes(int id) const {
  if (id < 0 || static_cast<size_t>(id) >= idToText_.size() || special_[static_cast<size_t>(id)]) return {};
  return fromByteLevel(idToText_[static_cast<size_t>(id)]);
}

// Joins bytes, not characters, so a character split between two tokens comes out whole again.
std::string Tokenizer::decode(const std::vector<int>& ids) const {
  std::string out;
  for (int id : ids) out += bytes(id);
  return out;
}

// Takes byte-level text and repeatedly merges the adjacent pair of lowest rank. With "l o" at rank
// 0 and "lo w" at rank 1, "low" goes from l, o, w to lo, w and then to low. Each round shortens
// the list, so the loop ends.
std::vector<std::string> Tokenizer::bpe(const std::string& word) const {
  std::vector<std::string> parts = characters(word);
  while (parts.size() > 1) {
    int bestRank = INT_MAX;
    size_t best = 0;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      auto it = mergeRanks_.find(parts[i] + " " + parts[i + 1]);
      if (it != mergeRanks_.end() && it->second < bestRank) {
        bestRank = it->second;
        best = i;
      }
    }
    // None of the remaining neighbours has a merge, so the parts are final.
    if (bestRank == INT_MAX) break;
    // Merge every occurrence of the best pair, left to right.
    const std::string left = parts[best], right = parts[best + 1];
    std::vector<std::string> merged;
    for (size_t i = 0; i < parts.size();) {
      // Overlapping matches go to the left one: "aaa" with the pair a, a gives "aa" and "a".
      if (i + 1 < parts.size() && parts[i] == left && parts[i + 1] == right) {
        merged.push_back(left + right);
        i += 2;
      } else {
        merged.push_back(parts[i]);
        ++i;
      }
    }
    parts = std::move(merged);
  }
  return parts;
}

// Empty text gives no ids. Characters that the vocabulary lacks even singly are left out without
// an error, so decoding the result need not restore the text exactly.
std::vector<int> Tokenizer::encode(std::string_view text) const {
  std::vector<int> out;
  for (const auto piece : pretokenize(text)) {
    for (const auto& part : bpe(toByteLevel(piece))) {
      auto it = vocabulary_.find(part);
      if (it != vocabulary_.end()) {
        out.push_back(it->second);
        continue;
      }
      // A piece the vocabulary lacks: its characters one by one, as far as they are known.
      for (const auto& ch : characters(part)) {
        auto c = vocabulary_.find(ch);
        if (c != vocabulary_.end()) out.push_back(c->second);
      }
    }
  }
  return out;
}

}  // namespace orlin::whisper
