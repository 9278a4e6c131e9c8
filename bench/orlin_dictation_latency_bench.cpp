// From the press of the push-to-talk keys to the app's "recording" (its log line of the helper's
// event), and from their release to the dictated text standing in the focused entry:
// a 5 s dictation spoken into the virtual microphone of a private PulseAudio server while the
// keys are held (XTest), with `orlin` and its helper on a private X desktop, and a zenity entry
// (argument 0) or a text area in Firefox (argument 1, with first_ms: the first dictation) whose
// text is read through AT-SPI every 2 ms. Ten dictations (or ORLIN_BENCH_RUNS); the
// counters give their median, minimum and maximum in milliseconds.
#include "tests/orlin/firefox_on_a_text_area.h"
#include "tests/orlin/orlin_app_process.h"
#include "tests/support/accessibility_tree.h"
#include "tests/support/pulse_server.h"
#include "tests/support/x_server.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <chrono>
#include <cstdlib>
#include <vector>
#include <thread>

namespace orlin::testing {
namespace {

constexpr const char* kSentence =
    "the weather is nice today so we will walk to the park after lunch and meet our friends there";

void key(Display* display, KeySym sym, bool down) {
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down ? True : False, 0);
  XSync(display, False);
}

// The application dictated into: a zenity entry (0) or a text area of a local page in Firefox (1).
void BM_ReleaseToTextInEntry(benchmark::State& state) {
  const bool firefox = state.range(0) == 1;
  XServer x(XServer::Options{.sessionBus = true});
  PulseServer pulse;
  TempDir dir;
  const std::string wav = dir.path() + "/speech.wav";
  if (!x.ok() || !pulse.ok() || !makeDictationWav(kSentence, wav) || !pulse.waitForMicrophone()) {
    state.SkipWithError("no private desktop or audio server");
    return;
  }
  x.exportToThisProcess();
  auto env = x.env();
  for (const auto& [k, v] : pulse.env()) env[k] = v;
  OrlinAppProcess app(env, "[shortcuts]\npush_to_talk = [\"ctrl\", \"opt\"]\n[audio]\nsounds = false\n");
  if (!app.waitForLog("configured; shortcuts on", 30)) {
    state.SkipWithError("the app did not start");
    return;
  }
  ChildProcess::Options o;
  o.env = x.env();
  o.quiet = true;
  // Firefox builds its accessibility tree once a screen reader is said to run.
  AccessibilityTree tree(x.sessionBusAddress());
  if (firefox) tree.enable();
  o.env["MOZ_DISABLE_NONLOCAL_CONNECTIONS"] = "1";
  ChildProcess target = firefox ? ChildProcess(firefoxOnATextArea(dir.path()), o)
                                : ChildProcess({"zenity", "--entry", "--title=Latency", "--text=Say"}, o);
  const std::string application = firefox ? "firefox" : "zenity";
  std::optional<AccessibilityTree::Node> entry;
  for (int i = 0; i < 600 && !entry; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    entry = tree.find("", [&](const AccessibilityTree::Node& n) {
      std::string app = n.app;
      std::transform(app.begin(), app.end(), app.begin(), [](unsigned char c) { return std::tolower(c); });
      return n.editable && (n.role == "text" || n.role == "entry") && app.rfind(application, 0) == 0;
    });
  }
  auto textOf = [&](const AccessibilityTree::Node& node) { return tree.text(node).value_or(""); };
  Display* display = XOpenDisplay(x.display().c_str());
  if (!entry || !display) {
    state.SkipWithError("no text area through AT-SPI");
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the window takes the focus
  std::vector<double> times, pressTimes;
  for (auto _ : state) {
    runIn(x.env(), {"xdotool", "key", "ctrl+a", "BackSpace"});
    const size_t from = app.logSize();
    key(display, XK_Control_L, true);
    key(display, XK_Alt_L, true);
    const auto pressed = std::chrono::steady_clock::now();
    const bool recording = app.waitForLog("recording (dictation)", 10, from).has_value();
    pressTimes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed).count());
    if (!recording || !pulse.playIntoMicrophone(wav)) {
      key(display, XK_Alt_L, false);
      key(display, XK_Control_L, false);
      state.SkipWithError("the dictation did not start");
      break;
    }
    const auto released = std::chrono::steady_clock::now();
    key(display, XK_Alt_L, false);
    key(display, XK_Control_L, false);
    bool standing = false;
    while (std::chrono::steady_clock::now() - released < std::chrono::seconds(30)) {
      if (textOf(*entry).find("weather") != std::string::npos) {
        standing = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - released).count();
    if (!standing) {
      state.SkipWithError("the text never appeared");
      break;
    }
    state.SetIterationTime(seconds);
    times.push_back(seconds * 1000);
    app.waitForLog("[orlin] inserted", 10, from);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the clipboard is restored
  }
  XCloseDisplay(display);
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  if (!pressTimes.empty()) {
    state.counters["press_to_recording_median_ms"] = median(pressTimes);
    state.counters["press_to_recording_max_ms"] = pressTimes.back();
  }
  if (times.empty()) return;
  state.counters["first_ms"] = times.front();
  state.counters["median_ms"] = median(times);
  state.counters["min_ms"] = times.front();
  state.counters["max_ms"] = times.back();
}

int runs() {
  const char* v = std::getenv("ORLIN_BENCH_RUNS");
  const int n = v ? std::atoi(v) : 10;
  return n > 0 ? n : 10;
}

BENCHMARK(BM_ReleaseToTextInEntry)->Arg(0)->Arg(1)->Iterations(runs())->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orlin::testing
