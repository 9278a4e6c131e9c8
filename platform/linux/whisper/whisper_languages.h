// Whisper's languages as locale identifiers. The models name a language by its code ("en",
// "de", "haw"); locales are BCP 47 tags. Each code is offered as the bare language tag, Javanese
// ("jw" in the models) as "jv", and English also as "en-US", the helper's default locale. Any tag
// whose language subtag a model knows is served by it ("en-GB", "de-CH", "zh-Hant-TW"), with the
// usual aliases (Norwegian Bokmål "nb" is "no", the old "iw", "in", "ji" are "he", "id", "yi",
// Filipino "fil" is Tagalog "tl").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orlin::platform::whisper_languages {

// The 99 languages of the multilingual models, in the models' order.
const std::vector<std::string>& multilingual();
// The languages of a checkpoint, from its config.json (an English-only vocabulary, the larger
// vocabulary of the third large release with Cantonese); empty when it cannot be read.
std::vector<std::string> ofCheckpoint(const std::filesystem::path& folder);
// The languages a hub name promises before it is downloaded: English alone for ".en" models.
std::vector<std::string> ofName(const std::string& name);

// The locales offered for these language codes, sorted.
std::vector<std::string> locales(const std::vector<std::string>& codes);
// The model's code for a locale ("en-US" -> "en", "jv-ID" -> "jw", "nb_NO" -> "no"); empty for
// a malformed identifier.
std::string codeOf(const std::string& locale);

}  // namespace orlin::platform::whisper_languages
