/*
 * Answers the models command in its three forms, after modelsCommand() has worked out the settings
 * and the store folder they share. Listing and removing act on the store folder directly. Getting
 * a model starts a helper of its own and runs a GLib main loop: the callbacks ask for the download
 * once the helper is ready, show its progress, and quit the loop on the reply, on the helper's
 * exit or on a signal. Those callbacks share one Fetch on the stack of get(), so the helper is
 * shut down before get() returns.
 */
#include "orlin/model_commands.h"

#include "orlin/config.h"
#include "orlin/helper_link.h"
#include "orlin/helper_settings.h"
#include "orlin/json_fields.h"
#include "orlin/model_store.h"
#include "orlin/safe_text.h"
#include "orlin/settings_file.h"
#include "orlin/terminal_progress.h"

#include <glib-unix.h>

#include <cstdio>
#include <iostream>
#include <signal.h>

namespace orlin::host {
namespace {

// The settings as the app would use them; the defaults when the file is missing or wrong.
Config currentConfig(const XdgPaths& paths) {
  const SettingsFile file = readSettingsFile(paths.configFile());
  // A file that could not be read gives the defaults without a word here; one that was read but
  // does not parse is reported on standard error, which keeps standard output for the list.
  if (file.state != SettingsFile::State::read) return Config{};
  ConfigReading reading = parseConfig(file.text, paths.configFile());
  if (!reading.config) {
    std::cerr << "orlin: " << reading.problem.describe(paths.configFile()) << "; using the default settings\n";
    return Config{};
  }
  return *reading.config;
}

// The length test keeps a bare ".en" from counting; "openai/whisper-base.en" does.
bool englishOnly(const std::string& name) { return name.size() > 3 && name.compare(name.size() - 3, 3, ".en") == 0; }

int list(const Config& config, const std::string& store) {
  const std::string inUse = chosenSpeechModel(config);
  const auto models = listStoredModels(store);
  std::cout << "Speech models in " << store << ":\n";
  if (models.empty()) std::cout << "  none yet\n";
  bool inUseThere = false;
  for (const auto& m : models) {
    std::string note;
    if (m.name == inUse) {
      note = "in use";
      // Only a complete model counts as there, so a half-downloaded one in use still gets the hint
      // below the list.
      inUseThere = m.complete;
    }
    // Joins both facts when needed, as in "in use, download not finished".
    if (!m.complete) note += std::string(note.empty() ? "" : ", ") + (m.downloading ? "download not finished" : "incomplete");
    char line[256];
    std::snprintf(line, sizeof line, "  %-36s %9s", m.name.c_str(), byteSize(m.bytes).c_str());
    std::cout << line << (note.empty() ? "" : "   " + note) << "\n";
  }
  // A chosen model that is not a hub name is a folder path. The listing holds hub names only, so
  // such a model is described separately and gets no download hint.
  if (!inUseThere && validModelName(inUse))
    std::cout << "The model in use, " << inUse << ", is not downloaded yet (dictation uses the basic engine): "
              << "orlin models get " << inUse << "\n";
  else if (!validModelName(inUse))
    std::cout << "The model in use is the folder " << printableText(inUse) << ".\n";
  return 0;
}

int remove(const Config& config, const std::string& store, const std::string& name) {
  std::string error;
  if (!removeStoredModel(store, name, error)) {
    std::cerr << "orlin: " << printableText(error) << "\n";
    // Follows the exit statuses of modelsCommand(): 2 for a malformed name, 1 for a deletion that
    // failed.
    return validModelName(name) ? 1 : 2;
  }
  std::cout << "Removed " << name << " from " << store << ".\n";
  if (name == chosenSpeechModel(config))
    std::cout << "It is the model in use: dictation uses the basic engine until it is downloaded again (Orlin "
                 "does that at its next start).\n";
  return 0;
}

// What the callbacks of get() share by reference. `status` starts as failure and only an
// "installed" reply clears it, so a signal, a refusal or a helper that ends early all give exit
// status 1.
struct Fetch {
  GMainLoop* loop = nullptr;
  HelperLink helper;
  TerminalProgress bar{stderr};
  std::string name;
  std::string locale;
  int status = 1;
  int shownTenth = -1;
  bool asked = false;
};

int get(const XdgPaths& paths, const Config& config, const std::string& store, const std::string& name) {
  if (!validModelName(name)) {
    std::cerr << "orlin: \"" << printableText(name) << "\" is not a model name (owner/name, such as openai/whisper-base)\n";
    return 2;
  }
  Fetch f;
  f.loop = g_main_loop_new(nullptr, FALSE);
  f.name = name;
  // An English-only model is asked for with an English locale, so that another language in the
  // settings does not get it refused as unsupported.
  f.locale = englishOnly(name) ? "en-US" : config.language;
  auto env = helperEnvironment(config, paths.dataDir);
  // Set after helperEnvironment() so that the name on the command line wins over the model in the
  // settings.
  env["ORLIN_SPEECH_MODEL"] = name;
  env["ORLIN_SPEECH_MODELS"] = store;
  f.helper.setQuiet(true);
  f.helper.setReplyTimeout(15);
  f.helper.onEvent = [&f](const Json& event) {
    const std::string kind = textField(event, "event");
    // `asked` keeps a repeated "ready" from sending a second request.
    if (kind == "ready" && !f.asked) {
      f.asked = true;
      // Only the download: this helper leaves the shortcuts to the running app.
      f.helper.send(Json{{"cmd", "configure"}, {"hotkeysEnabled", false}});
      std::cerr << "Downloading " << f.name << "\n";
      f.helper.request(Json{{"cmd", "ensureAssets"}, {"locale", f.locale}}, [&f](const Json& reply) {
        f.bar.finish();
        // A reply without a status becomes "error: " plus its error text, so {"error":
        // "helper-gone"} reads "error: helper-gone". The last branch strips that prefix again
        // before printing.
        const std::string status = textField(reply, "status", "error: " + textField(reply, "error", "no answer"));
        if (status == "installed") {
          std::cout << f.name << " is installed.\n";
          f.status = 0;
        } else if (status == "unsupported") {
          std::cerr << "orlin: " << f.name << " does not know " << f.locale << "\n";
        } else {
          std::cerr << "orlin: " << f.name << " could not be fetched: "
                    << printableText(status.rfind("error: ", 0) == 0 ? status.substr(7) : status) << "\n";
        }
        g_main_loop_quit(f.loop);
      });
    } else if (kind == "assetsProgress") {
      // Negative counts are raised to zero first; converted to unsigned they would become huge.
      const auto received = static_cast<std::uint64_t>(std::max(0LL, integerField(event, "receivedBytes")));
      const auto total = static_cast<std::uint64_t>(std::max(0LL, integerField(event, "totalBytes")));
      if (f.bar.drawing()) {
        f.bar.show(textField(event, "model", f.name), received, total);
      } else if (total > 0) {
        // Without a drawn bar, one line is printed for each new tenth: 50 of 200 bytes is 2.5, cut
        // to 2. The min() holds the result at 10 even if more arrives than was announced.
        const int tenth = static_cast<int>(static_cast<double>(std::min(received, total)) * 10 / static_cast<double>(total));
        if (tenth != f.shownTenth) {
          f.shownTenth = tenth;
          std::cerr << progressLine(textField(event, "model", f.name), received, total) << "\n";
        }
      }
    }
  };
  f.helper.onExit = [&f](int) {
    f.bar.finish();
    std::cerr << "orlin: the helper ended before the download did\n";
    g_main_loop_quit(f.loop);
  };
  f.helper.onHung = [](const std::string& why) { std::cerr << "orlin: the helper stopped answering (" << why << ")\n"; };
  const std::string binary = findHelperBinary();
  std::string error;
  if (!f.helper.start(binary, env, error)) {
    std::cerr << "orlin: cannot start the helper " << binary << ": " << error << "\n";
    g_main_loop_unref(f.loop);
    return 1;
  }
  // Returning G_SOURCE_CONTINUE keeps the signal sources alive, so the g_source_remove() calls
  // after the loop still find them.
  auto stop = [](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
  };
  const guint sigint = g_unix_signal_add(SIGINT, stop, f.loop);
  const guint sigterm = g_unix_signal_add(SIGTERM, stop, f.loop);
  g_main_loop_run(f.loop);
  g_source_remove(sigint);
  g_source_remove(sigterm);
  f.bar.finish();
  // Cleared before the shutdown, or this intended exit would be reported as a helper that ended
  // too early.
  f.helper.onExit = nullptr;
  f.helper.shutdown(3);  // an unfinished download goes on from where it stopped next time
  g_main_loop_unref(f.loop);
  return f.status;
}

}  // namespace

int modelsCommand(const XdgPaths& paths, const std::vector<std::string>& args) {
  const Config config = currentConfig(paths);
  const std::string store = modelStoreDir(config.speechModels, paths.dataDir);
  if (args.empty()) return list(config, store);
  // A "get" or "remove" without exactly one name falls through to the usage line and status 2.
  if (args.size() == 2 && args[0] == "get") return get(paths, config, store, args[1]);
  if (args.size() == 2 && args[0] == "remove") return remove(config, store, args[1]);
  std::cerr << "orlin: models takes nothing, get NAME or remove NAME\n";
  return 2;
}

}  // namespace orlin::host
