#include "desktop/ax.h"

#include "desktop/utf16.h"

#include <algorithm>

namespace orlin {

using platform::ElementRef;

std::optional<platform::AttributeValue> AX::attr(const ElementRef& element, const std::string& name) const {
  if (!accessibility_ || !element) return std::nullopt;
  return accessibility_->attribute(element, name);
}

std::optional<std::string> AX::text(const ElementRef& element, const std::string& name) const {
  auto value = attr(element, name);
  if (!value) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&*value)) return *s;
  return std::nullopt;
}

ElementRef AX::element(const ElementRef& element, const std::string& name) const {
  auto value = attr(element, name);
  if (!value) return nullptr;
  if (auto* e = std::get_if<ElementRef>(&*value)) return *e;
  return nullptr;
}

ElementRef AX::focusedElement() const {
  if (!accessibility_) return nullptr;
  accessibility_->setMessagingTimeout(kMessagingTimeout);
  return element(accessibility_->systemWide(), "AXFocusedUIElement");
}

std::optional<std::string> AX::selectedText() const {
  auto selected = text(focusedElement(), "AXSelectedText");
  if (!selected || selected->empty()) return std::nullopt;
  return selected;
}

std::optional<std::string> AX::textBeforeCaret(long limit) const {
  ElementRef focused = focusedElement();
  if (!focused) return std::nullopt;
  auto value = text(focused, "AXValue");
  if (!value) return std::nullopt;
  const long n = text::utf16Length(*value);
  long caret = n;
  if (auto range = attr(focused, "AXSelectedTextRange")) {
    if (auto* r = std::get_if<platform::TextRange>(&*range)) caret = std::clamp(r->location, 0L, n);
  }
  const long start = std::max(0L, caret - std::max(0L, limit));
  return text::utf16Slice(*value, start, caret);
}

bool AX::isSecureField(const ElementRef& element) const {
  auto subrole = text(element, "AXSubrole");
  return subrole && *subrole == "AXSecureTextField";
}

bool AX::isSecureField() const { return isSecureField(focusedElement()); }

bool AX::isTerminal(const ElementRef& element) const {
  auto subrole = text(element, "AXSubrole");
  return subrole && *subrole == "AXTerminal";
}

std::optional<std::string> AX::browserURL() const {
  ElementRef current = focusedElement();
  for (int examined = 0; current && examined < kUrlWalkLimit; ++examined) {
    auto role = text(current, "AXRole");
    if (role && *role == "AXWebArea") {
      if (auto url = text(current, "AXURL")) return url;
    }
    current = element(current, "AXParent");
  }
  return std::nullopt;
}

}  // namespace orlin
