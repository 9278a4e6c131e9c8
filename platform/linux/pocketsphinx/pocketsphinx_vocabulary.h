// What a decoder takes from contextual strings, and how they shape the words it reports.
//
// The n-gram model already knows most words, so a phrase of known words gains its spelling
// only: a recognised "will smith" is reported as "Will Smith" when the host gave that phrase,
// while "will" elsewhere stays as it is. A word missing from the dictionary is learnt when it is
// made of two to four known words ("GitHub" from "git" and "hub"): it is added with their
// joined pronunciations and reported in the host's spelling. A learnt word stays in the warm
// decoder; a later stream that does not ask for it again reports it as the words it was made
// of, so one recording's vocabulary never shows in another's text.
#pragma once

#include <map>
#include <string>
#include <vector>

typedef struct ps_decoder_s ps_decoder_t;

namespace orlin::platform {

class ContextualSpellings {
 public:
  // Reported forms of recognised (lower-case) decoder words, one for each word, in order.
  std::vector<std::string> apply(const std::vector<std::string>& words) const;

  struct Phrase {
    std::vector<std::string> words;    // lower case, as the decoder spells them
    std::vector<std::string> spelled;  // as the host spelt them
  };
  std::vector<Phrase> phrases;                 // longest first
  std::map<std::string, std::string> learnt;   // asked for by this stream: the host's spelling
  std::map<std::string, std::string> foreign;  // learnt for earlier streams: the words they were made of
};

// Adds learnable compound words to the decoder's dictionary (recording them in `learntWords`,
// the decoder's own record of what it learnt, kept from stream to stream) and returns how this
// stream reports words.
ContextualSpellings applyContextualStrings(ps_decoder_t* decoder, const std::vector<std::string>& contextualStrings,
                                           std::map<std::string, std::string>& learntWords);

}  // namespace orlin::platform
