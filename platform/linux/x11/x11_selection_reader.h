// One read of another client's CLIPBOARD (or PRIMARY) contents, on a connection and window of its own so that
// it may run on any thread. Every answer is matched to its request (requestor, selection, target
// and property); an answer that comes after its request gave up is dropped. The whole read,
// INCR transfers included, ends by one deadline.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>

namespace orlin::platform::x11 {

class SelectionReader {
 public:
  using Clock = std::chrono::steady_clock;

  // `selection`: the selection's name, "CLIPBOARD" or "PRIMARY".
  explicit SelectionReader(Clock::time_point deadline, const char* selection = "CLIPBOARD");
  ~SelectionReader();
  SelectionReader(const SelectionReader&) = delete;
  SelectionReader& operator=(const SelectionReader&) = delete;

  // Connects; false when no display answers.
  bool open();
  // The current owner of the selection (None when nobody owns it).
  Window owner();
  // The process of the client that owns the selection, when the server tells.
  std::optional<int> ownerPid();
  // The owner's data for `target` in the given property format (8: bytes, 32: 4-byte items).
  // The first answer is awaited at most `answerWithin` seconds, the rest until the deadline.
  std::optional<std::string> convert(Atom target, double answerWithin, int wantedFormat = 8);
  Atom atom(const char* name);
  std::string atomName(Atom atom);
  bool pastDeadline() const { return Clock::now() >= deadline_; }

 private:
  // Waits for an event that `match` accepts, until `until`; other events are dropped.
  template <typename Match>
  bool waitFor(Match match, Clock::time_point until, XEvent* out);

  Clock::time_point deadline_;
  const char* selectionName_;
  Display* display_ = nullptr;
  Window window_ = 0;
  Atom clipboard_ = 0, property_ = 0, incr_ = 0;
};

}  // namespace orlin::platform::x11
