#include "desktop/inserter.h"

#include "app/io.h"
#include "desktop/ax.h"
#include "desktop/keys.h"

namespace orlin {

Inserter::Inserter(MainLoop& loop, platform::Clipboard* clipboard, platform::KeyPoster* keys, AX* ax,
                   std::function<bool()> trusted)
    : loop_(loop), clipboard_(clipboard), keys_(keys), ax_(ax), trusted_(std::move(trusted)) {}

platform::ClipboardContents Inserter::dictatedContents(const std::string& text) {
  return {
      {platform::Clipboard::kPlainText, text},
      {kTransientType, ""},
      {kSourceType, IO::kBundleId},
      {kPasswordManagerHint, "secret"},
  };
}

void Inserter::paste(const std::string& text, bool restore, double restoreDelay, PasteDone done) {
  if (!clipboard_ || !trusted_ || !trusted_()) {
    done(false, std::string("accessibility"));
    return;
  }
  platform::ClipboardContents saved;
  if (restore) saved = clipboard_->read();
  clipboard_->write(dictatedContents(text));
  const uint64_t written = clipboard_->changeCount();

  auto* clipboard = clipboard_;
  auto* keys = keys_;
  auto& loop = loop_;
  loop_.after(seconds(kPasteDelay), [&loop, clipboard, keys, restore, restoreDelay, written,
                                     saved = std::move(saved), done = std::move(done)]() mutable {
    Keys::post(keys, Keys::kV, platform::KeyFlags::command);
    loop.after(seconds(std::max(0.0, restoreDelay)),
               [clipboard, restore, written, saved = std::move(saved), done = std::move(done)]() mutable {
                 if (restore && clipboard->changeCount() == written) clipboard->write(std::move(saved));
                 done(true, std::nullopt);
               });
  });
}

void Inserter::copySelection(CopyDone done) {
  if (ax_) {
    if (auto selected = ax_->selectedText()) {
      done(std::move(selected));
      return;
    }
  }
  if (!clipboard_ || !trusted_ || !trusted_()) {
    done(std::nullopt);
    return;
  }
  platform::ClipboardContents saved = clipboard_->read();
  const uint64_t before = clipboard_->changeCount();
  Keys::post(keys_, Keys::kC, platform::KeyFlags::command);

  auto* clipboard = clipboard_;
  loop_.after(seconds(kCopyReadDelay), [clipboard, before, saved = std::move(saved), done = std::move(done)]() mutable {
    std::optional<std::string> text;
    if (clipboard->changeCount() != before) {
      text = clipboard->readText();
      clipboard->write(std::move(saved));
    }
    if (text && text->empty()) text.reset();
    done(std::move(text));
  });
}

}  // namespace orlin
