// Puts text into the frontmost application through the clipboard and a synthetic paste, and
// reads the user's selection. Each operation carries its own state in its delayed tasks, so
// several may overlap.
#pragma once

#include "desktop/paste_chords.h"
#include "platform/clipboard.h"
#include "platform/keys.h"
#include "platform/main_loop.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orlin {

class AX;

class Inserter {
 public:
  // Clipboard history tools leave contents carrying this type alone.
  static constexpr const char* kTransientType = "org.nspasteboard.TransientType";
  // Its value names the application that wrote the contents.
  static constexpr const char* kSourceType = "org.nspasteboard.source";
  // Asks KDE's clipboard manager (and those that follow it) not to record the contents.
  static constexpr const char* kPasswordManagerHint = "x-kde-passwordManagerHint";
  static constexpr double kPasteDelay = 0.02;
  // The error of a paste whose keystroke did not go out (the desktop's consent to type was
  // refused or still pending): the same word as for a process not allowed to type.
  static constexpr const char* kNotPosted = "accessibility";
  static constexpr double kCopyReadDelay = 0.18;
  // The restore waits at most this long for the application to fetch the pasted text, then
  // the restore delay.
  static constexpr double kPasteFetchWait = 1.0;
  static constexpr double kPasteFetchPoll = 0.01;
  // Longer restore delays are this one (about 115 days: never, in practice).
  static constexpr double kMaxRestoreDelay = 1e7;

  using PasteDone = std::function<void(bool ok, std::optional<std::string> error)>;
  using CopyDone = std::function<void(std::optional<std::string> text)>;

  Inserter(MainLoop& loop, platform::Clipboard* clipboard, platform::KeyPoster* keys, AX* ax,
           std::function<bool()> trusted);

  // The contents the paste writes for `text`.
  static platform::ClipboardContents dictatedContents(const std::string& text);

  // A restore delay in seconds as the paste uses it: negative is 0, huge saturates.
  static double saturatedDelay(double seconds);

  void paste(const std::string& text, bool restore, double restoreDelay, PasteDone done);
  void copySelection(CopyDone done);

  // The chord that pastes in the focused application, asked once per paste when it starts; it
  // must not wait on the accessibility tree. Unset: Ctrl+V.
  std::function<PasteChord()> chooseChord;

  // How the front application copies its selection, asked once per copy when it starts: the chord
  // (PasteChords::copyForApplication) and the application's process, whose primary selection is
  // read where the chord says so. Unset: Ctrl+C.
  struct CopyWay {
    PasteChord chord;
    int pid = 0;
  };
  std::function<CopyWay()> chooseCopy;

  // Runs a clipboard read away from the main thread (the result comes back by a posted task).
  // Unset: reads run in place.
  std::function<void(std::function<void()> job)> background;

 private:
  // Reads the clipboard (all of it, or its text) off the main thread; `then` runs on the main
  // thread, unless the inserter is gone.
  void readThen(std::function<void(platform::ClipboardContents)> then);
  void readTextThen(std::function<void(std::optional<std::string>)> then);
  // Runs `read` through `background` (at once without one) and hands its result to `then` on the
  // main loop, unless the inserter is gone by then.
  template <class T>
  void readOffMainThread(std::function<T()> read, std::function<void(T)> then) {
    if (!background) return then(read());
    background([&loop = loop_, alive = std::weak_ptr<int>(alive_), read = std::move(read), then = std::move(then)]() mutable {
      T value = read();
      loop.post([alive, then = std::move(then), value = std::move(value)]() mutable {
        if (!alive.expired()) then(std::move(value));
      });
    });
  }
  void pasteSaved(const std::string& text, PasteChord chord, bool restore, double restoreDelay,
                  platform::ClipboardContents saved, PasteDone done);

  MainLoop& loop_;
  platform::Clipboard* clipboard_;
  platform::KeyPoster* keys_;
  AX* ax_;
  std::function<bool()> trusted_;
  // Expires with the inserter: results of reads check it before touching anything.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace orlin
