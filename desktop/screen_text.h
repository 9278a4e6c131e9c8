// The visible text of the frontmost application's largest window, read by text recognition
// from a picture of the whole window.
#pragma once

#include "platform/main_loop.h"
#include "platform/text_recognition.h"
#include "platform/windows.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orlin {

class ScreenText {
 public:
  static constexpr double kMinWidth = 120, kMinHeight = 80;
  static constexpr int kMaxSide = 2400;
  static constexpr size_t kTextLimit = 4000;

  using Done = std::function<void(std::optional<std::string> text, std::optional<std::string> error)>;

  ScreenText(MainLoop& loop, platform::WindowSystem* windows, platform::TextRecognizer* recognizer);
  ~ScreenText();  // waits for a recognition in progress

  bool permission();
  // There is no request dialog here: the answer is the same check.
  bool request() { return permission(); }

  // Calls done exactly once: at once for "screen-recording" and "no-app", otherwise on the
  // main loop after the picture and recognition ran on a worker thread.
  void frontWindow(Done done);

  // The window to read among `windows` for process `pid`: the largest suitable one.
  static std::optional<platform::WindowInfo> chooseWindow(const std::vector<platform::WindowInfo>& windows, int pid);
  // Twice the window's size, each side capped alone, truncated to whole pixels.
  static std::pair<int, int> pictureSize(double width, double height);
  // Lines joined with line feeds, cut to the text limit in grapheme clusters.
  static std::string joinLines(const std::vector<std::string>& lines);

 private:
  MainLoop& loop_;
  platform::WindowSystem* windows_;
  platform::TextRecognizer* recognizer_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::mutex mutex_;
  std::vector<Worker> workers_;
};

}  // namespace orlin
