/*
 * Reads the settings file into a Config and writes the commented default file. parseConfig lets
 * toml++ check the syntax, then looks up each section and name in schema(), whose setters check
 * one value and store it in a Config that began with the defaults. A check that fails throws a
 * Problem, which ends the reading at once and becomes the result's problem with its line.
 * Shortcuts are compared with each other only after all sections are read, since a conflict can
 * involve a default. The names in schema() and in defaultConfigText have to agree, or the
 * generated file would be refused.
 */
#include "orlin/config.h"

#include "orlin/model_store.h"
#include "orlin/shortcut_names.h"

#include <toml++/toml.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

namespace orlin::host {
namespace {

// Lines in a parsed file count from 1, which leaves 0 free to mean "no line" in the code below.
int lineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// Thrown by the setters and the shortcut check and caught in parseConfig, so it never leaves this
// file. Only the first mistake found is reported.
struct Problem {
  int line;
  std::string message;
};

using Setter = std::function<void(const toml::node&, Config&, const std::string& name)>;

// Never returns, which is why the setters can dereference a value right after the check that
// guards it.
[[noreturn]] void fail(const toml::node& node, const std::string& message) { throw Problem{lineOf(node), message}; }

// The setters take a pointer to a Config member, so one function serves every setting of the same
// kind. The name passed in at the call is used only for messages.
Setter text(std::string Config::*field) {
  return [field](const toml::node& n, Config& c, const std::string& name) {
    auto v = n.value<std::string>();
    if (!n.is_string() || !v) fail(n, name + " must be a string in quotes");
    c.*field = *v;
  };
}

// A cue's sound: a file (an absolute path, or ~/ for the home folder), or "none".
Setter cueSound(const std::string& cue) {
  // The cue is the key in cueFiles, not the setting's name: hands_free_sound is stored under
  // "lock". A cue the file does not mention keeps whatever entry the default Config has.
  return [cue](const toml::node& n, Config& c, const std::string& name) {
    auto v = n.value<std::string>();
    if (!n.is_string() || !v) fail(n, name + " must be a string in quotes");
    std::string file = *v;
    // Expanded before the check below, which accepts only "none" or a leading slash. Dropping just
    // the "~" keeps the slash: with HOME at /home/user, "~/sounds/cancel.wav" becomes
    // "/home/user/sounds/cancel.wav". Whether the file exists is not looked at here.
    if (file.rfind("~/", 0) == 0) {
      const char* home = std::getenv("HOME");
      file = std::string(home ? home : "") + file.substr(1);
    }
    if (file != "none" && (file.empty() || file[0] != '/'))
      fail(n, name + " must be \"none\" or the full path of a sound file (\"/usr/share/sounds/...\" or \"~/...\")");
    c.cueFiles[cue] = file;
  };
}

// A hub name ("owner/name") or a folder (an absolute path, or one starting with ./, ../ or ~/).
Setter speechModel() {
  return [](const toml::node& n, Config& c, const std::string& name) {
    auto v = n.value<std::string>();
    if (!n.is_string() || !v) fail(n, name + " must be a string in quotes");
    const std::string& m = *v;
    // The folder forms are tested first because they are exempt from the rules for model names. An
    // empty value passes too and leaves the choice to chosenSpeechModel. The path is stored as
    // written, so "~/" is still unexpanded in the Config, unlike in cueSound.
    const bool folder = !m.empty() && (m[0] == '/' || m.rfind("./", 0) == 0 || m.rfind("../", 0) == 0 || m.rfind("~/", 0) == 0);
    if (!m.empty() && !folder && !validModelName(m))
      fail(n, name + " must be a Hugging Face model name such as \"openai/whisper-base\" (letters, digits, '.', '_' "
                     "and '-') or the folder of a model (\"/...\" or \"~/...\")");
    c.speechModel = m;
  };
}

// A folder: an absolute path or one in the home folder (~/).
Setter folder(std::string Config::*field) {
  return [field](const toml::node& n, Config& c, const std::string& name) {
    auto v = n.value<std::string>();
    if (!n.is_string() || !v) fail(n, name + " must be a string in quotes");
    // Relative paths such as "models" are refused; empty is allowed. A leading "~/" is kept in the
    // stored value, so whoever uses the field has to expand it.
    if (!v->empty() && (*v)[0] != '/' && v->rfind("~/", 0) != 0)
      fail(n, name + " must be empty or the full path of a folder (\"/...\" or \"~/...\")");
    c.*field = *v;
  };
}

Setter flag(bool Config::*field) {
  return [field](const toml::node& n, Config& c, const std::string& name) {
    // Tested by type, so 1 or "true" in quotes is refused instead of being converted.
    if (!n.is_boolean()) fail(n, name + " must be true or false");
    c.*field = *n.value<bool>();
  };
}

Setter integer(int Config::*field, int low, int high) {
  return [=](const toml::node& n, Config& c, const std::string& name) {
    // A float is refused even when it is whole: 300.0 fails where 300 passes.
    if (!n.is_integer()) fail(n, name + " must be a whole number");
    const int64_t v = *n.value<int64_t>();
    // Compared at 64 bits, before the narrowing below: 4294967301 cut down to 32 bits would be 5
    // and would pass for min_hold_ms. Both bounds are allowed values.
    if (v < low || v > high)
      fail(n, name + " must be between " + std::to_string(low) + " and " + std::to_string(high));
    c.*field = static_cast<int>(v);
  };
}

Setter number(double Config::*field, double low, double high) {
  return [=](const toml::node& n, Config& c, const std::string& name) {
    // Integers count as numbers here, so sound_volume = 1 is as good as 1.0.
    if (!n.is_number()) fail(n, name + " must be a number");
    const double v = *n.value<double>();
    // Written as a negated "inside" test because TOML allows nan: each comparison with it is
    // false, so this form refuses it, while "v < low || v > high" would let it in.
    if (!(v >= low && v <= high)) {
      // A stream prints the bounds as "0" and "1", where std::to_string would give "0.000000" and
      // "1.000000".
      std::ostringstream s;
      s << name << " must be between " << low << " and " << high;
      fail(n, s.str());
    }
    c.*field = v;
  };
}

std::vector<std::string> strings(const toml::node& n, const std::string& name) {
  const toml::array* array = n.as_array();
  if (!array) fail(n, name + " must be a list of names in quotes, like [\"ctrl\", \"alt\"]");
  std::vector<std::string> out;
  for (const auto& element : *array) {
    auto v = element.value<std::string>();
    // Fails on the element, not the list, so that a list spread over several lines is reported at
    // the line of the wrong entry. An empty list is no error here and gives an empty vector.
    if (!element.is_string() || !v) fail(element, name + " must hold only names in quotes");
    out.push_back(*v);
  }
  return out;
}

Setter shortcut(std::vector<std::string> Config::*field) {
  return [field](const toml::node& n, Config& c, const std::string& name) {
    auto names = strings(n, name);
    // Checks one shortcut by itself; how it relates to the others is left to
    // checkShortcutConflicts.
    if (auto problem = shortcutProblem(names))
      fail(n, *problem + " in " + name + " (use " + shortcutVocabulary() + ")");
    c.*field = std::move(names);
  };
}

Setter list(std::vector<std::string> Config::*field) {
  // Only the form is checked, not what the strings say.
  return [field](const toml::node& n, Config& c, const std::string& name) { c.*field = strings(n, name); };
}

// Section, then setting, then its setter; built once, on the first call. A name without an entry
// here makes parseConfig refuse the file, so a new setting needs an entry as well as its field in
// Config.
const std::map<std::string, std::map<std::string, Setter>>& schema() {
  static const std::map<std::string, std::map<std::string, Setter>> tables{
      {"shortcuts",
       {{"push_to_talk", shortcut(&Config::pushToTalk)},
        {"hands_free", shortcut(&Config::handsFree)},
        {"command", shortcut(&Config::command)},
        {"min_hold_ms", integer(&Config::minHoldMs, 0, 5000)}}},
      {"audio",
       {{"microphone", text(&Config::microphone)},
        {"sounds", flag(&Config::sounds)},
        {"sound_volume", number(&Config::soundVolume, 0.0, 1.0)},
        {"start_sound", cueSound("start")},
        {"stop_sound", cueSound("stop")},
        {"cancel_sound", cueSound("cancel")},
        {"hands_free_sound", cueSound("lock")},
        {"keep_audio", flag(&Config::keepAudio)}}},
      {"speech",
       {{"language", text(&Config::language)},
        {"other_languages", list(&Config::otherLanguages)},
        {"server", text(&Config::speechServer)},
        {"model", speechModel()},
        {"models", folder(&Config::speechModels)}}},
      {"polish",
       {{"enabled", flag(&Config::polish)},
        {"server", text(&Config::polishServer)},
        {"instructions", text(&Config::polishInstructions)},
        {"command_instructions", text(&Config::commandInstructions)}}},
      {"indicator", {{"enabled", flag(&Config::indicator)}}},
      {"insert", {{"restore_delay_ms", integer(&Config::restoreDelayMs, 0, 10000)}, {"spacing", flag(&Config::spacing)}}},
  };
  return tables;
}

// The file's shortcuts that hold every key of another: the second can never work alone. Reported
// at the line of the one that holds the other, naming the other's line (or its default).
void checkShortcutConflicts(const Config& config, const std::map<std::string, int>& lines) {
  // The order matters when several pairs conflict: the loops below throw at the first pair they
  // meet, with push_to_talk tried first as the one that holds the other.
  const std::pair<const char*, const std::vector<std::string>*> shortcuts[] = {
      {"push_to_talk", &config.pushToTalk}, {"hands_free", &config.handsFree}, {"command", &config.command}};
  auto quoted = [](const std::vector<std::string>& names) {
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) out += (i ? ", \"" : "\"") + names[i] + "\"";
    return out + "]";
  };
  // 0 says that the file does not set this shortcut and its default is in force.
  auto lineOfSetting = [&lines](const char* name) {
    auto it = lines.find(name);
    return it == lines.end() ? 0 : it->second;
  };
  for (const auto& [outerName, outer] : shortcuts) {
    for (const auto& [innerName, inner] : shortcuts) {
      // Comparing the pointers is enough to skip a shortcut paired with itself, since both names
      // come from the same array.
      if (outerName == innerName || !shortcutContains(*outer, *inner)) continue;
      int line = lineOfSetting(outerName);
      int otherLine = lineOfSetting(innerName);
      const char* at = outerName;
      const char* other = innerName;
      if (line == 0) {  // a default holds a setting of the file: report at the file's line
        std::swap(line, otherLine);
        std::swap(at, other);
      }
      const std::string where = otherLine > 0 ? "line " + std::to_string(otherLine) : "its default";
      // The swap changes only which shortcut is named first. Testing at against outerName puts the
      // right keys beside each name, and the closing words still use outerName and innerName,
      // because what holds what has not changed.
      throw Problem{line, std::string(at) + " " + quoted(at == outerName ? *outer : *inner) + " and " + other + " " +
                              quoted(at == outerName ? *inner : *outer) + " (" + where + ") share keys: " + outerName +
                              " holds every key of " + innerName + ", so pressing " + outerName + " also sets off " +
                              innerName + "; pick shortcuts where neither holds all of the other's keys"};
    }
  }
}

}  // namespace

