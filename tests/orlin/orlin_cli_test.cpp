// The built `orlin` on the command line, without a running app: what it prints and how it ends.
#include "orlin/desktop_entry.h"
#include "orlin/editor_fallback.h"
#include "orlin/history_store.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <unistd.h>

namespace orlin::testing {
namespace {

// Runs the built program against a throwaway home folder and checks its exit status and what it
// printed. A test lays out files under a TempDir, calls orlin() one or more times and compares the
// returned CliRun: 0 stands for success, 1 for an operation that failed and 2 for a command line
// that is refused. Nothing is kept between runs except the files in that home, so where a test
// runs several commands their order matters. The desktop entry and editor tests call the host
// functions directly, without starting a process.
struct CliRun {
  int status = -1;
  std::string out, err;
};

CliRun orlin(const TempDir& home, const std::vector<std::string>& args) {
  std::vector<std::string> argv{ORLIN_APP_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess::Options o;
  // The XDG variables take precedence over the defaults below HOME, so they are set too; the
  // config/ and data/ paths that the tests prepare depend on these values.
  o.env = {{"HOME", home.path()},
           {"XDG_CONFIG_HOME", home.path() + "/config"},
           {"XDG_DATA_HOME", home.path() + "/data"},
           {"XDG_RUNTIME_DIR", home.path() + "/runtime"}};
  o.pipeStdout = true;
  o.pipeStderr = true;
  ChildProcess child(argv, o);
  CliRun r;
  // Both pipes are read before the wait: a child that fills a pipe nobody reads would block and
  // never exit.
  std::tie(r.out, r.err) = child.readOutputAndError(10);
  r.status = child.wait(10);
  return r;
}

TEST(OrlinCommandLine, HistoryOfADamagedDatabaseFailsWithTheReason) {
  TempDir home;
  std::filesystem::create_directories(home.path() + "/data/orlin");
  const std::string file = home.path() + "/data/orlin/history.sqlite";
  {
    // The store lives in a block of its own, so it is closed before the program opens the same
    // file and before the bytes are overwritten.
    host::HistoryStore store(file);
    // 200 rows of 400 characters are 80,000 characters of text, many times the 4096-byte step of
    // the damage loop below.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(store.add({1.0 * i, "App", "dictation", "x", std::string(400, 'x'), ""}));
  }
  // Shows that the database reads well before the damage, so the later failure comes from the
  // overwritten bytes alone.
  const CliRun good = orlin(home, {"history", "2"});
  EXPECT_EQ(good.status, 0) << good.err;
  {
    // Opening for input as well as output keeps the contents; output alone would truncate the
    // file.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(0, std::ios::end);
    const long long size = f.tellg();
    // Starts at 4096 to leave SQLite's file header intact, so the file still counts as a database
    // and the error is "malformed". A file of 12288 bytes is hit at 4096 and 8192.
    for (long long at = 4096; at < size; at += 4096) {
      f.seekp(at);
      f << std::string(64, '\xA5');
    }
  }
  const CliRun damaged = orlin(home, {"history"});
  EXPECT_EQ(damaged.status, 1);
  // An unreadable history must not pass for an empty one.
  EXPECT_EQ(damaged.out.find("No dictations yet."), std::string::npos) << damaged.out;
  EXPECT_NE(damaged.err.find("orlin: cannot read " + file + ": database disk image is malformed"), std::string::npos)
      << damaged.err;
}

TEST(OrlinCommandLine, HistoryPrintsNoEscapeSequencesFromApplicationNames) {
  TempDir home;
  std::filesystem::create_directories(home.path() + "/data/orlin");
  {
    host::HistoryStore store(home.path() + "/data/orlin/history.sqlite");
    // The sequences would set the window title, clear the screen, hide the text after them and
    // move the cursor up a line.
    ASSERT_TRUE(store.add({1.0, "\x1b]0;pwned\x07\x1b[2J\x1b[8mhidden", "dictation", "raw\x1b[1A", "fine", ""}));
  }
  const CliRun r = orlin(home, {"history"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
  // Only the control bytes go: the printable rest of the name still shows.
  EXPECT_NE(r.out.find("]0;pwned"), std::string::npos) << r.out;
}

TEST(OrlinCommandLine, AutostartWritesAndRemovesTheXdgEntryAndVersionPrints) {
  TempDir home;
  const std::string entry = home.path() + "/config/autostart/orlin.desktop";
  const CliRun on = orlin(home, {"autostart", "on"});
  ASSERT_EQ(on.status, 0) << on.err;
  std::stringstream text;
  // If the entry is missing, nothing is copied and the text stays empty, so the checks below fail.
  text << std::ifstream(entry).rdbuf();
  EXPECT_NE(text.str().find("[Desktop Entry]\nType=Application\nName=Orlin\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\nExec=" + std::string(ORLIN_APP_BINARY) + "\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\nIcon=orlin\n"), std::string::npos) << text.str();
  EXPECT_EQ(orlin(home, {"autostart", "on"}).status, 0);  // again: still one entry, rewritten

  const CliRun off = orlin(home, {"autostart", "off"});
  EXPECT_EQ(off.status, 0) << off.err;
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(orlin(home, {"autostart", "off"}).status, 0) << "off when already off";
  EXPECT_EQ(orlin(home, {"autostart", "maybe"}).status, 2);

  // A folder in the way is an error with the reason, not a crash.
  std::filesystem::create_directories(entry + "/x");
  // The entry's path is now a folder holding x, and a folder that is not empty cannot be removed
  // like a file. This needs the earlier "off" to have deleted the real entry.
  const CliRun blocked = orlin(home, {"autostart", "off"});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("cannot remove " + entry), std::string::npos) << blocked.err;

  const CliRun version = orlin(home, {"--version"});
  EXPECT_EQ(version.status, 0);
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(version.out.rfind("orlin ", 0), 0u) << version.out;
  // The program under test lies in a build folder: the entry points there, and the user is told.
  EXPECT_NE(on.out.find("Note: this orlin runs from the build folder"), std::string::npos) << on.out;
  EXPECT_EQ(host::buildTreeOf("/usr/bin/orlin"), "");
}

// --help is asked for, and exits 0 with the usage on standard output; a command line that is not
// one names what was wrong before the usage, with status 2.
TEST(OrlinCommandLine, HelpSucceedsAndAWrongCommandIsNamed) {
  TempDir home;
  for (const char* help : {"--help", "-h"}) {
    const CliRun run = orlin(home, {help});
    EXPECT_EQ(run.status, 0) << help;
    EXPECT_EQ(run.out.rfind("usage: orlin", 0), 0u) << run.out;
  }
  const struct {
    std::vector<std::string> args;
    const char* says;
  } wrong[] = {{{"dictate"}, "orlin: unknown command \"dictate\"\n"},
               {{"history", "many"}, "orlin: history takes a number of dictations from 1 to 1000000, not \"many\"\n"},
               {{"meeting"}, "orlin: meeting needs one argument\n"},
               {{"autostart", "maybe"}, "orlin: autostart takes on or off, not \"maybe\"\n"}};
  for (const auto& w : wrong) {
    const CliRun run = orlin(home, w.args);
    EXPECT_EQ(run.status, 2) << w.args[0];
    // The reason has to come first on standard error; the usage may follow anywhere after it.
    EXPECT_EQ(run.err.rfind(w.says, 0), 0u) << run.err;
    EXPECT_NE(run.err.find("usage: orlin"), std::string::npos) << run.err;
  }
}

TEST(OrlinCommandLine, DesktopEntryQuotesAnUnusualProgramPath) {
  EXPECT_NE(host::desktopEntry("/usr/bin/orlin", false).find("\nExec=/usr/bin/orlin\n"), std::string::npos);
  // Two layers of escaping: quoting puts a backslash before $ and ", then the desktop file's
  // string rules double that backslash. A percent sign is doubled because a single one starts a
  // field code such as %f.
  EXPECT_NE(host::desktopEntry("/home/a b/100%/$x\"y/orlin", false).find(R"(Exec="/home/a b/100%%/\\$x\\"y/orlin")"),
            std::string::npos)
      << host::desktopEntry("/home/a b/100%/$x\"y/orlin", false);
  EXPECT_EQ(host::desktopEntry("orlin", false).find("Autostart"), std::string::npos);
  EXPECT_NE(host::desktopEntry("orlin", true).find("X-GNOME-Autostart-enabled=true"), std::string::npos);
}

// Without an application for text files, the history opens in the user's editor in a terminal
// ($VISUAL before $EDITOR, split as a shell would), or else in an installed graphical editor.
TEST(OrlinCommandLine, WithoutATextViewerTheUsersEditorOrACommonOneOpensTheFile) {
  std::map<std::string, std::string> env{{"EDITOR", "vim -R"}};
  std::set<std::string> installed{"vim", "xterm", "mousepad"};
  // Both lambdas capture by reference, so later changes to env and installed take effect in the
  // next call; an unset variable reads as empty.
  auto variable = [&](const char* name) { return env.count(name) ? env.at(name) : std::string(); };
  auto onPath = [&](const std::string& program) { return installed.count(program) > 0; };
  using Commands = std::vector<std::vector<std::string>>;
  // "vim -R" becomes two arguments ahead of the file, and the graphical editor follows as the next
  // command to try.
  EXPECT_EQ(host::editorCommands("/run/h.txt", variable, onPath),
            (Commands{{"xterm", "-e", "vim", "-R", "/run/h.txt"}, {"mousepad", "/run/h.txt"}}));
  env["VISUAL"] = "nano";  // not installed: skipped
  installed.insert("x-terminal-emulator");
  // With nano missing, the choice falls back to $EDITOR; x-terminal-emulator goes before xterm,
  // although both are installed.
  EXPECT_EQ(host::editorCommands("/run/h.txt", variable, onPath),
            (Commands{{"x-terminal-emulator", "-e", "vim", "-R", "/run/h.txt"}, {"mousepad", "/run/h.txt"}}));
  installed = {"vim", "kate"};  // no terminal for the editor
  EXPECT_EQ(host::editorCommands("/run/h.txt", variable, onPath), (Commands{{"kate", "/run/h.txt"}}));
}

// `orlin models` lists the store with sizes and the model in use; `remove` deletes one and
// refuses anything that is not owner/name, and never follows a link out of the store.
TEST(OrlinCommandLine, ModelsAreListedAndRemovedOnlyInsideTheStore) {
  namespace fs = std::filesystem;
  TempDir home;
  const std::string store = home.path() + "/data/orlin/models";
  auto write = [](const std::string& path, size_t bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << std::string(bytes, 'x');
  };
  // Five files of 1000 bytes and the weights of 2,000,000 make 2,005,000 bytes, listed below as 2
  // MB.
  for (const char* file : {"config.json", "generation_config.json", "vocab.json", "merges.txt", "added_tokens.json"})
    write(store + "/openai/whisper-base.en/" + file, 1000);
  write(store + "/openai/whisper-base.en/model.safetensors", 2000000);
  // The model has only a partial file, which is what the list reports as an unfinished download.
  write(store + "/openai/whisper-tiny/.download/model.safetensors.part", 3000);
  // Something outside the store that links point at.
  write(home.path() + "/precious/owner/name/keep.txt", 10);
  fs::create_directories(store + "/linked");
  // Links at both levels: here the model folder is the link, while "evil" below is a link in the
  // owner's place.
  fs::create_directory_symlink(home.path() + "/precious/owner/name", store + "/linked/name");
  fs::create_directory_symlink(home.path() + "/precious/owner", store + "/evil");

  CliRun listed = orlin(home, {"models"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("Speech models in " + store + ":\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("  openai/whisper-base.en                    2 MB   in use\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("  openai/whisper-tiny                       3 kB   download not finished\n"), std::string::npos)
      << listed.out;
  EXPECT_EQ(listed.out.find("linked/name"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("not downloaded yet"), std::string::npos) << listed.out;

  // Climbing paths, too few or too many parts, an absolute path and a leading dot are all refused
  // as names, with status 2.
  for (const char* bad : {"../precious", "openai/../../precious", "openai", "a/b/c", "/etc/passwd", ".x/y"}) {
    CliRun refused = orlin(home, {"models", "remove", bad});
    EXPECT_EQ(refused.status, 2) << bad;
    EXPECT_NE(refused.err.find("is not a model name"), std::string::npos) << refused.err;
  }
  // The name is well formed, so the refusal comes from the link, with status 1; deleting through
  // it would reach precious/owner/name.
  CliRun viaOwnerLink = orlin(home, {"models", "remove", "evil/name"});
  EXPECT_EQ(viaOwnerLink.status, 1);
  EXPECT_NE(viaOwnerLink.err.find("is a link"), std::string::npos) << viaOwnerLink.err;
  // When the model itself is a link, removal succeeds but takes away just the link.
  CliRun link = orlin(home, {"models", "remove", "linked/name"});
  EXPECT_EQ(link.status, 0) << link.err;
  // symlink_status looks at the link itself; a check that follows it would also report a dangling
  // link as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(store + "/linked/name")));
  EXPECT_TRUE(fs::exists(home.path() + "/precious/owner/name/keep.txt"));
  CliRun missing = orlin(home, {"models", "remove", "openai/whisper-small"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("openai/whisper-small is not in " + store), std::string::npos) << missing.err;

  CliRun removed = orlin(home, {"models", "remove", "openai/whisper-base.en"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_NE(removed.out.find("It is the model in use"), std::string::npos) << removed.out;
  EXPECT_FALSE(fs::exists(store + "/openai/whisper-base.en"));
  EXPECT_TRUE(fs::exists(store + "/openai/whisper-tiny"));
  // Listed again after the removal: the model in use stays the same, and is now reported as not
  // downloaded.
  listed = orlin(home, {"models"});
  EXPECT_NE(listed.out.find("The model in use, openai/whisper-base.en, is not downloaded yet (dictation uses the basic "
                            "engine): orlin models get openai/whisper-base.en\n"),
            std::string::npos)
      << listed.out;
  CliRun wrong = orlin(home, {"models", "fetch", "x/y"});
  EXPECT_EQ(wrong.status, 2);
  CliRun badGet = orlin(home, {"models", "get", "../x"});
  EXPECT_EQ(badGet.status, 2);
}

}  // namespace
}  // namespace orlin::testing
