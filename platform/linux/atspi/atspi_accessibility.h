// The accessibility tree over AT-SPI. The focused element is the focused accessible of the
// frontmost application's active window (found by the window's process id, or, where the
// desktop does not tell the process, the tree's active frame); attributes are
// read by their accessibility names and mapped to AT-SPI roles, states, text, document
// attributes and actions. Every call to an application is bounded by the messaging time-out.
// Main thread only.
#pragma once

#include "platform/accessibility.h"
#include "platform/windows.h"

namespace orlin::platform {

class AtspiAccessibility final : public Accessibility {
 public:
  explicit AtspiAccessibility(WindowSystem* windows) : windows_(windows) {}
  ~AtspiAccessibility() override;

  void setMessagingTimeout(double seconds) override;
  ElementRef systemWide() override;
  ElementRef application(int pid) override;
  std::optional<AttributeValue> attribute(const ElementRef& element, const std::string& name) override;
  bool isSettable(const ElementRef& element, const std::string& name) override;
  bool press(const ElementRef& element) override;
  bool same(const ElementRef& a, const ElementRef& b) override;

 private:
  bool ready();
  ElementRef focused();
  WindowSystem* windows_;
};

}  // namespace orlin::platform
