/*
 * Posts keystrokes through the platform's poster and maps key and modifier names to codes and
 * flags. postThen turns an answer that may come at once, later from another thread, or not at all
 * into a single call of done, sharing its state under a mutex.
 */
#include "desktop/keys.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace orlin::Keys {

void post(platform::KeyPoster* poster, uint16_t key, uint64_t flags) {
  if (poster) poster->post(key, flags);
}

void postThen(MainLoop& loop, platform::KeyPoster* poster, uint16_t key, uint64_t flags,
              std::function<void(bool posted)> done) {
  if (!poster) return done(false);
  // The first answer wins: the poster's (from any thread, handed to the main thread) or the
  // deadline's. An answer given before postThen returns is taken at once.
  struct Answer {
    std::mutex mutex;
    bool returned = false;
    bool answered = false;
    std::optional<bool> early;
  };
  auto answer = std::make_shared<Answer>();
  auto settle = [answer, done](bool posted) {
    {
      std::lock_guard lock(answer->mutex);
      if (answer->answered) return;
      answer->answered = true;
    }
    done(posted);
  };
  poster->postThen(key, flags, [answer, settle, &loop](bool posted) {
    {
      std::lock_guard lock(answer->mutex);
      if (!answer->returned) {
        answer->early = posted;
        return;
      }
    }
    loop.post([settle, posted] { settle(posted); });
  });
  std::optional<bool> early;
  {
    std::lock_guard lock(answer->mutex);
    // Set in the same locked section that reads early: an answer lands in early before this or
    // goes through the loop after it, so none is lost.
    answer->returned = true;
    early = answer->early;
  }
  if (early) return settle(*early);
  // An answer that comes after these 2 s finds answered set and is dropped, as false has already
  // been reported.
  loop.after(seconds(kPostAnswerWait), [settle] { settle(false); });
}

std::optional<uint16_t> namedKey(const std::string& name) {
  if (name == "return") return 36;
  if (name == "tab") return 48;
  if (name == "escape") return 53;
  if (name == "z") return 6;
  return std::nullopt;
}

// A name given twice sets the same bit once; without known names the flags are 0.
uint64_t keyCommandFlags(const std::vector<std::string>& mods) {
  auto has = [&](const char* m) { return std::find(mods.begin(), mods.end(), m) != mods.end(); };
  uint64_t flags = 0;
  if (has("cmd")) flags |= platform::KeyFlags::command;
  if (has("shift")) flags |= platform::KeyFlags::shift;
  return flags;
}

}  // namespace orlin::Keys
