// What the start of a dictation costs on the main thread ("context" and "axFocus" against a GTK
// entry), and one "screenText" of an 800x600 window (picture and recognition).
#include <benchmark/benchmark.h>

#include "desktop/ax.h"
#include "desktop/context.h"
#include "desktop/focus.h"
#include "desktop/screen_text.h"
#include "platform/linux/atspi/atspi_accessibility.h"
#include "platform/linux/services/tesseract_recognizer.h"
#include "platform/linux/x11/x11_keys.h"
#include "platform/linux/x11/x11_windows.h"
#include "tests/support/x_server.h"

#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace orlin;
using orlin::testing::ChildProcess;
using orlin::testing::XServer;

// A private X server, one application on it and the objects that read from them. Member order
// matters: accessibility, ax, context and focus are built from members above them, and destruction
// runs in reverse, so the application goes before the server it is shown on.
struct Desktop {
  std::unique_ptr<XServer> server;
  std::unique_ptr<ChildProcess> app;
  platform::X11WindowSystem windows;
  platform::AtspiAccessibility accessibility{&windows};
  platform::X11KeyPoster keys;
  AX ax{&accessibility};
  Context context{ax, &windows, [] { return true; }};
  Focus focus{ax, &windows, &keys, [] { return true; }};

  std::string why;
  bool start(const std::vector<std::string>& argv, const std::string& title, bool needFocus) {
    XServer::Options options;
    options.sessionBus = true;
    server = std::make_unique<XServer>(options);
    if (!server->ok()) return false;
    // The environment is exported before the first query below, and the child gets the same
    // server's environment through its options.
    server->exportToThisProcess();
    ChildProcess::Options o;
    o.env = server->env();
    o.pipeStdout = true;
    app = std::make_unique<ChildProcess>(argv, o);
    // Polls for up to 20 seconds (400 waits of 50 ms), since the window and its focused element
    // appear some time after the process starts. The last state seen stays in why, for the
    // caller's skip message.
    for (int i = 0; i < 400; ++i) {
      auto front = windows.frontmostApplication();
      if (front && front->windowTitle == title && (!needFocus || ax.focusedElement())) return true;
      why = front ? "front window \"" + front->windowTitle + "\" without a focused accessible" : "no front window";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

void BM_ContextWithText(benchmark::State& state) {
  Desktop d;
  if (!d.start({"zenity", "--entry", "--title=Bench", "--entry-text=Some text already typed"}, "Bench", true)) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(d.context.capture(true));
}
// Wall-clock time is used because waiting for another process to answer costs this thread almost
// no CPU time.
BENCHMARK(BM_ContextWithText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AxFocus(benchmark::State& state) {
  Desktop d;
  if (!d.start({"zenity", "--entry", "--title=Bench"}, "Bench", true)) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(d.focus.info());
}
BENCHMARK(BM_AxFocus)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScreenText800x600(benchmark::State& state) {
  Desktop d;
  // No focused accessible is asked for here; a front window with the right title is enough for
  // reading its picture.
  if (!d.start({"xmessage", "-geometry", "800x600+0+0", "-title", "Bench", "The quick brown fox jumps over the lazy dog"},
               "Bench", false)) {
    state.SkipWithError("no window");
    return;
  }
  platform::TesseractRecognizer recognizer;
  MainLoop loop;
  ScreenText screen(loop, &d.windows, &recognizer);
  for (auto _ : state) {
    bool done = false;
    screen.frontWindow([&](std::optional<std::string>, std::optional<std::string>) { done = true; });
    // The callback writes to a local of this iteration, so the iteration must not end before it
    // has run. The loop is driven from here until then, and the 1 ms sleeps are part of the
    // measured time.
    while (!done) {
      loop.runUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}
// The count is fixed at three, so the library does not repeat this slow case until its usual
// minimum time is reached.
BENCHMARK(BM_ScreenText800x600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
