/*
 * Builds candidate commands as argument lists without running them: at most one terminal command
 * for each of $VISUAL and $EDITOR, then one for every installed editor of a fixed list. The result
 * is empty when nothing suits.
 */
#include "orlin/editor_fallback.h"

#include <glib.h>

namespace orlin::host {
namespace {

// A terminal and the arguments after which it takes the program to run.
struct Terminal {
  const char* program;
  std::vector<std::string> before;
};

const Terminal kTerminals[] = {
    {"x-terminal-emulator", {"-e"}}, {"gnome-terminal", {"--"}}, {"konsole", {"-e"}}, {"xfce4-terminal", {"-x"}},
    {"foot", {}},                    {"kitty", {}},              {"alacritty", {"-e"}}, {"xterm", {"-e"}},
};

const char* const kEditors[] = {"gnome-text-editor", "gedit", "kate",  "kwrite", "mousepad",
                                "featherpad",        "pluma", "xed",   "geany",  "leafpad"};

// The words of an $EDITOR value as a shell would split them ("code --wait"); empty when it
// cannot be split.
std::vector<std::string> words(const std::string& value) {
  std::vector<std::string> out;
  gchar** argv = nullptr;
  // Quotes and backslashes are honoured but variables are not expanded. On failure argv stays
  // null, so there is nothing to free.
  if (!value.empty() && g_shell_parse_argv(value.c_str(), nullptr, &argv, nullptr)) {
    for (gchar** w = argv; *w; ++w) out.emplace_back(*w);
    g_strfreev(argv);
  }
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> editorCommands(const std::string& path,
                                                     const std::function<std::string(const char*)>& variable,
                                                     const std::function<bool(const std::string&)>& installed) {
  std::vector<std::vector<std::string>> commands;
  for (const char* name : {"VISUAL", "EDITOR"}) {
    std::vector<std::string> editor = words(variable(name));
    if (editor.empty() || !installed(editor[0])) continue;
    for (const Terminal& t : kTerminals) {
      if (!installed(t.program)) continue;
      // With EDITOR set to "vim -n" and xterm the first terminal found, this gives xterm, -e, vim,
      // -n, path. The path stays one argument even if it contains spaces.
      std::vector<std::string> command{t.program};
      command.insert(command.end(), t.before.begin(), t.before.end());
      command.insert(command.end(), editor.begin(), editor.end());
      command.push_back(path);
      commands.push_back(std::move(command));
      // The first installed terminal in table order is enough; with none installed, the variable
      // adds no command.
      break;
    }
  }
  for (const char* editor : kEditors)
    if (installed(editor)) commands.push_back({editor, path});
  return commands;
}

}  // namespace orlin::host
