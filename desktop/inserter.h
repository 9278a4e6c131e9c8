// Puts text into the frontmost application through the clipboard and a synthetic paste, and
// reads the user's selection. Each operation carries its own state in its delayed tasks, so
// several may overlap.
#pragma once

#include "platform/clipboard.h"
#include "platform/keys.h"
#include "platform/main_loop.h"

#include <functional>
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
  static constexpr double kCopyReadDelay = 0.18;

  using PasteDone = std::function<void(bool ok, std::optional<std::string> error)>;
  using CopyDone = std::function<void(std::optional<std::string> text)>;

  Inserter(MainLoop& loop, platform::Clipboard* clipboard, platform::KeyPoster* keys, AX* ax,
           std::function<bool()> trusted);

  // The contents the paste writes for `text`.
  static platform::ClipboardContents dictatedContents(const std::string& text);

  void paste(const std::string& text, bool restore, double restoreDelay, PasteDone done);
  void copySelection(CopyDone done);

 private:
  MainLoop& loop_;
  platform::Clipboard* clipboard_;
  platform::KeyPoster* keys_;
  AX* ax_;
  std::function<bool()> trusted_;
};

}  // namespace orlin
