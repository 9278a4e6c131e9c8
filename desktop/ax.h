// The accessibility queries behind context capture, the inserter and the focus commands. Every
// query answers with an absent value (or false) on any failure; none reports an error.
#pragma once

#include "platform/accessibility.h"

#include <optional>
#include <string>

namespace orlin {

class AX {
 public:
  static constexpr double kMessagingTimeout = 0.25;
  static constexpr long kTextBeforeLimit = 600;
  static constexpr int kUrlWalkLimit = 40;

  explicit AX(platform::Accessibility* accessibility) : accessibility_(accessibility) {}

  platform::Accessibility* service() const { return accessibility_; }

  std::optional<platform::AttributeValue> attr(const platform::ElementRef& element, const std::string& name) const;
  // The attribute if it is text.
  std::optional<std::string> text(const platform::ElementRef& element, const std::string& name) const;
  // The attribute if it is an element.
  platform::ElementRef element(const platform::ElementRef& element, const std::string& name) const;

  platform::ElementRef focusedElement() const;
  std::optional<std::string> selectedText() const;
  // The UTF-16 code units before the caret of the focused element, at most `limit` of them.
  std::optional<std::string> textBeforeCaret(long limit = kTextBeforeLimit) const;
  bool isSecureField() const;
  bool isSecureField(const platform::ElementRef& element) const;
  // Whether the element is a terminal's screen.
  bool isTerminal(const platform::ElementRef& element) const;
  // The address of the web page that contains the focused element.
  std::optional<std::string> browserURL() const;

 private:
  platform::Accessibility* accessibility_;
};

}  // namespace orlin
