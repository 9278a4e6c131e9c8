#include "desktop/context.h"

namespace orlin {

Json Context::capture(bool includeText) const {
  Json context = Json::object();
  std::optional<platform::FrontApplication> front = windows_ ? windows_->frontmostApplication() : std::nullopt;
  if (front) {
    context["appName"] = front->name;
    context["bundleId"] = front->bundleId;
    context["pid"] = front->pid;
    // The title of the application's focused window; applications that expose no accessible
    // window still have the title the window manager shows.
    std::optional<std::string> title;
    if (platform::Accessibility* service = ax_.service()) {
      service->setMessagingTimeout(AX::kMessagingTimeout);
      title = ax_.text(ax_.element(service->application(front->pid), "AXFocusedWindow"), "AXTitle");
    }
    if (!title && !front->windowTitle.empty()) title = front->windowTitle;
    if (title) context["windowTitle"] = *title;
  }
  lastPid_ = front ? front->pid : 0;
  lastTerminal_ = false;
  if (!trusted_ || !trusted_()) return context;

  const platform::ElementRef focus = ax_.focusedElement();
  context["secureField"] = ax_.isSecureField(focus);
  lastTerminal_ = ax_.isTerminal(focus);
  if (auto url = ax_.browserURL()) context["url"] = *url;
  if (!includeText) return context;

  if (auto before = ax_.textBeforeCaret(AX::kTextBeforeLimit)) context["textBefore"] = *before;
  if (auto selection = ax_.selectedText()) context["selection"] = *selection;
  return context;
}

Json Context::application() const {
  Json context = Json::object();
  std::optional<platform::FrontApplication> front = windows_ ? windows_->frontmostApplication() : std::nullopt;
  if (!front) return context;
  context["appName"] = front->name;
  context["bundleId"] = front->bundleId;
  context["pid"] = front->pid;
  if (!front->windowTitle.empty()) context["windowTitle"] = front->windowTitle;
  return context;
}

}  // namespace orlin
