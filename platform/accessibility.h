// The accessibility tree of the desktop's applications: the focused element, attributes read by
// their accessibility names, actions. Every query is bounded by the messaging time-out, so an
// application that does not answer costs at most that long; failures are absent values.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orlin::platform {

// An element of some application's user interface. Opaque; compare with Accessibility::same.
class AccessibleElement {
 public:
  virtual ~AccessibleElement() = default;
};
using ElementRef = std::shared_ptr<AccessibleElement>;

// A range of text in UTF-16 code units.
struct TextRange {
  long location = 0;
  long length = 0;
};

// An attribute value: text, a text range, one element, or a list of elements.
using AttributeValue = std::variant<std::string, TextRange, ElementRef, std::vector<ElementRef>>;

// The attribute names understood (values are text unless said otherwise):
//   "AXFocusedUIElement" (element; on the system element), "AXFocusedWindow" (element; on an
//   application element), "AXRole", "AXSubrole" ("AXSecureTextField", "AXTerminal"), "AXTitle", "AXDescription", "AXHelp",
//   "AXPlaceholderValue", "AXValue", "AXSelectedText", "AXSelectedTextRange" (range),
//   "AXURL", "AXParent" (element), "AXChildren" (list).
class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // The bound on each query from now on, in seconds.
  virtual void setMessagingTimeout(double seconds) = 0;
  // The element that stands for the whole desktop (its "AXFocusedUIElement" is the focus).
  virtual ElementRef systemWide() = 0;
  // The element of the application run by process `pid`, if it is accessible.
  virtual ElementRef application(int pid) = 0;
  virtual std::optional<AttributeValue> attribute(const ElementRef& element, const std::string& name) = 0;
  virtual bool isSettable(const ElementRef& element, const std::string& name) = 0;
  // Performs the element's press action; true when the application reports success.
  virtual bool press(const ElementRef& element) = 0;
  // Whether two references denote the same element.
  virtual bool same(const ElementRef& a, const ElementRef& b) = 0;
};

}  // namespace orlin::platform
