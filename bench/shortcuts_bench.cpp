// The listener's decision for one keystroke: the snapshot copy under the lock, the scans of the
// binding tables and the decision, with a realistic configuration.
#include "shortcuts/hotkey_monitor.h"

#include <benchmark/benchmark.h>

namespace orlin {
namespace {

class NoTap final : public platform::EventTap {
 public:
  bool start(Callbacks c, bool) override {
    callbacks = std::move(c);
    return true;
  }
  void stop() override {}
  bool isRunning() const override { return true; }
  void setGrabs(const platform::GrabSet&) override {}
  std::optional<int> frontmostPid() override { return std::nullopt; }
  Callbacks callbacks;
};

struct Configured {
  MainLoop loop{std::make_shared<VirtualClock>()};
  NoTap tap;
  HotkeyMonitor monitor{loop, &tap, [] { return true; }, 1};
  Configured() {
    monitor.setBindings({
        {HotkeyAction::pushToTalk, *Binding::init({"fn"})},
        {HotkeyAction::handsFree, *Binding::init({"ctrl", "space"})},
        {HotkeyAction::command, *Binding::init({"ctrl", "opt", "space"})},
        {HotkeyAction::cancel, *Binding::init({"escape"})},
        {HotkeyAction::pasteLast, *Binding::init({"cmd", "shift", "v"})},
        {HotkeyAction::copyLast, *Binding::init({"cmd", "shift", "c"})},
        {HotkeyAction::pressEnter, *Binding::init({"cmd", "return"})},
        {HotkeyAction::scratchpad, *Binding::init({"cmd", "shift", "s"})},
        {HotkeyAction::dismiss, *Binding::init({"shift", "escape"})},
    });
    monitor.setAlternates({{HotkeyAction::handsFree, *Binding::init({"mouse4"})},
                           {HotkeyAction::pushToTalk, *Binding::init({"mouse5"})}});
    monitor.setCustom({{"notes", *Binding::init({"cmd", "opt", "n"})}, {"todo", *Binding::init({"cmd", "opt", "t"})}});
    monitor.start();
  }
};

// Plain typing: no binding matches, nothing is posted (no modifier, key up).
void BM_OnTapUnmatchedKeyUp(benchmark::State& state) {
  Configured c;
  const platform::TapEvent e{platform::TapEventType::keyUp, 0, 0, false, 0, false};
  for (auto _ : state) benchmark::DoNotOptimize(c.monitor.onTap(e));
}
BENCHMARK(BM_OnTapUnmatchedKeyUp);

// A bound auto-repeat: matched and withheld, nothing posted.
void BM_OnTapMatchedRepeat(benchmark::State& state) {
  Configured c;
  const platform::TapEvent e{platform::TapEventType::keyDown, 49, platform::kFlagControl, true, 0, false};
  for (auto _ : state) benchmark::DoNotOptimize(c.monitor.onTap(e));
}
BENCHMARK(BM_OnTapMatchedRepeat);

// Typing a letter: the decision plus the post of onTyped to the main loop (drained outside the
// timing now and then).
void BM_OnTapTypedKeyDownWithPost(benchmark::State& state) {
  Configured c;
  const platform::TapEvent e{platform::TapEventType::keyDown, 0, 0, false, 0, false};
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.monitor.onTap(e));
    if (++n == 1000) {
      state.PauseTiming();
      c.loop.runUntilIdle();
      n = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_OnTapTypedKeyDownWithPost);

}  // namespace
}  // namespace orlin
