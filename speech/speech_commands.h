// The speech commands of the host protocol: "transcribeFile", "locales" and "ensureAssets".
#pragma once

namespace orlin {
class Helper;

void addSpeechCommands(Helper& helper);

}  // namespace orlin
