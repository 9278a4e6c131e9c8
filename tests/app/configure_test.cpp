/*
 * Checks how a configure request becomes settings: what an empty request leaves behind, and what
 * single fields do with values of the right and the wrong type. Both tests pass a request and the
 * locale in force to one function and look only at what it returns, so no helper runs and no state
 * is carried between cases.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

using namespace orlin;

namespace {

TEST(Configure, EmptyRequestKeepsLocaleAndRestoresEveryDefault) {
  // The locale is the one old value handed in, so it alone can survive; the other fields have to
  // come out as their defaults.
  const ConfigureRequest r = readConfigureRequest(Json::object(), "de-DE");
  const Settings& s = r.settings;
  EXPECT_EQ(s.locale, "de-DE");
  EXPECT_TRUE(s.contextualStrings.empty());
  EXPECT_TRUE(s.alternates.empty());
  EXPECT_EQ(s.micPreference, "auto");
  EXPECT_EQ(s.engine, "apple");
  EXPECT_FALSE(s.muteAudio);
  EXPECT_TRUE(s.captureContextText);
  // Durations are held in seconds although the request gives this one in milliseconds: 400 there
  // becomes 0.4 here.
  EXPECT_DOUBLE_EQ(s.minHold, 0.25);
  EXPECT_DOUBLE_EQ(s.maxRecording, 1200);
  EXPECT_FALSE(s.audioDir);
  EXPECT_FALSE(s.keepAudio);
  EXPECT_TRUE(s.hotkeysEnabled);
  EXPECT_TRUE(r.outside.micRanking.empty());
  EXPECT_TRUE(r.outside.soundsEnabled);
  EXPECT_FLOAT_EQ(r.outside.soundVolume, 0.6f);
  EXPECT_TRUE(r.outside.cues.empty());
  EXPECT_FALSE(r.doubleTapHandsFree);
  EXPECT_FALSE(r.tripleTapNotes);
}

// Each row: a request field, a value, and what the request must then hold.
struct FieldCase {
  // Shown in the failure message, since all rows share one check.
  const char* name;
  Json request;
  // Takes the whole request because fields end up in different places: in settings, in outside, or
  // directly on the request.
  std::function<bool(const ConfigureRequest&)> holds;
};

TEST(Configure, FieldTable) {
  // A value of the wrong type gives the default, except for the locale, which keeps the one passed
  // in. A list drops only its bad elements, so "Orlin", 3, "Kubernetes" leaves two strings, but
  // one bad cue empties the whole map. Numbers pass as booleans: 1 turns muteAudio on and 0 turns
  // hotkeys off, while the string "no" leaves them on. A volume of 7 is kept as it is, so whoever
  // uses it cannot count on a range of 0 to 1.
  const std::vector<FieldCase> cases = {
      {"locale", {{"locale", "fr-FR"}}, [](auto& r) { return r.settings.locale == "fr-FR"; }},
      {"locale wrong type kept", {{"locale", 5}}, [](auto& r) { return r.settings.locale == "en-US"; }},
      {"contextualStrings", {{"contextualStrings", {"Orlin", 3, "Kubernetes"}}},
       [](auto& r) { return r.settings.contextualStrings == std::vector<std::string>{"Orlin", "Kubernetes"}; }},
      {"altLanguages", {{"altLanguages", {"de-DE"}}},
       [](auto& r) { return r.settings.alternates == std::vector<std::string>{"de-DE"}; }},
      {"mic", {{"mic", "usb-mic"}}, [](auto& r) { return r.settings.micPreference == "usb-mic"; }},
      {"mic wrong type", {{"mic", true}}, [](auto& r) { return r.settings.micPreference == "auto"; }},
      {"micRanking", {{"micRanking", {"a", "b"}}},
       [](auto& r) { return r.outside.micRanking == std::vector<std::string>{"a", "b"}; }},
      {"engine", {{"engine", "none"}}, [](auto& r) { return r.settings.engine == "none"; }},
      {"muteAudio as 1", {{"muteAudio", 1}}, [](auto& r) { return r.settings.muteAudio; }},
      {"captureContextText", {{"captureContextText", false}}, [](auto& r) { return !r.settings.captureContextText; }},
      {"minHoldMs 400", {{"minHoldMs", 400}}, [](auto& r) { return r.settings.minHold == 0.4; }},
      {"minHoldMs as string", {{"minHoldMs", "400"}}, [](auto& r) { return r.settings.minHold == 0.25; }},
      {"maxRecordingSec 90", {{"maxRecordingSec", 90}}, [](auto& r) { return r.settings.maxRecording == 90; }},
      {"audioDir", {{"audioDir", "/tmp/a"}}, [](auto& r) { return r.settings.audioDir == "/tmp/a"; }},
      {"audioDir wrong type", {{"audioDir", 1}}, [](auto& r) { return !r.settings.audioDir; }},
      {"audioDir empty means none", {{"audioDir", ""}}, [](auto& r) { return !r.settings.audioDir; }},
      {"keepAudio", {{"keepAudio", true}}, [](auto& r) { return r.settings.keepAudio; }},
      {"sounds", {{"sounds", false}}, [](auto& r) { return !r.outside.soundsEnabled; }},
      {"soundVolume", {{"soundVolume", 0.25}}, [](auto& r) { return r.outside.soundVolume == 0.25f; }},
      {"soundVolume unbounded", {{"soundVolume", 7}}, [](auto& r) { return r.outside.soundVolume == 7.0f; }},
      {"cues", {{"cues", {{"start", "/s.wav"}, {"stop", "/t.wav"}}}},
       [](auto& r) { return r.outside.cues.size() == 2 && r.outside.cues.at("stop") == "/t.wav"; }},
      {"cues with a number", {{"cues", {{"start", "/s.wav"}, {"stop", 3}}}},
       [](auto& r) { return r.outside.cues.empty(); }},
      {"cues not an object", {{"cues", {"a"}}}, [](auto& r) { return r.outside.cues.empty(); }},
      {"doubleTapHandsFree", {{"doubleTapHandsFree", true}}, [](auto& r) { return r.doubleTapHandsFree; }},
      {"tripleTapNotes", {{"tripleTapNotes", true}}, [](auto& r) { return r.tripleTapNotes; }},
      {"hotkeysEnabled 0", {{"hotkeysEnabled", 0}}, [](auto& r) { return !r.settings.hotkeysEnabled; }},
      {"hotkeysEnabled string", {{"hotkeysEnabled", "no"}}, [](auto& r) { return r.settings.hotkeysEnabled; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row is read afresh with "en-US" in force, which is the value the row with the mistyped
    // locale expects back.
    EXPECT_TRUE(c.holds(readConfigureRequest(c.request, "en-US")));
  }
}

}  // namespace
