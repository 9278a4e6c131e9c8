// The accessibility tree of a desktop seen from the test, as a screen reader sees it: raw AT-SPI
// calls over the accessibility bus of a session bus (not libatspi, whose one connection per
// process follows the test's own environment). Used to read back what reached a window, and to
// answer a desktop's consent dialogs as a person would. Usage:
//
//   AccessibilityTree tree(session.busAddress());
//   auto entry = tree.waitFor("zenity", [](auto& n) { return n.editable; }, 20);
//   EXPECT_EQ(tree.text(*entry), "typed");
//   auto ok = tree.waitFor("zenity", AccessibilityTree::named("push button", "OK"), 20);
//   tree.doAction(*share);
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orlin::testing {

class AccessibilityTree {
 public:
  struct Node {
    std::string bus;   // the application's unique name on the accessibility bus
    std::string path;  // the object's path
    std::string app;   // the application's name
    std::string role;  // role name ("push button", "text", "check box", ...)
    std::string name;
    bool editable = false;  // offers EditableText
    bool checked = false;
    bool active = false;    // a window with the keyboard focus
    uint32_t states = 0;    // the first word of its state set
  };
  using Match = std::function<bool(const Node&)>;

  explicit AccessibilityTree(const std::string& sessionBusAddress);
  ~AccessibilityTree();
  AccessibilityTree(const AccessibilityTree&) = delete;
  AccessibilityTree& operator=(const AccessibilityTree&) = delete;

  bool ok() const { return a11y_ != nullptr; }

  // Sets org.a11y.Status IsEnabled on the session bus: toolkits (Qt) then publish their trees.
  bool enable();
  // Every node of application `app` ("": of every application), depth first, at most `limit`.
  // A desktop shell's own tree is large: name the application where it is known.
  std::vector<Node> nodes(const std::string& app = "", size_t limit = 4000);
  std::optional<Node> find(const std::string& app, const Match& match);
  std::optional<Node> waitFor(const std::string& app, const Match& match, double seconds);

  std::optional<std::string> text(const Node& node);
  bool doAction(const Node& node, int index = 0);
  bool grabFocus(const Node& node);

  // The error of the last call that failed.
  const std::string& lastError() const { return lastError_; }

  static Match named(const std::string& role, const std::string& name);

 private:
  GVariant* call(const Node& node, const char* interface, const char* method, GVariant* args);
  void walk(Node node, const std::string& app, std::vector<Node>& out, size_t limit, int depth);

  GDBusConnection* session_ = nullptr;
  GDBusConnection* a11y_ = nullptr;
  std::string lastError_;
};

}  // namespace orlin::testing
