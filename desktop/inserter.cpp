/*
 * Pastes text by putting it on the clipboard and posting a key chord, and fetches the selection by
 * accessibility, the primary selection or a posted copy. A restoring paste first reads what the
 * clipboard holds, then writes, waits, posts the chord, waits for the text to be fetched, and puts
 * the old contents back. Change counts tell whether somebody else has written since. A paste's
 * state passes to a shared PendingPaste once the text is written, so its later steps do not use
 * the inserter.
 */
#include "desktop/inserter.h"

#include "host/io.h"
#include "desktop/ax.h"
#include "desktop/keys.h"

#include <algorithm>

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

double Inserter::saturatedDelay(double seconds) {
  if (!(seconds > 0)) return 0;  // negative, zero and NaN
  return std::min(seconds, kMaxRestoreDelay);
}

void Inserter::readThen(std::function<void(platform::ClipboardContents)> then) {
  // The job captures the pointer rather than this, since it may still run after the inserter is
  // gone.
  auto* clipboard = clipboard_;
  readOffMainThread<platform::ClipboardContents>([clipboard] { return clipboard->read(); }, std::move(then));
}

void Inserter::readTextThen(std::function<void(std::optional<std::string>)> then) {
  auto* clipboard = clipboard_;
  readOffMainThread<std::optional<std::string>>([clipboard] { return clipboard->readText(); }, std::move(then));
}

void Inserter::paste(const std::string& text, bool restore, double restoreDelay, PasteDone done) {
  if (!clipboard_ || !trusted_ || !trusted_()) {
    done(false, std::string("accessibility"));
    return;
  }
  // The chord is settled before the clipboard read, so a focus change during that read does not
  // alter it.
  const PasteChord chord = chooseChord ? chooseChord() : PasteChords::ordinary();
  if (!restore) return pasteSaved(text, chord, false, restoreDelay, {}, std::move(done));
  readThen([this, text, chord, restoreDelay, done = std::move(done)](platform::ClipboardContents saved) mutable {
    pasteSaved(text, chord, true, restoreDelay, std::move(saved), std::move(done));
  });
}

namespace {

// The state of one paste from the keystroke on.
struct PendingPaste {
  MainLoop* loop;
  platform::Clipboard* clipboard;
  bool restore;
  double delay;
  // The change count right after our write; a different count later means newer contents, which
  // must not be overwritten.
  uint64_t written;
  std::optional<uint64_t> requestsBefore;
  TimePoint fetchBy;
  platform::ClipboardContents saved;
  Inserter::PasteDone done;
};

void restoreAfterDelay(std::shared_ptr<PendingPaste> p) {
  p->loop->after(seconds(p->delay), [p] {
    if (p->restore && p->clipboard->changeCount() == p->written) p->clipboard->write(std::move(p->saved));
    p->done(true, std::nullopt);
  });
}

// X11 pastes are asynchronous: the application fetches the text some time after the keystroke.
// Wait until it has (or a bound has passed) before the delay runs.
void awaitFetch(std::shared_ptr<PendingPaste> p) {
  // With 3 requests before the keystroke, a count of 3 polls again after 0.01 s and a count of 4
  // ends the wait. A clipboard that cannot count requests, the deadline, or a newer write ends it
  // too.
  const auto requests = p->clipboard->contentRequests();
  if (!p->requestsBefore || !requests || *requests != *p->requestsBefore || p->loop->now() >= p->fetchBy ||
      p->clipboard->changeCount() != p->written) {
    restoreAfterDelay(std::move(p));
    return;
  }
  p->loop->after(seconds(Inserter::kPasteFetchPoll), [p] { awaitFetch(p); });
}

}  // namespace

void Inserter::pasteSaved(const std::string& text, PasteChord chord, bool restore, double restoreDelay,
                          platform::ClipboardContents saved, PasteDone done) {
  if (chord.primary) clipboard_->writeWithPrimary(dictatedContents(text));
  else clipboard_->write(dictatedContents(text));
  auto p = std::make_shared<PendingPaste>(PendingPaste{&loop_, clipboard_, restore, saturatedDelay(restoreDelay),
                                                       clipboard_->changeCount(), std::nullopt, TimePoint{},
                                                       std::move(saved), std::move(done)});
  auto* keys = keys_;
  loop_.after(seconds(kPasteDelay), [p, keys, chord] {
    // Counted just before the keystroke, so requests made during the paste delay are not mistaken
    // for the application's fetch.
    p->requestsBefore = p->clipboard->contentRequests();
    Keys::postThen(*p->loop, keys, chord.key, chord.flags, [p](bool posted) {
      if (!posted) {
        // Nothing was pasted: the user's contents go back at once, and the paste failed.
        if (p->restore && p->clipboard->changeCount() == p->written) p->clipboard->write(std::move(p->saved));
        p->done(false, std::string(kNotPosted));
        return;
      }
      // The bound runs from the posted keystroke, so time spent waiting for consent does not
      // shorten it.
      p->fetchBy = p->loop->now() + seconds(kPasteFetchWait);
      awaitFetch(p);
    });
  });
}

void Inserter::copySelection(CopyDone done) {
  if (ax_) {
    // An answer here ends the copy before this method posts a key or reads the clipboard.
    if (auto selected = ax_->selectedText()) {
      done(std::move(selected));
      return;
    }
  }
  if (!clipboard_ || !trusted_ || !trusted_()) {
    done(std::nullopt);
    return;
  }
  const CopyWay way = chooseCopy ? chooseCopy() : CopyWay{PasteChords::ordinaryCopy(), 0};
  if (way.chord.primary) {
    // Nothing to press: the application's selection is the primary selection, while it holds it.
    auto* clipboard = clipboard_;
    readOffMainThread<std::optional<std::string>>(
        [clipboard, pid = way.pid] { return clipboard->readPrimaryTextOf(pid); },
        [done = std::move(done)](std::optional<std::string> text) {
          if (text && text->empty()) text.reset();
          done(std::move(text));
        });
    return;
  }
  readThen([this, chord = way.chord, done = std::move(done)](platform::ClipboardContents saved) mutable {
    // Taken before the chord, so that a changed count shows the copy arrived.
    const uint64_t before = clipboard_->changeCount();
    Keys::post(keys_, chord.key, chord.flags);
    loop_.after(seconds(kCopyReadDelay), [this, alive = std::weak_ptr<int>(alive_), before, saved = std::move(saved),
                                          done = std::move(done)]() mutable {
      // The inserter is gone, so its members must not be touched; done does not run in that case.
      if (alive.expired()) return;
      // An unchanged count means nothing was copied, so the user's contents are still there and
      // need no restore.
      if (clipboard_->changeCount() == before) return done(std::nullopt);
      readTextThen([this, saved = std::move(saved), done = std::move(done)](std::optional<std::string> text) mutable {
        // Only after the read: writing the saved contents earlier would replace the copied text
        // before it was fetched.
        clipboard_->write(std::move(saved));
        if (text && text->empty()) text.reset();
        done(std::move(text));
      });
    });
  });
}

}  // namespace orlin
