#include "desktop/desktop.h"

#include "host/command_table.h"
#include "host/io.h"
#include "desktop/keys.h"
#include "desktop/utf16.h"
#include "permissions/permissions.h"
#include "platform/system_audio.h"

#include <unistd.h>

namespace orlin {

namespace {
constexpr long kObserveMaxUnits = 20000;
constexpr double kObserveInterval = 1.0;

Json nullable(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }
}  // namespace

Desktop::Desktop(MainLoop& loop, Services services, std::function<bool()> trusted,
                 AudioCapturePermission* audioPermission)
    : loop_(loop),
      services_(services),
      trusted_(std::move(trusted)),
      audioPermission_(audioPermission),
      ax_(services.accessibility),
      inserter_(loop, services.clipboard, services.keys, &ax_, trusted_),
      context_(ax_, services.windows, trusted_),
      screenText_(loop, services.windows, services.textRecognizer),
      focus_(ax_, services.windows, services.keys, trusted_),
      callWindow_(services.windows,
                  [this] { return audioUsers ? audioUsers() : std::vector<AudioUser>{}; },
                  static_cast<int>(getpid())),
      detector_(services.windows, &context_) {
  inserter_.background = [this](std::function<void()> job) { clipboardReads_.run(std::move(job)); };
  // The window system names the front application at once; whether its focus is a terminal comes
  // from the latest context capture, so the paste never waits on the accessibility tree.
  inserter_.chooseChord = [this] {
    std::optional<platform::FrontApplication> front =
        services_.windows ? services_.windows->frontmostApplication() : std::nullopt;
    if (!front) return PasteChords::ordinary();
    return PasteChords::forApplication(front->bundleId, front->name, context_.focusWasTerminal(front->pid));
  };
  // A copy in a terminal must never press Ctrl+C, which interrupts the program running there: a
  // terminal the table does not know is asked for its focus's role when no capture told it.
  inserter_.chooseCopy = [this]() -> Inserter::CopyWay {
    std::optional<platform::FrontApplication> front =
        services_.windows ? services_.windows->frontmostApplication() : std::nullopt;
    if (!front) return {PasteChords::ordinaryCopy(), 0};
    PasteChord known;
    bool terminal = context_.focusWasTerminal(front->pid);
    if (!terminal && !PasteChords::known(front->bundleId, &known) && !PasteChords::known(front->name, &known) &&
        trusted_ && trusted_())
      terminal = ax_.isTerminal(ax_.focusedElement());
    return {PasteChords::copyForApplication(front->bundleId, front->name, terminal), front->pid};
  };
}

Desktop::~Desktop() {
  for (auto& t : observers_) t.cancel();
}

void Desktop::shutdown() {
  if (services_.clipboard) services_.clipboard->handOver();
}

void Desktop::registerCommands(CommandTable& commands) {
  commands.add("insert", [this](const Json& m) {
    const std::string text = msg::str(m, "text").value_or("");
    const bool restore = msg::boolean(m, "restoreClipboard", true);
    const double delayMs = msg::num(m, "restoreDelayMs").value_or(600);
    inserter_.paste(text, restore, delayMs / 1000.0, [rid = ridOf(m)](bool ok, std::optional<std::string> error) {
      IO::reply(rid, {{"ok", ok}, {"error", nullable(error)}});
    });
  });
  commands.add("copySelection", [this](const Json& m) {
    inserter_.copySelection([rid = ridOf(m)](std::optional<std::string> text) { IO::reply(rid, {{"text", nullable(text)}}); });
  });
  commands.add("key", [this](const Json& m) {
    auto code = Keys::namedKey(msg::str(m, "name").value_or(""));
    if (!code) return IO::reply(ridOf(m), {{"ok", false}});
    Keys::postThen(loop_, services_.keys, *code, Keys::keyCommandFlags(msg::strs(m, "mods")),
                   [rid = ridOf(m)](bool posted) {
                     if (posted) return IO::reply(rid, {{"ok", true}});
                     IO::reply(rid, {{"ok", false}, {"error", Inserter::kNotPosted}});
                   });
  });
  commands.add("observe", [this](const Json& m) { observe(m); });
  commands.add("context", [this](const Json& m) {
    IO::reply(ridOf(m), {{"context", context_.capture(msg::boolean(m, "includeText", false))}});
  });
  commands.add("screenText", [this](const Json& m) {
    screenText_.frontWindow([rid = ridOf(m)](std::optional<std::string> text, std::optional<std::string> error) {
      IO::reply(rid, {{"text", nullable(text)}, {"error", nullable(error)}});
    });
  });
  commands.add("screenPermission", [this](const Json& m) {
    const bool granted = msg::boolean(m, "request", false) ? screenText_.request() : screenText_.permission();
    IO::reply(ridOf(m), {{"granted", granted}});
  });
  commands.add("callWindow", [this](const Json& m) { IO::reply(ridOf(m), callWindow_.find(msg::strs(m, "bundleIds"))); });
  for (const char* name : {"axFocus", "axPress", "shortcut", "systemAudioPermission"})
    commands.add(name, [this](const Json& m) { handleConsent(m); });
}

void Desktop::handleConsent(const Json& message) {
  const std::string cmd = msg::str(message, "cmd").value_or("");
  const auto rid = ridOf(message);
  if (cmd == "axFocus") return IO::reply(rid, focus_.info());
  if (cmd == "axPress") return IO::reply(rid, focus_.press(msg::str(message, "pattern").value_or("^$")));
  if (cmd == "shortcut") {
    return IO::reply(rid, {{"ok", focus_.shortcut(msg::str(message, "key").value_or(""), msg::strs(message, "mods"))}});
  }
  if (cmd == "systemAudioPermission") {
    if (!audioPermission_) return IO::reply(rid, {{"status", "unknown"}});
    if (!msg::boolean(message, "request", false)) return IO::reply(rid, {{"status", audioPermission_->status()}});
    audioPermission_->request([rid](std::string word) { IO::reply(rid, {{"status", word}}); });
  }
}

void Desktop::observe(const Json& message) {
  const auto rid = ridOf(message);
  const double limit = msg::num(message, "seconds").value_or(20);
  platform::ElementRef element = trusted_ && trusted_() ? ax_.focusedElement() : nullptr;
  std::optional<std::string> before = element && !ax_.isSecureField(element) ? ax_.text(element, "AXValue") : std::nullopt;
  if (!before || text::utf16Length(*before) >= kObserveMaxUnits) return IO::reply(rid, {{"ok", false}});

  struct Watch {
    platform::ElementRef element;
    std::string before, after;
    int ticks = 0;
    TimerHandle timer;
  };
  auto watch = std::make_shared<Watch>(Watch{element, *before, *before, 0, {}});
  watch->timer = loop_.every(seconds(kObserveInterval), [this, watch, rid, limit] {
    ++watch->ticks;
    platform::ElementRef now = ax_.focusedElement();
    const bool same = now && ax_.service()->same(now, watch->element);
    if (same) {
      if (auto value = ax_.text(watch->element, "AXValue")) watch->after = *value;
      if (watch->ticks < limit) return;
    }
    watch->timer.cancel();
    IO::reply(rid, {{"ok", true}, {"before", watch->before}, {"after", watch->after}});
  });
  std::erase_if(observers_, [](const TimerHandle& t) { return !t.active(); });
  observers_.push_back(watch->timer);
}

}  // namespace orlin
