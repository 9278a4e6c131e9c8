#include "platform/linux/x11/x11_clipboard.h"

#include "platform/linux/x11/x11_clipboard_owner.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_selection_reader.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstring>

namespace orlin::platform {

namespace {

constexpr double kTargetTimeout = 0.5;  // the owner's first answer to one conversion
constexpr double kReadBudget = 2.0;     // one whole read, every target and INCR step included

using Clock = std::chrono::steady_clock;

Clock::time_point budgetEnd() {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kReadBudget));
}

bool isMetaTarget(const std::string& name) {
  return name == "TARGETS" || name == "TIMESTAMP" || name == "MULTIPLE" || name == "SAVE_TARGETS" ||
         name == "DELETE" || name == "INSERT_SELECTION" || name == "INSERT_PROPERTY" || name == "_NET_WM_NAME" ||
         name.empty();
}

std::string latin1ToUtf8(const std::string& in) {
  std::string out;
  for (unsigned char c : in) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The owner's text, by the names text goes by.
std::optional<std::string> convertText(x11::SelectionReader& reader) {
  if (auto text = reader.convert(reader.atom(Clipboard::kPlainText), kTargetTimeout)) return text;
  if (auto text = reader.convert(reader.atom("text/plain;charset=utf-8"), kTargetTimeout)) return text;
  if (auto text = reader.convert(XA_STRING, kTargetTimeout)) return latin1ToUtf8(*text);
  return std::nullopt;
}

}  // namespace

X11Clipboard::X11Clipboard() = default;

X11Clipboard::~X11Clipboard() = default;

bool X11Clipboard::connect(std::shared_ptr<Owner>* owner, uint64_t* base) {
  std::lock_guard lock(mutex_);
  if (owner_ && owner_->lost()) {
    // The server went away: start over with whichever server answers now (one change more: the
    // contents went with it).
    base_ += owner_->changes() + 1;
    owner_.reset();
  }
  if (!owner_) {
    auto fresh = std::make_shared<Owner>();
    if (fresh->start()) owner_ = std::move(fresh);
  }
  *owner = owner_;
  if (base) *base = base_;
  return owner_ != nullptr;
}

ClipboardContents X11Clipboard::read() {
  std::shared_ptr<Owner> owner;
  if (!connect(&owner)) return {};
  x11::SelectionReader reader(budgetEnd());
  if (!reader.open()) return {};
  const Window current = reader.owner();
  if (current == None) return {};
  if (owner && current == owner->window()) return owner->contents();

  auto targets = reader.convert(reader.atom("TARGETS"), kTargetTimeout, 32);
  if (!targets) return {};
  ClipboardContents contents;
  for (size_t i = 0; i + 4 <= targets->size() && !reader.pastDeadline(); i += 4) {
    uint32_t atom = 0;
    std::memcpy(&atom, targets->data() + i, 4);
    const std::string type = reader.atomName(atom);
    if (isMetaTarget(type)) continue;
    if (auto data = reader.convert(atom, kTargetTimeout)) contents.push_back({type, std::move(*data)});
  }
  return contents;
}

std::optional<std::string> X11Clipboard::readText() {
  std::shared_ptr<Owner> owner;
  if (!connect(&owner)) return std::nullopt;
  x11::SelectionReader reader(budgetEnd());
  if (!reader.open()) return std::nullopt;
  const Window current = reader.owner();
  if (current == None) return std::nullopt;
  if (owner && current == owner->window()) {
    for (const auto& entry : owner->contents())
      if (entry.type == kPlainText || entry.type == "text/plain;charset=utf-8") return entry.data;
    return std::nullopt;
  }
  return convertText(reader);
}

std::optional<std::string> X11Clipboard::readPrimaryTextOf(int pid) {
  if (pid <= 0) return std::nullopt;
  x11::SelectionReader reader(budgetEnd(), "PRIMARY");
  if (!reader.open()) return std::nullopt;
  if (reader.ownerPid() != pid) return std::nullopt;
  return convertText(reader);
}

void X11Clipboard::write(ClipboardContents contents) {
  std::shared_ptr<Owner> owner;
  if (!connect(&owner)) return;
  owner->take(std::move(contents), false);
}

void X11Clipboard::writeWithPrimary(ClipboardContents contents) {
  std::shared_ptr<Owner> owner;
  if (!connect(&owner)) return;
  owner->take(std::move(contents), true);
}

uint64_t X11Clipboard::changeCount() {
  std::shared_ptr<Owner> owner;
  uint64_t base = 0;
  if (!connect(&owner, &base)) {
    std::lock_guard lock(mutex_);
    return base_;
  }
  return base + owner->changes();
}

void X11Clipboard::handOver() {
  std::shared_ptr<Owner> owner;
  {
    std::lock_guard lock(mutex_);
    owner = owner_;  // no owner yet: the helper owns nothing
  }
  if (owner && !owner->lost()) owner->handOver();
}

std::optional<uint64_t> X11Clipboard::contentRequests() {
  std::shared_ptr<Owner> owner;
  if (!connect(&owner)) return std::nullopt;
  return owner->contentRequests();
}

}  // namespace orlin::platform
