// The settings file: defaults, a full file, and every kind of mistake with its line.
#include "orlin/config.h"
#include "orlin/shortcut_names.h"
#include "orlin/helper_settings.h"
#include "orlin/sound_cues.h"
#include "tests/support/child_process.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace orlin::host {
namespace {

// The default text and the Config struct state the same defaults in two places. This test fails
// when one is changed without the other.
TEST(Config, TheDefaultFileReadsBackAsTheDefaults) {
  auto reading = parseConfig(defaultConfigText());
  ASSERT_TRUE(reading.config) << reading.problem.describe("default");
  EXPECT_EQ(*reading.config, Config{});
  EXPECT_NE(defaultConfigText().find("# Hold to dictate"), std::string::npos);
}

TEST(Config, AnEmptyFileGivesTheDefaults) {
  auto reading = parseConfig("");
  ASSERT_TRUE(reading.config);
  EXPECT_EQ(*reading.config, Config{});
}

TEST(Config, EverySettingIsRead) {
  auto reading = parseConfig(R"(
[shortcuts]
push_to_talk = ["Cmd", "Shift", "Space"]
hands_free = ["f5"]
command = ["fn", "mouse4"]
min_hold_ms = 400
[audio]
microphone = "usbmic"
sounds = false
sound_volume = 1
keep_audio = true
[speech]
language = "de-DE"
other_languages = ["en-US", "fr-FR"]
model = "openai/whisper-small"
models = "/srv/models"
[polish]
enabled = true
server = "http://127.0.0.1:9000"
instructions = "Tidy"
command_instructions = "Do it"
[insert]
restore_delay_ms = 900
spacing = false
)");
  ASSERT_TRUE(reading.config) << reading.problem.describe("f");
  const Config& c = *reading.config;
  // The spelling is kept as written: "Cmd" is not lowercased here, nor in the command for the
  // helper below.
  EXPECT_EQ(c.pushToTalk, (std::vector<std::string>{"Cmd", "Shift", "Space"}));
  EXPECT_EQ(c.handsFree, (std::vector<std::string>{"f5"}));
  EXPECT_EQ(c.command, (std::vector<std::string>{"fn", "mouse4"}));
  EXPECT_EQ(c.minHoldMs, 400);
  EXPECT_EQ(c.microphone, "usbmic");
  EXPECT_FALSE(c.sounds);
  // The file says 1, not 1.0: a whole number is accepted where a fraction is expected.
  EXPECT_DOUBLE_EQ(c.soundVolume, 1.0);
  EXPECT_TRUE(c.keepAudio);
  EXPECT_EQ(c.language, "de-DE");
  EXPECT_EQ(c.otherLanguages, (std::vector<std::string>{"en-US", "fr-FR"}));
  EXPECT_EQ(c.speechModel, "openai/whisper-small");
  EXPECT_EQ(c.speechModels, "/srv/models");
  EXPECT_TRUE(c.polish);
  EXPECT_EQ(c.polishServer, "http://127.0.0.1:9000");
  EXPECT_EQ(c.polishInstructions, "Tidy");
  EXPECT_EQ(c.commandInstructions, "Do it");
  EXPECT_EQ(c.restoreDelayMs, 900);
  EXPECT_FALSE(c.spacing);

  // The command uses its own key names, such as locale for language and mic for microphone, so a
  // renamed key has to be changed on both sides.
  const Json configure = configureCommand(c, "/data/audio");
  EXPECT_EQ(configure["cmd"], "configure");
  EXPECT_EQ(configure["hotkeys"]["pushToTalk"], Json({"Cmd", "Shift", "Space"}));
  EXPECT_EQ(configure["hotkeys"]["command"], Json({"fn", "mouse4"}));
  EXPECT_EQ(configure["locale"], "de-DE");
  EXPECT_EQ(configure["altLanguages"], Json({"en-US", "fr-FR"}));
  EXPECT_EQ(configure["mic"], "usbmic");
  EXPECT_EQ(configure["minHoldMs"], 400);
  EXPECT_EQ(configure["sounds"], false);
  EXPECT_EQ(configure["audioDir"], "/data/audio");
  // The folder is sent only when audio is to be kept. The settings above have keep_audio = true,
  // while the defaults leave the key out altogether.
  EXPECT_FALSE(configureCommand(Config{}, "/data/audio").contains("audioDir"));
}

// line is the expected line, counted from 1, and says is a piece of text that may stand anywhere
// in the message.
struct Mistake {
  const char* text;
  int line;
  const char* says;
};

TEST(Config, AMistakeNamesItsLineAndTheProblem) {
  const Mistake mistakes[] = {
      {"[shortcuts]\npush_to_talk = [\"ctrl\", \"opt\"\n[audio]\n", 3, "expected comma or closing"},
      {"[shortcuts]\npush_to_talk = [\"ctrl\"\n", 2, "end-of-file"},
      {"[audio]\nsounds = yes\n", 2, ""},
      {"\n\n[shortcuts]\npush_to_talk = [\"ctrl\", \"hyperr\"]\n", 4, "unknown shortcut name \"hyperr\""},
      {"[shortcuts]\ncommand = [\"ctrl\", \"a\", \"b\"]\n", 2, "more than one key"},
      {"[shortcuts]\nhands_free = []\n", 2, "an empty shortcut"},
      {"[shortcuts]\nhands_free = \"ctrl\"\n", 2, "must be a list"},
      {"[shortcuts]\nhands_free = [\"ctrl\", 3]\n", 2, "only names in quotes"},
      {"[audio]\nsounds = 1\n", 2, "sounds must be true or false"},
      {"[audio]\nsound_volume = 3.5\n", 2, "between 0 and 1"},
      {"[insert]\nrestore_delay_ms = \"600\"\n", 2, "whole number"},
      {"[insert]\nrestore_delay_ms = -5\n", 2, "between 0 and 10000"},
      {"[speech]\nlanguage = 5\n", 2, "language must be a string"},
      {"[speech]\nlangauge = \"en-US\"\n", 2, "unknown setting \"langauge\" in [speech]"},
      {"[sounds]\nvolume = 1\n", 1, "unknown section [sounds]"},
      {"sounds = true\n", 1, "unknown section [sounds]"},
      {"[audio]\nstart_sound = \"bell.oga\"\n", 2, "full path of a sound file"},
      {"[audio]\nstop_sound = \"\"\n", 2, "must be \"none\""},
      {"[speech]\nmodel = \"whisper-base\"\n", 2, "Hugging Face model name"},
      {"[speech]\nmodel = \"openai/../../etc\"\n", 2, "Hugging Face model name"},
      {"[speech]\nmodel = \"a/b/c\"\n", 2, "Hugging Face model name"},
      {"[speech]\nmodel = 3\n", 2, "model must be a string"},
      {"[speech]\nmodels = \"models\"\n", 2, "full path of a folder"},
  };
  for (const auto& m : mistakes) {
    SCOPED_TRACE(m.text);
    auto reading = parseConfig(m.text, "/home/u/.config/orlin/config.toml");
    ASSERT_FALSE(reading.config);
    EXPECT_EQ(reading.problem.line, m.line);
    EXPECT_FALSE(reading.problem.message.empty());
    EXPECT_NE(reading.problem.message.find(m.says), std::string::npos) << reading.problem.message;
    const std::string described = reading.problem.describe("/home/u/.config/orlin/config.toml");
    EXPECT_EQ(described.rfind("/home/u/.config/orlin/config.toml line " + std::to_string(m.line) + ": ", 0), 0u)
        << described;
  }
}

// The Whisper model: the English-only base for English unless the settings choose; the helper is
// started with it and the store.
TEST(Config, TheSpeechModelAndItsStoreReachTheHelpersEnvironment) {
  struct Case {
    const char* settings;
    const char* model;
    const char* store;
  };
  // Any English region gets the English-only model, en-GB as well as en-US, while de-DE gets the
  // multilingual one. An explicit model wins over the language. A leading ~ is expanded in the
  // store, so "~/m" becomes /home/u/m, but a model written as "~/my-model" is passed on unchanged.
  const Case cases[] = {
      {"", "openai/whisper-base.en", "/data/orlin/models"},
      {"[speech]\nlanguage = \"en-GB\"\n", "openai/whisper-base.en", "/data/orlin/models"},
      {"[speech]\nlanguage = \"de-DE\"\n", "openai/whisper-base", "/data/orlin/models"},
      {"[speech]\nlanguage = \"en-US\"\nmodel = \"openai/whisper-tiny\"\nmodels = \"/srv/m\"\n", "openai/whisper-tiny",
       "/srv/m"},
      {"[speech]\nmodel = \"~/my-model\"\nmodels = \"~/m\"\n", "~/my-model", "/home/u/m"},
  };
  // Fixes what ~ stands for, so the expected store does not depend on who runs the test. It stays
  // set for the rest of the process.
  setenv("HOME", "/home/u", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    auto reading = parseConfig(c.settings);
    ASSERT_TRUE(reading.config) << reading.problem.message;
    auto env = helperEnvironment(*reading.config, "/data/orlin");
    EXPECT_EQ(env["ORLIN_SPEECH_MODEL"], c.model);
    EXPECT_EQ(env["ORLIN_SPEECH_MODELS"], c.store);
    // count looks the variable up without adding it, which the [] used above would do.
    EXPECT_FALSE(env.count("ORLIN_LOCAL_MODEL_URL"));
  }
  EXPECT_NE(defaultConfigText().find("model = \"\""), std::string::npos);
}

// A shortcut that holds every key of another leaves the other unusable: the file is refused at the
// line of the one that holds, naming the other's line (or its default).
TEST(Config, ShortcutsThatHoldAnothersKeysAreAMistakeNamingBothLines) {
  // line is where the refused shortcut stands, and each entry of says must occur somewhere in the
  // message.
  struct Conflict {
    const char* text;
    int line;
    std::vector<std::string> says;
  };
  const Conflict conflicts[] = {
      {"[shortcuts]\npush_to_talk = [\"ctrl\", \"opt\"]\nhands_free = [\"ctrl\", \"opt\", \"space\"]\n", 3,
       {"hands_free", "push_to_talk", "(line 2)"}},
      {"[shortcuts]\nhands_free = [\"Ctrl\", \"OPT\", \"space\"]\n", 2, {"hands_free", "push_to_talk", "its default"}},
      {"[shortcuts]\npush_to_talk = [\"ctrl\", \"shift\"]\n", 2, {"push_to_talk", "hands_free", "its default"}},
      {"[shortcuts]\ncommand = [\"ctrl\", \"opt\"]\npush_to_talk = [\"opt\", \"ctrl\"]\n", 3, {"(line 2)"}},
  };
  for (const auto& c : conflicts) {
    SCOPED_TRACE(c.text);
    auto reading = parseConfig(c.text);
    ASSERT_FALSE(reading.config);
    EXPECT_EQ(reading.problem.line, c.line);
    for (const auto& word : c.says) EXPECT_NE(reading.problem.message.find(word), std::string::npos) << reading.problem.message;
  }
  // Three shortcuts with no key in common are accepted. All three are set, so no default can
  // conflict with them.
  EXPECT_TRUE(parseConfig("[shortcuts]\npush_to_talk = [\"fn\"]\nhands_free = [\"cmd\", \"h\"]\ncommand = [\"opt\", \"shift\"]\n").config);
  const Config defaults;
  const std::vector<std::string>* shortcuts[] = {&defaults.pushToTalk, &defaults.handsFree, &defaults.command};
  // Containment has a direction, so each pair is tried both ways, six checks in all. The
  // comparison of pointers only skips a shortcut against itself. A new default that holds
  // another's keys fails here.
  for (const auto* outer : shortcuts)
    for (const auto* inner : shortcuts)
      if (outer != inner) EXPECT_FALSE(shortcutContains(*outer, *inner));
}

TEST(Config, ShortcutNamesFollowTheHelpersVocabulary) {
  // Covers a modifier alone, mixed case, a digit as the key, and the outermost accepted names f12,
  // mouse3 and mouse8.
  for (const auto& good : std::vector<std::vector<std::string>>{
           {"fn"}, {"CTRL", "Opt"}, {"cmd", "shift", "space"}, {"f12"}, {"mouse3"}, {"opt", "mouse8"}, {"ctrl", "9"}}) {
    std::string text = "[shortcuts]\npush_to_talk = [";
    // Writes the names as a quoted list: {"ctrl", "9"} becomes ["ctrl", "9"], with a comma before
    // every name but the first.
    for (size_t i = 0; i < good.size(); ++i) text += (i ? ", \"" : "\"") + good[i] + "\"";
    auto reading = parseConfig(text + "]\n");
    EXPECT_TRUE(reading.config) << text << " " << reading.problem.message;
  }
  // mouse2, mouse9 and f13 lie just outside the accepted ranges, and "mouse" has no number. Each
  // follows a valid ctrl, so the list fails because of the name under test.
  for (const char* bad : {"mouse2", "mouse9", "mouse", "f13", "hyper", "altgr"}) {
    auto reading = parseConfig(std::string("[shortcuts]\npush_to_talk = [\"ctrl\", \"") + bad + "\"]\n");
    EXPECT_FALSE(reading.config) << bad;
  }
}

// The cues are the freedesktop theme's, found along the data folders in order, unless the file
// names another sound or none; a cue whose sound exists nowhere is left out.
TEST(Config, CuesComeFromTheSoundThemeUnlessTheSettingsChooseOthers) {
  orlin::testing::TempDir dir;
  const std::string home = dir.path() + "/home", system = dir.path() + "/system";
  // Only the first entry spells out std::pair; the list's type is deduced from it and the other
  // entries are converted to that. The home folder gets one sound and the system folder all three,
  // so only device-added.oga exists in both.
  for (const auto& [root, sound] : {std::pair{home, "device-added.oga"}, {system, "device-added.oga"},
                                    {system, "device-removed.oga"}, {system, "dialog-warning.oga"}}) {
    std::filesystem::create_directories(root + "/sounds/freedesktop/stereo");
    // The temporary stream closes at the end of the statement, so the file is on disk before
    // cueFiles looks for it.
    std::ofstream(root + "/sounds/freedesktop/stereo/" + sound) << "OggS";
  }
  const std::vector<std::string> dirs{home, system};
  const std::string stereo = "/sounds/freedesktop/stereo/";
  // The first folder that has the sound wins, separately for each cue: start comes from home,
  // although system has the same file, while stop and cancel fall through to system.
  EXPECT_EQ(cueFiles(Config{}, dirs), (std::map<std::string, std::string>{
                                          {"start", home + stereo + "device-added.oga"},
                                          {"stop", system + stereo + "device-removed.oga"},
                                          {"cancel", system + stereo + "dialog-warning.oga"}}));

  auto reading = parseConfig("[audio]\nstart_sound = \"/opt/beep.wav\"\nstop_sound = \"none\"\n");
  ASSERT_TRUE(reading.config) << reading.problem.describe("config.toml");
  const auto chosen = cueFiles(*reading.config, dirs);
  // "none" removes the stop entry instead of leaving an empty path, and cancel, which the file
  // does not mention, keeps the theme's sound. /opt/beep.wav is passed on although the test never
  // creates it.
  EXPECT_EQ(chosen, (std::map<std::string, std::string>{{"start", "/opt/beep.wav"},
                                                        {"cancel", system + stereo + "dialog-warning.oga"}}));
  EXPECT_EQ(configureCommand(*reading.config, "/a", chosen)["cues"]["start"], "/opt/beep.wav");
}

// The names people use are accepted and sent to the helper in its own names; its names still
// work, and the messages speak the people's.
TEST(Config, ShortcutsTakeThePeoplesNames) {
  auto reading = parseConfig(
      "[shortcuts]\npush_to_talk = [\"ctrl\", \"alt\"]\nhands_free = [\"Super\", \"enter\"]\n"
      "command = [\"meta\", \"shift\", \"esc\"]\n");
  ASSERT_TRUE(reading.config) << reading.problem.message;
  // Translation happens when the command is built: alt becomes opt, super and meta both become
  // cmd, enter becomes return and esc becomes escape, whatever the case. Names the helper already
  // knows, such as ctrl and shift, pass through.
  const Json hotkeys = configureCommand(*reading.config, "/a")["hotkeys"];
  EXPECT_EQ(hotkeys["pushToTalk"], Json({"ctrl", "opt"}));
  EXPECT_EQ(hotkeys["handsFree"], Json({"cmd", "return"}));
  EXPECT_EQ(hotkeys["command"], Json({"cmd", "shift", "escape"}));
  EXPECT_EQ(configureCommand(Config{}, "/a")["hotkeys"]["command"], Json({"ctrl", "cmd"}));
  // "opt" and "alt" are one key: a shortcut holding the other's keys is still found.
  auto clash = parseConfig("[shortcuts]\npush_to_talk = [\"ctrl\", \"opt\"]\nhands_free = [\"ctrl\", \"alt\", \"space\"]\n");
  ASSERT_FALSE(clash.config);
  // The message must show the shortcut with "alt", the name people use, although the comparison
  // treats it as the same key as "opt".
  EXPECT_NE(clash.problem.message.find("[\"ctrl\", \"alt\", \"space\"]"), std::string::npos) << clash.problem.message;
  // Labels go the other way, from the helper's names to the people's: opt is shown as Alt, and cmd
  // and meta both as Super. The parts are capitalized and joined with a plus sign in the order
  // given.
  EXPECT_EQ(shortcutLabel(Config{}.pushToTalk), "Ctrl+Alt");
  EXPECT_EQ(shortcutLabel({"cmd", "shift", "space"}), "Super+Shift+Space");
  EXPECT_EQ(shortcutLabel({"meta", "f5"}), "Super+F5");
  auto unknown = parseConfig("[shortcuts]\npush_to_talk = [\"hyper\"]\n");
  ASSERT_FALSE(unknown.config);
  // The hint for an unknown name must list the people's names, so a new modifier has to appear in
  // this text as well.
  EXPECT_NE(unknown.problem.message.find("modifiers ctrl, alt, shift, super (or meta)"), std::string::npos);
}

}  // namespace
}  // namespace orlin::host
