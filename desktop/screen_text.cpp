#include "desktop/screen_text.h"

#include "desktop/utf16.h"

#include <algorithm>

namespace orlin {

ScreenText::ScreenText(MainLoop& loop, platform::WindowSystem* windows, platform::TextRecognizer* recognizer)
    : loop_(loop), windows_(windows), recognizer_(recognizer) {}

ScreenText::~ScreenText() {
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers)
    if (w.thread.joinable()) w.thread.join();
}

bool ScreenText::permission() { return windows_ && windows_->screenCaptureAllowed(); }

std::optional<platform::WindowInfo> ScreenText::chooseWindow(const std::vector<platform::WindowInfo>& windows, int pid) {
  std::optional<platform::WindowInfo> best;
  for (const auto& w : windows) {
    // A window whose size the desktop does not tell (0) is pictured as the whole screen.
    const bool sized = w.width > 0 && w.height > 0;
    if (w.pid != pid || (sized && (w.width <= kMinWidth || w.height <= kMinHeight))) continue;
    if (!best || w.width * w.height > best->width * best->height) best = w;
  }
  return best;
}

std::pair<int, int> ScreenText::pictureSize(double width, double height) {
  auto side = [](double points) { return static_cast<int>(std::min<double>(points * 2, kMaxSide)); };
  return {side(width), side(height)};
}

std::string ScreenText::joinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += lines[i];
  }
  return text::graphemePrefix(joined, kTextLimit);
}

void ScreenText::frontWindow(Done done) {
  if (!permission()) {
    done(std::nullopt, std::string("screen-recording"));
    return;
  }
  auto front = windows_->frontmostApplication();
  if (!front) {
    done(std::nullopt, std::string("no-app"));
    return;
  }
  std::vector<platform::WindowInfo> windows = windows_->windows();
  auto* source = windows_;
  auto* recognizer = recognizer_;
  auto& loop = loop_;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread worker([&loop, source, recognizer, finished, windows = std::move(windows), pid = front->pid,
                      done = std::move(done)]() mutable {
    auto finish = [&loop, &done, &finished](std::optional<std::string> text, std::optional<std::string> error) {
      loop.post([done = std::move(done), text = std::move(text), error = std::move(error)] { done(text, error); });
      *finished = true;
    };
    auto window = chooseWindow(windows, pid);
    if (!window) return finish(std::nullopt, std::string("no-window"));
    auto [width, height] = pictureSize(window->width, window->height);
    auto picture = source->capture(window->id, width, height);
    if (!picture) {
      const std::string& d = picture.error().description;
      return finish(std::nullopt, d.empty() ? std::string("capture-failed") : d);
    }
    if (!recognizer) return finish(std::nullopt, std::string("text recognition is not available"));
    auto lines = recognizer->recognize(picture.value());
    if (!lines) return finish(std::nullopt, lines.error().description);
    finish(joinLines(lines.value()), std::nullopt);
  });
  std::lock_guard lock(mutex_);
  // Workers that have answered are joined here, so they do not pile up.
  std::erase_if(workers_, [](Worker& w) {
    if (!*w.finished) return false;
    w.thread.join();
    return true;
  });
  workers_.push_back({std::move(worker), std::move(finished)});
}

}  // namespace orlin