std::string ConfigProblem::describe(std::string_view file) const {
  std::string out(file);
  if (line > 0) out += " line " + std::to_string(line);
  return out + ": " + message;
}

ConfigReading parseConfig(std::string_view text, std::string_view sourceName) {
  ConfigReading reading;
  toml::table root;
  try {
    root = toml::parse(text, sourceName);
  } catch (const toml::parse_error& error) {
    // A syntax error stops here, before any setting is looked at.
    reading.problem = {static_cast<int>(error.source().begin.line), std::string(error.description())};
    return reading;
  }
  // Settings the file leaves out keep the values this starts with. It is moved into the result
  // only at the very end, so a file with a mistake never yields a half-filled Config.
  Config config;
  std::map<std::string, int> shortcutLines;
  try {
    // toml++ keeps tables sorted by key, so with several mistakes the one reported is the first by
    // name, not the first in the file: [audio] comes before [shortcuts].
    for (const auto& [tableKey, tableNode] : root) {
      const std::string tableName(tableKey.str());
      auto known = schema().find(tableName);
      // Also catches a setting written above the first section: a lone language = "en" is reported
      // as the unknown section [language].
      if (known == schema().end()) fail(tableNode, "unknown section [" + tableName + "]");
      const toml::table* table = tableNode.as_table();
      // Reached when a known section name is used as a plain value, such as audio = 3.
      if (!table) fail(tableNode, "[" + tableName + "] must be a section");
      for (const auto& [key, node] : *table) {
        const std::string name(key.str());
        auto setter = known->second.find(name);
        if (setter == known->second.end()) fail(node, "unknown setting \"" + name + "\" in [" + tableName + "]");
        setter->second(node, config, name);
        // Recorded only for shortcuts, the one section whose settings are checked against each
        // other and need their lines later.
        if (tableName == "shortcuts") shortcutLines[name] = lineOf(node);
      }
    }
    checkShortcutConflicts(config, shortcutLines);
  } catch (const Problem& problem) {
    reading.problem = {problem.line, problem.message};
    return reading;
  }
  reading.config = std::move(config);
  return reading;
}

