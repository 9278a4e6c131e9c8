// The text of an application's editable text area, read as a screen reader reads it (AT-SPI over
// the accessibility bus of the session bus at `busAddress`).
#pragma once

#include "tests/support/accessibility_tree.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace orlin::testing {

// The text of the editable text or entry of application `app` (its accessible name, any case)
// once it satisfies `done`, within 20 s; the last text read otherwise.
inline std::string editableText(const std::string& busAddress, const std::string& app,
                                const std::function<bool(const std::string&)>& done) {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  AccessibilityTree tree(busAddress);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    auto area = tree.find("", [&](const AccessibilityTree::Node& n) {
      return n.editable && (n.role == "text" || n.role == "entry") && lower(n.app).find(app) != std::string::npos;
    });
    if (area) text = tree.text(*area).value_or("");
    if (done(text)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return text;
}

}  // namespace orlin::testing
