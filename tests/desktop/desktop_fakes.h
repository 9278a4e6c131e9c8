// In-memory fakes of the desktop platform families: clipboard, keys, accessibility tree,
// windows and text recognition.
#pragma once

#include "platform/accessibility.h"
#include "platform/clipboard.h"
#include "platform/keys.h"
#include "platform/text_recognition.h"
#include "platform/windows.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orlin::testing {

// Stands in for the desktop in tests: each fake implements a platform type with plain public
// fields, which a test fills in before the code under test runs and inspects afterwards. Vectors
// and counters keep what was asked for, such as posted keys, attribute reads and capture sizes.
// Elements form a tree in which parents own their children, and FakeAccessibility answers
// attribute queries by name from that tree. Only the capture record is guarded by a mutex.
class FakeClipboard final : public platform::Clipboard {
 public:
  platform::ClipboardContents contents;
  // Goes up for interface writes and for userCopies alike, while `writes` counts interface writes
  // alone, so a test can tell the two apart.
  uint64_t changes = 0;
  int writes = 0;
  // Runs on every keystroke posted through FakeKeyPoster::onPost, when wired.
  platform::ClipboardContents read() override { return contents; }
  std::optional<std::string> readText() override {
    // The first plain-text entry wins. Contents without one give nullopt, whereas an empty
    // plain-text entry gives an empty string.
    for (const auto& e : contents)
      if (e.type == kPlainText) return e.data;
    return std::nullopt;
  }
  void write(platform::ClipboardContents c) override {
    contents = std::move(c);
    primary.clear();  // a write gives the primary selection up
    ++changes;
    ++writes;
  }
  // The primary selection while the helper offers it.
  platform::ClipboardContents primary;
  void writeWithPrimary(platform::ClipboardContents c) override {
    // write() clears `primary`, so it must come before the assignment; the other way round the
    // offered selection would be lost. Together they count as one change and one write.
    write(c);
    primary = std::move(c);
  }
  // Another application's primary selection: its process and text.
  std::optional<std::pair<int, std::string>> appPrimary;
  std::optional<std::string> readPrimaryTextOf(int pid) override {
    if (appPrimary && appPrimary->first == pid) return appPrimary->second;
    return std::nullopt;
  }
  uint64_t changeCount() override { return changes; }
  // Data fetches of our contents by other applications; none: this clipboard cannot tell.
  std::optional<uint64_t> requests;
  std::optional<uint64_t> contentRequests() override { return requests; }
  // Another application copies.
  void userCopies(const std::string& text) {
    contents = {{kPlainText, text}};
    ++changes;
  }
};

class FakeKeyPoster final : public platform::KeyPoster {
 public:
  struct Post {
    uint16_t key;
    uint64_t flags;
    bool operator==(const Post&) const = default;
  };
  std::vector<Post> posts;
  std::function<void(const Post&)> onPost;
  void post(uint16_t key, uint64_t flags) override {
    // Recorded before the callback, so onPost already finds the new key in `posts`.
    posts.push_back({key, flags});
    if (onPost) onPost(posts.back());
  }
  // What postThen answers at once (dropped keys are not recorded as posts); none: it keeps the
  // answer in `unanswered` (a consent still asked).
  std::optional<bool> answer = true;
  std::vector<std::function<void(bool)>> unanswered;
  void postThen(uint16_t key, uint64_t flags, std::function<void(bool)> done) override {
    // Key and flags are not kept with the callback: running it later delivers an answer but posts
    // nothing.
    if (!answer) return unanswered.push_back(std::move(done));
    // On true the key is posted, onPost included, before done(true) runs; on false `posts` stays
    // as it was.
    if (*answer) post(key, flags);
    done(*answer);
  }
};

// An element: attributes by name (text, range, parent, children), a press result.
class FakeElement final : public platform::AccessibleElement {
 public:
  std::map<std::string, std::string> text;
  std::optional<platform::TextRange> range;
  // Weak because the parent already owns this element through `children`; a strong link back would
  // form a cycle that is never freed.
  std::weak_ptr<FakeElement> parent;
  std::vector<std::shared_ptr<FakeElement>> children;
  std::shared_ptr<FakeElement> focusedWindow;
  bool settable = false;
  bool pressResult = true;
  int presses = 0;
};
using FakeElementRef = std::shared_ptr<FakeElement>;

inline FakeElementRef makeElement(std::map<std::string, std::string> text = {}) {
  auto e = std::make_shared<FakeElement>();
  e->text = std::move(text);
  return e;
}

