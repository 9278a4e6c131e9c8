// What a decoder can take from contextual strings: spellings for the words it knows and
// compound words it can learn from known parts.
#pragma once

#include <map>
#include <string>
#include <vector>

typedef struct ps_decoder_s ps_decoder_t;

namespace orlin::platform {

// Adds learnable compound words to the decoder's dictionary and returns the spelling of every
// contextual word the decoder can now recognise, keyed by its lower-case form.
std::map<std::string, std::string> applyContextualStrings(ps_decoder_t* decoder,
                                                          const std::vector<std::string>& contextualStrings);

}  // namespace orlin::platform
