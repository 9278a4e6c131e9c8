/*
 * Works out how a stream's contextual strings change the decoder and the words it reports.
 * applyContextualStrings() sorts words into known, already learnt, learnable as a compound or
 * unusable, adds the new compounds to the dictionary and returns the spellings; apply() then
 * rewrites recognised words one by one and lets whole phrases override that. learntWords must stay
 * with the same decoder from call to call, since it mirrors what was added to that dictionary.
 */
#include "platform/linux/pocketsphinx/pocketsphinx_vocabulary.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace orlin::platform {

namespace {

// compound() may look up nearly every substring, so its cost grows with the square of the length;
// 40 letters keep it under 800 lookups.
constexpr size_t kLongestLearnable = 40;
constexpr int kMostParts = 4;

std::optional<std::string> pronunciation(ps_decoder_t* ps, const std::string& word) {
  char* phones = ps_lookup_word(ps, word.c_str());
  if (!phones) return std::nullopt;
  std::string out(phones);
  // ps_lookup_word hands over a string that the caller must free.
  std::free(phones);
  return out;
}

struct Compound {
  std::string phones;
  std::string parts;  // the known words, space-separated
};

// `word` split into two to four known words of at least two letters each, preferring the
// fewest parts.
std::optional<Compound> compound(ps_decoder_t* ps, const std::string& word) {
  const size_t n = word.size();
  struct Best {
    int parts;
    Compound joined;
  };
  // best[i]: fewest parts covering word[0, i).
  std::vector<std::optional<Best>> best(n + 1);
  best[0] = Best{0, {}};
  for (size_t i = 0; i < n; ++i) {
    if (!best[i] || best[i]->parts >= kMostParts) continue;
    for (size_t j = i + 2; j <= n; ++j) {
      if (i == 0 && j == n) continue;  // the whole word is not a part of itself
      const std::string part = word.substr(i, j - i);
      auto phones = pronunciation(ps, part);
      if (!phones) continue;
      const int parts = best[i]->parts + 1;
      // On a tie the split found first stays, which is the one with the longer last part.
      if (best[j] && best[j]->parts <= parts) continue;
      const Compound& before = best[i]->joined;
      const char* space = before.phones.empty() ? "" : " ";
      // For "github", "git" fills best[3] with one part, and "hub" from there fills best[6] with
      // two.
      best[j] = Best{parts, {before.phones + space + *phones, before.parts + space + part}};
    }
  }
  if (!best[n] || best[n]->parts < 2) return std::nullopt;
  return best[n]->joined;
}

std::string lowerAscii(const std::string& s) {
  std::string out = s;
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool learnable(const std::string& word) {
  // Four letters is the shortest word that can hold two parts of two.
  if (word.size() < 4 || word.size() > kLongestLearnable) return false;
  for (unsigned char c : word)
    if (!std::isalpha(c) && c != '\'') return false;
  return true;
}

}  // namespace

std::vector<std::string> ContextualSpellings::apply(const std::vector<std::string>& words) const {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const auto& word : words) {
    if (auto it = learnt.find(word); it != learnt.end()) {
      out.push_back(it->second);
    } else if (auto other = foreign.find(word); other != foreign.end()) {
      // One entry may hold several words, such as "git hub", so out keeps one entry for each input
      // word and callers can pair them by index.
      out.push_back(other->second);
    } else {
      out.push_back(word);
    }
  }
  for (size_t i = 0; i < words.size();) {
    const Phrase* match = nullptr;
    for (const auto& phrase : phrases) {
      const size_t n = phrase.words.size();
      // Matching uses the decoder's words, not out, so spellings put there by the first pass
      // cannot hide a phrase.
      if (i + n <= words.size() && std::equal(phrase.words.begin(), phrase.words.end(), words.begin() + static_cast<std::ptrdiff_t>(i))) {
        match = &phrase;
        break;
      }
    }
    if (!match) {
      ++i;
      continue;
    }
    for (size_t k = 0; k < match->words.size(); ++k) out[i + k] = match->spelled[k];
    i += match->words.size();
  }
  return out;
}

ContextualSpellings applyContextualStrings(ps_decoder_t* ps, const std::vector<std::string>& contextualStrings,
                                           std::map<std::string, std::string>& learntWords) {
  ContextualSpellings spellings;
  std::vector<std::pair<std::string, Compound>> toLearn;
  for (const auto& text : contextualStrings) {
    ContextualSpellings::Phrase phrase;
    std::istringstream words(text);
    std::string word;
    bool usable = true;
    while (usable && words >> word) {
      const std::string lower = lowerAscii(word);
      phrase.words.push_back(lower);
      phrase.spelled.push_back(word);
      if (learntWords.count(lower)) {
        spellings.learnt[lower] = word;
      } else if (pronunciation(ps, lower)) {
        continue;
      } else if (auto pending = std::find_if(toLearn.begin(), toLearn.end(), [&](const auto& l) { return l.first == lower; });
                 pending != toLearn.end()) {
        // Words in toLearn are not in the dictionary yet, so without this check a repeated word
        // would be split and added twice.
        spellings.learnt[lower] = word;
      } else if (auto parts = learnable(lower) ? compound(ps, lower) : std::nullopt) {
        toLearn.emplace_back(lower, *parts);
        spellings.learnt[lower] = word;
      } else {
        usable = false;  // a word the decoder can never report: the phrase cannot match
      }
    }
    if (usable && !phrase.words.empty() && phrase.words != phrase.spelled) spellings.phrases.push_back(std::move(phrase));
  }
  // Rebuilding the search is costly: only the last addition asks for it.
  for (size_t i = 0; i < toLearn.size(); ++i) {
    const bool last = i + 1 == toLearn.size();
    const auto& [word, parts] = toLearn[i];
    if (ps_add_word(ps, word.c_str(), parts.phones.c_str(), last ? TRUE : FALSE) < 0) {
      // The decoder will not report a word it refused, so its spelling goes and learntWords does
      // not record it.
      spellings.learnt.erase(word);
      continue;
    }
    learntWords[word] = parts.parts;
  }
  for (const auto& [word, parts] : learntWords)
    if (!spellings.learnt.count(word)) spellings.foreign[word] = parts;
  // apply() takes the first match, so longer phrases must come first; equal lengths keep the
  // host's order.
  std::stable_sort(spellings.phrases.begin(), spellings.phrases.end(),
                   [](const auto& a, const auto& b) { return a.words.size() > b.words.size(); });
  return spellings;
}

}  // namespace orlin::platform