inline FakeElementRef addChild(const FakeElementRef& parent, std::map<std::string, std::string> text = {}) {
  auto child = makeElement(std::move(text));
  // Both directions are set here, so walks up through AXParent and down through AXChildren agree.
  child->parent = parent;
  parent->children.push_back(child);
  return child;
}

class FakeAccessibility final : public platform::Accessibility {
 public:
  FakeElementRef focused;
  std::map<int, FakeElementRef> applications;  // pid -> application element
  std::vector<double> timeouts;
  int reads = 0;

  void setMessagingTimeout(double seconds) override { timeouts.push_back(seconds); }
  platform::ElementRef systemWide() override { return system_; }
  platform::ElementRef application(int pid) override {
    auto it = applications.find(pid);
    // A pid that was not registered gives a null element.
    return it == applications.end() ? nullptr : it->second;
  }
  std::optional<platform::AttributeValue> attribute(const platform::ElementRef& element, const std::string& name) override {
    // Counts each query, including those that find nothing.
    ++reads;
    // The system-wide element answers for the focused element alone, and has no value while
    // `focused` is null.
    if (element == system_) {
      if (name == "AXFocusedUIElement" && focused) return platform::ElementRef(focused);
      return std::nullopt;
    }
    // A null element or one of another type also ends up here and yields nullopt.
    auto* e = dynamic_cast<FakeElement*>(element.get());
    if (!e) return std::nullopt;
    // The names handled from here on come from their own fields and return early, so an entry in
    // `text` under one of these names is never consulted.
    if (name == "AXSelectedTextRange") {
      if (e->range) return *e->range;
      return std::nullopt;
    }
    if (name == "AXParent") {
      if (auto p = e->parent.lock()) return platform::ElementRef(p);
      return std::nullopt;
    }
    if (name == "AXChildren") {
      // Copied into a vector of the interface's reference type. A leaf answers with an empty list,
      // not with nullopt.
      std::vector<platform::ElementRef> list(e->children.begin(), e->children.end());
      return list;
    }
    if (name == "AXFocusedWindow") {
      if (e->focusedWindow) return platform::ElementRef(e->focusedWindow);
      return std::nullopt;
    }
    auto it = e->text.find(name);
    if (it == e->text.end()) return std::nullopt;
    return it->second;
  }
  bool isSettable(const platform::ElementRef& element, const std::string& name) override {
    auto* e = dynamic_cast<FakeElement*>(element.get());
    return e && name == "AXValue" && e->settable;
  }
  bool press(const platform::ElementRef& element) override {
    auto* e = dynamic_cast<FakeElement*>(element.get());
    if (!e) return false;
    // Counted even when pressResult is false, so a refused press still shows up.
    ++e->presses;
    return e->pressResult;
  }
  bool same(const platform::ElementRef& a, const platform::ElementRef& b) override { return a == b; }

 private:
  platform::ElementRef system_ = std::make_shared<FakeElement>();
};

class FakeWindowSystem final : public platform::WindowSystem {
 public:
  std::optional<platform::FrontApplication> front;
  std::vector<platform::RunningApplication> running;
  std::vector<platform::WindowInfo> list;
  bool captureAllowed = true;
  std::mutex mutex;  // guards captures (filled on the worker thread)
  std::vector<std::pair<int, int>> captures;
  std::optional<PlatformError> captureError;

  std::optional<platform::FrontApplication> frontmostApplication() override { return front; }
  std::vector<platform::RunningApplication> runningApplications() override { return running; }
  std::vector<platform::WindowInfo> windows() override { return list; }
  bool screenCaptureAllowed() override { return captureAllowed; }
  Result<platform::Picture> capture(uint64_t, int width, int height) override {
    // A test that looks at `captures` while the worker may still run has to take this mutex too.
    std::lock_guard lock(mutex);
    // The size is noted before the error check, so failed captures are recorded as well.
    captures.emplace_back(width, height);
    if (captureError) return *captureError;
    platform::Picture p;
    p.width = width;
    p.height = height;
    return p;
  }
};

class FakeTextRecognizer final : public platform::TextRecognizer {
 public:
  std::vector<std::string> lines;
  std::optional<PlatformError> error;
  Result<std::vector<std::string>> recognize(const platform::Picture&) override {
    // A set error wins over `lines`; the picture itself is not looked at.
    if (error) return *error;
    return lines;
  }
};

}  // namespace orlin::testing
