#include "desktop/call_window.h"

#include "host/io.h"

namespace orlin {

namespace {
bool isOurs(const std::string& bundleId) { return bundleId.rfind(IO::kBundleId, 0) == 0; }
}  // namespace

Json CallWindow::find(const std::vector<std::string>& bundleIds) const {
  const Json none = {{"ok", false}, {"error", "no-window"}};
  if (!windows_) return none;
  std::vector<std::pair<int, std::string>> candidates;
  const auto running = windows_->runningApplications();
  for (const auto& id : bundleIds)
    for (const auto& app : running)
      if (app.bundleId == id) candidates.emplace_back(app.pid, id);

  if (candidates.empty() && audioUsers_) {
    for (const auto& user : audioUsers_()) {
      if (user.pid == ownPid_ || isOurs(user.bundleId)) continue;
      for (const auto& app : running) {
        if (app.pid != user.pid) continue;
        candidates.emplace_back(app.pid, app.bundleId.empty() ? user.bundleId : app.bundleId);
        break;
      }
    }
  }
  if (candidates.empty()) {
    auto front = windows_->frontmostApplication();
    if (front && !front->bundleId.empty() && !isOurs(front->bundleId)) candidates.emplace_back(front->pid, front->bundleId);
  }
  if (candidates.empty()) return none;

  for (const auto& w : windows_->windows()) {
    const std::pair<int, std::string>* owner = nullptr;
    for (const auto& c : candidates)
      if (c.first == w.pid) {
        owner = &c;
        break;
      }
    if (!owner || w.layer != 0) continue;
    // A size the desktop does not tell (0) does not rule the window out; a known small one does.
    const bool sizeKnown = w.width > 0 && w.height > 0;
    if (sizeKnown && (w.width < kMinWidth || w.height < kMinHeight)) continue;
    auto told = [](bool known, double value) { return known ? Json(value) : Json(nullptr); };
    return {{"ok", true},
            {"x", told(w.placeKnown, w.x)},
            {"y", told(w.placeKnown, w.y)},
            {"width", told(sizeKnown, w.width)},
            {"height", told(sizeKnown, w.height)},
            {"bundleId", owner->second}};
  }
  return none;
}

}  // namespace orlin