std::string chosenSpeechModel(const Config& config) {
  return config.speechModel.empty() ? defaultSpeechModel(config.language) : config.speechModel;
}

// Values come from a default-constructed Config, so changing a default there changes the generated
// file too; the explanations around them are fixed text and have to be kept in step by hand.
std::string defaultConfigText() {
  const Config d;
  std::ostringstream s;
  auto quoted = [](const std::vector<std::string>& names) {
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) out += (i ? ", \"" : "\"") + names[i] + "\"";
    return out + "]";
  };
  // Escapes the two characters that would end or alter a quoted TOML string: a"b becomes "a\"b".
  // Others are copied as they are, so a default must not hold a line break.
  auto escaped = [](const std::string& value) {
    std::string out;
    for (char c : value) out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return "\"" + out + "\"";
  };
  // Flags are spelled out as true or false because the stream would print 1 or 0, which flag()
  // refuses. A volume of 1.0 prints as 1, which number() accepts. The sample sound lines stay
  // behind "#", so they set nothing until the user uncomments them.
  s << "# Orlin settings. Changes apply as soon as the file is saved; a file with a mistake is\n"
       "# reported (with its line) and the previous settings stay in use.\n\n"
       "[shortcuts]\n"
       "# Each shortcut is a list of names: "
    << shortcutVocabulary()
    << ".\n"
       "# Hold to dictate; the text is typed where you are when you let go.\n"
       "push_to_talk = "
    << quoted(d.pushToTalk)
    << "\n"
       "# Press to dictate without holding; press again (or push-to-talk) to finish.\n"
       "hands_free = "
    << quoted(d.handsFree)
    << "\n"
       "# Hold, speak an instruction about the selected text (\"make this shorter\"), let go: the\n"
       "# selection is replaced by the local model's answer. Needs [polish] with a model server.\n"
       "command = "
    << quoted(d.command)
    << "\n"
       "# A shorter hold is ignored (milliseconds).\n"
       "min_hold_ms = "
    << d.minHoldMs
    << "\n\n"
       "[audio]\n"
       "# \"auto\" for the system's default input, or a PulseAudio source name\n"
       "# (pactl list short sources) or description.\n"
       "microphone = "
    << escaped(d.microphone)
    << "\n"
       "# Sound cues when a dictation starts and stops, and their volume (0 to 1).\n"
       "sounds = "
    << (d.sounds ? "true" : "false") << "\nsound_volume = " << d.soundVolume
    << "\n"
       "# The cues are the desktop sound theme's (sound-theme-freedesktop). To choose others, give the\n"
       "# full path of a sound file (.oga, .ogg or .wav), or \"none\" for silence:\n"
       "# start_sound = \"/usr/share/sounds/freedesktop/stereo/bell.oga\"\n"
       "# stop_sound = \"none\"\n"
       "# cancel_sound = \"~/sounds/cancel.wav\"\n"
       "# hands_free_sound = \"none\"     (when a held dictation goes on hands-free)\n"
       "# Keep the audio of every dictation (in the data folder's audio/), listed in `orlin history`.\n"
       "keep_audio = "
    << (d.keepAudio ? "true" : "false")
    << "\n\n"
       "[speech]\n"
       "# The language you dictate in, and others to recognise at the same time (the likeliest wins).\n"
       "language = "
    << escaped(d.language) << "\nother_languages = " << quoted(d.otherLanguages)
    << "\n"
       "# A transcription server on this machine for the final text (whisper.cpp's server, a\n"
       "# faster-whisper server, LocalAI), read when Orlin starts; empty: on-device recognition only.\n"
       "server = "
    << escaped(d.speechServer)
    << "\n"
       "# The Whisper model for dictation: a Hugging Face name, or the folder of a model you have.\n"
       "# Empty: \"" << kEnglishSpeechModel << "\" (290 MB) when the language is English, else\n"
       "# \"" << kDefaultSpeechModel << "\" (290 MB, 99 languages). Others: \"openai/whisper-tiny\" (151 MB,\n"
       "# faster, less accurate), \"openai/whisper-small\" (967 MB, slower, more accurate). It is\n"
       "# downloaded once (`orlin models` lists them); until then dictation uses the basic engine.\n"
       "# Read when Orlin starts.\n"
       "model = "
    << escaped(d.speechModel)
    << "\n"
       "# Where downloaded models are kept; empty: ~/.local/share/orlin/models.\n"
       "models = "
    << escaped(d.speechModels)
    << "\n\n"
       "[polish]\n"
       "# Rewrite each dictation with a language model running on this machine (an OpenAI-compatible\n"
       "# server such as llama.cpp's llama-server). When it fails, the text is typed as heard.\n"
       "enabled = "
    << (d.polish ? "true" : "false")
    << "\n"
       "# The server's address, read when Orlin starts; empty for ORLIN_LOCAL_MODEL_URL or\n"
       "# http://127.0.0.1:8080. Only addresses on this machine are used.\n"
       "server = "
    << escaped(d.polishServer) << "\ninstructions = " << escaped(d.polishInstructions)
    << "\ncommand_instructions = " << escaped(d.commandInstructions)
    << "\n\n"
       "[indicator]\n"
       "# A small window at the top of the screen while Orlin listens, with the microphone's level.\n"
       "enabled = "
    << (d.indicator ? "true" : "false")
    << "\n\n"
       "[insert]\n"
       "# How long after pasting your clipboard is put back (milliseconds).\n"
       "restore_delay_ms = "
    << d.restoreDelayMs
    << "\n"
       "# A space before a dictation that follows text, and a capital at the start of a field or\n"
       "# sentence (from the text before the caret, where the application tells it).\n"
       "spacing = "
    << (d.spacing ? "true" : "false") << "\n";
  return s.str();
}

}  // namespace orlin::host
