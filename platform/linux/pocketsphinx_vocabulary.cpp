#include "platform/linux/pocketsphinx_vocabulary.h"

#include <pocketsphinx.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace orlin::platform {

namespace {

constexpr size_t kLongestLearnable = 40;
constexpr int kMostParts = 4;

std::optional<std::string> pronunciation(ps_decoder_t* ps, const std::string& word) {
  char* phones = ps_lookup_word(ps, word.c_str());
  if (!phones) return std::nullopt;
  std::string out(phones);
  std::free(phones);
  return out;
}

// The joined pronunciation of `word` split into two to four known words of at least two
// letters each, preferring the fewest parts.
std::optional<std::string> compoundPronunciation(ps_decoder_t* ps, const std::string& word) {
  const size_t n = word.size();
  // best[i]: fewest parts covering word[0, i) and the pronunciation so far.
  std::vector<std::optional<std::pair<int, std::string>>> best(n + 1);
  best[0] = std::make_pair(0, std::string());
  for (size_t i = 0; i < n; ++i) {
    if (!best[i] || best[i]->first >= kMostParts) continue;
    for (size_t j = i + 2; j <= n; ++j) {
      if (i == 0 && j == n) continue;  // the whole word is not a part of itself
      auto phones = pronunciation(ps, word.substr(i, j - i));
      if (!phones) continue;
      const int parts = best[i]->first + 1;
      if (!best[j] || best[j]->first > parts)
        best[j] = std::make_pair(parts, best[i]->second + (best[i]->second.empty() ? "" : " ") + *phones);
    }
  }
  if (!best[n] || best[n]->first < 2) return std::nullopt;
  return best[n]->second;
}

std::string lowerAscii(const std::string& s) {
  std::string out = s;
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool learnable(const std::string& word) {
  if (word.size() < 4 || word.size() > kLongestLearnable) return false;
  for (unsigned char c : word)
    if (!std::isalpha(c) && c != '\'') return false;
  return true;
}

}  // namespace

std::map<std::string, std::string> applyContextualStrings(ps_decoder_t* ps,
                                                          const std::vector<std::string>& contextualStrings) {
  std::map<std::string, std::string> spellings;
  std::vector<std::pair<std::string, std::string>> toLearn;  // word, pronunciation
  for (const auto& phrase : contextualStrings) {
    std::istringstream words(phrase);
    std::string word;
    while (words >> word) {
      const std::string lower = lowerAscii(word);
      if (pronunciation(ps, lower)) {
        if (lower != word) spellings[lower] = word;
        continue;
      }
      if (!learnable(lower) || spellings.count(lower)) continue;
      if (auto phones = compoundPronunciation(ps, lower)) {
        toLearn.emplace_back(lower, *phones);
        spellings[lower] = word;
      }
    }
  }
  // Rebuilding the search is costly: only the last addition asks for it.
  for (size_t i = 0; i < toLearn.size(); ++i) {
    const bool last = i + 1 == toLearn.size();
    if (ps_add_word(ps, toLearn[i].first.c_str(), toLearn[i].second.c_str(), last ? TRUE : FALSE) < 0)
      spellings.erase(toLearn[i].first);
  }
  return spellings;
}

}  // namespace orlin::platform
