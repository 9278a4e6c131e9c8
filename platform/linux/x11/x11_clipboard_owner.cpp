#include "platform/linux/x11/x11_clipboard.h"
#include "platform/linux/x11/x11_clipboard_owner.h"

#include "platform/linux/x11/x11_connection.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orlin::platform {

namespace {

constexpr double kTransferTimeout = 10.0;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool isAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

X11Clipboard::Owner::~Owner() {
  stop_ = true;
  wake();
  if (thread_.joinable()) thread_.join();
  for (int fd : wakePipe_)
    if (fd >= 0) ::close(fd);
}

bool X11Clipboard::Owner::start() {
  if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [&] { return connected_.has_value(); });
  return *connected_;
}

bool X11Clipboard::Owner::connect() {
  display_ = x11::openConnection();
  int fixesError = 0;
  if (!display_ || !XFixesQueryExtension(display_, &fixesEvent_, &fixesError)) return false;
  const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
  clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
  primary_ = XA_PRIMARY;
  targets_ = XInternAtom(display_, "TARGETS", False);
  timestamp_ = XInternAtom(display_, "TIMESTAMP", False);
  incr_ = XInternAtom(display_, "INCR", False);
  utf8_ = XInternAtom(display_, Clipboard::kPlainText, False);
  manager_ = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
  saveTargets_ = XInternAtom(display_, "SAVE_TARGETS", False);
  saveProperty_ = XInternAtom(display_, "ORLIN_SAVE_TARGETS", False);
  multiple_ = XInternAtom(display_, "MULTIPLE", False);
  atomPair_ = XInternAtom(display_, "ATOM_PAIR", False);
  // Data that does not fit in one request goes in INCR chunks.
  chunk_ = static_cast<size_t>(std::clamp<long>(XMaxRequestSize(display_) * 4 - 1024, 4096, 262144));
  XFixesSelectSelectionInput(display_, window, clipboard_,
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  XSync(display_, False);
  window_ = window;
  return !x11::isLost(display_);
}

void X11Clipboard::Owner::close() {
  if (!display_) return;
  if (!x11::isLost(display_) && window_) XDestroyWindow(display_, window_);
  x11::closeConnection(display_);
  display_ = nullptr;
}

void X11Clipboard::Owner::wake() {
  if (wakePipe_[1] >= 0) {
    const char c = 1;
    (void)!::write(wakePipe_[1], &c, 1);
  }
}

bool X11Clipboard::Owner::call(std::function<void()> work) {
  auto task = std::make_shared<Task>(Task{std::move(work)});
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    tasks_.push_back(task);
  }
  wake();
  std::unique_lock lock(mutex_);
  return answered_.wait_for(lock, kCallWait, [&] { return task->done || ended_; }) && task->done;
}

void X11Clipboard::Owner::runTasks() {
  std::deque<std::shared_ptr<Task>> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) {
    if (!x11::isLost(display_)) task->work();
    std::lock_guard lock(mutex_);
    task->done = true;
  }
  if (!tasks.empty()) answered_.notify_all();
}

void X11Clipboard::Owner::take(ClipboardContents contents, bool primary) {
  const bool give = contents.empty();
  primary = primary && !give;
  {
    std::lock_guard lock(mutex_);
    contents_ = std::move(contents);
    owning_ = !give;
    owningPrimary_ = primary;
  }
  call([this, give, primary] {
    if (give) {
      if (XGetSelectionOwner(display_, clipboard_) == window_) XSetSelectionOwner(display_, clipboard_, None, CurrentTime);
    } else {
      XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    }
    if (primary) {
      XSetSelectionOwner(display_, primary_, window_, CurrentTime);
    } else if (XGetSelectionOwner(display_, primary_) == window_) {
      XSetSelectionOwner(display_, primary_, None, CurrentTime);
    }
    XSync(display_, False);
    drainEvents();
  });
}

bool X11Clipboard::Owner::handOver() {
  bool asked = false;
  call([this, &asked] {
    {
      std::lock_guard lock(mutex_);
      if (!owning_ || contents_.empty()) return;
    }
    if (XGetSelectionOwner(display_, clipboard_) != window_ || XGetSelectionOwner(display_, manager_) == None) return;
    // The types to keep: all of the contents.
    std::vector<Atom> types;
    {
      std::lock_guard lock(mutex_);
      for (const auto& entry : contents_) types.push_back(XInternAtom(display_, entry.type.c_str(), False));
      handOverAsked_ = true;
      handedOver_ = false;
    }
    XChangeProperty(display_, window_, saveProperty_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(types.data()), static_cast<int>(types.size()));
    XConvertSelection(display_, manager_, saveTargets_, saveProperty_, window_, CurrentTime);
    XFlush(display_);
    asked = true;
  });
  if (!asked) return false;
  // The owner's thread serves the manager's requests meanwhile.
  std::unique_lock lock(mutex_);
  return answered_.wait_for(lock, kHandOverWait, [&] { return handedOver_ || ended_; }) && handedOver_;
}

uint64_t X11Clipboard::Owner::changes() {
  call([this] {
    XSync(display_, False);
    drainEvents();
  });
  return changes_;
}

ClipboardContents X11Clipboard::Owner::contents() {
  std::lock_guard lock(mutex_);
  return owning_ ? contents_ : ClipboardContents{};
}

bool X11Clipboard::Owner::lost() const { return lost_; }

void X11Clipboard::Owner::drainEvents() {
  while (!x11::isLost(display_) && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    handle(event);
  }
}

void X11Clipboard::Owner::run() {
  const bool ok = connect();
  {
    std::lock_guard lock(mutex_);
    connected_ = ok;
  }
  answered_.notify_all();
  while (ok && !stop_) {
    if (x11::isLost(display_)) break;
    drainEvents();
    runTasks();
    std::erase_if(transfers_, [](const Transfer& t) { return now() - t.started > kTransferTimeout; });
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    poll(fds, 2, transfers_.empty() ? 1000 : 200);
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) break;  // the server went away
    if (fds[1].revents & POLLIN) {
      char buffer[64];
      while (::read(wakePipe_[0], buffer, sizeof buffer) > 0) {
      }
    }
  }
  lost_ = true;
  close();
  std::lock_guard lock(mutex_);
  ended_ = true;
  answered_.notify_all();
}

void X11Clipboard::Owner::handle(XEvent& event) {
  switch (event.type) {
    case SelectionRequest:
      serve(event.xselectionrequest);
      break;
    case SelectionClear:
      if (event.xselectionclear.selection == clipboard_) {
        std::lock_guard lock(mutex_);
        owning_ = false;
        if (!owningPrimary_) contents_.clear();
      } else if (event.xselectionclear.selection == primary_) {
        std::lock_guard lock(mutex_);
        owningPrimary_ = false;
        if (!owning_) contents_.clear();
      }
      break;
    case PropertyNotify:
      if (event.xproperty.state == PropertyDelete) continueTransfer(event.xproperty);
      break;
    case SelectionNotify:
      // The clipboard manager's answer to SAVE_TARGETS, whatever it says: it is done.
      if (event.xselection.selection == manager_ && event.xselection.target == saveTargets_) {
        std::lock_guard lock(mutex_);
        if (handOverAsked_) {
          handOverAsked_ = false;
          handedOver_ = true;
          answered_.notify_all();
        }
      }
      break;
    default:
      if (event.type == fixesEvent_ + XFixesSelectionNotify) ++changes_;
      break;
  }
  x11::takeLastError(display_);
}

const ClipboardEntry* X11Clipboard::Owner::find(const std::string& type, Atom* servedType) {
  for (const auto& entry : contents_)
    if (entry.type == type) {
      *servedType = XInternAtom(display_, type.c_str(), False);
      return &entry;
    }
  // UTF-8 text also answers under the other names clients ask for text by.
  if (type == "text/plain;charset=utf-8" || type == "TEXT" || type == "STRING" || type == "text/plain") {
    for (const auto& entry : contents_) {
      if (entry.type != Clipboard::kPlainText) continue;
      if ((type == "STRING" || type == "text/plain") && !isAscii(entry.data)) return nullptr;
      *servedType = type == "TEXT" ? utf8_ : XInternAtom(display_, type.c_str(), False);
      return &entry;
    }
  }
  return nullptr;
}

bool X11Clipboard::Owner::answer(Atom selection, Window requestor, Atom target, Atom property) {
  std::lock_guard lock(mutex_);
  if (selection == clipboard_ ? !owning_ : selection == primary_ ? !owningPrimary_ : true) return false;
  if (target == targets_) {
    std::vector<Atom> atoms = {targets_, timestamp_};
    bool text = false;
    for (const auto& entry : contents_) {
      atoms.push_back(XInternAtom(display_, entry.type.c_str(), False));
      if (entry.type == Clipboard::kPlainText) text = true;
    }
    if (text) {
      for (const char* alias : {"text/plain;charset=utf-8", "TEXT"}) {
        const Atom a = XInternAtom(display_, alias, False);
        if (std::find(atoms.begin(), atoms.end(), a) == atoms.end()) atoms.push_back(a);
      }
    }
    XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    return true;
  }
  if (target == timestamp_) {
    long time = CurrentTime;
    XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&time), 1);
    return true;
  }
  char* name = XGetAtomName(display_, target);
  if (!name) return false;
  const std::string type = name;
  XFree(name);
  Atom servedType = None;
  const ClipboardEntry* entry = find(type, &servedType);
  if (!entry) return false;
  if (entry->data.size() > chunk_) {
    XSelectInput(display_, requestor, PropertyChangeMask);
    long size = static_cast<long>(entry->data.size());
    XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
    transfers_.push_back({requestor, property, servedType, entry->data, 0, now()});
    return true;
  }
  XChangeProperty(display_, requestor, property, servedType, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(entry->data.data()), static_cast<int>(entry->data.size()));
  return true;
}

bool X11Clipboard::Owner::answerMultiple(Atom selection, Window requestor, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, requestor, property, 0, 0x10000, False, AnyPropertyType, &type, &format, &items,
                         &after, &data) != Success ||
      !data || format != 32) {
    if (data) XFree(data);
    return false;
  }
  // Format 32 items come as longs.
  std::vector<long> pairs(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + (items & ~1ul));
  XFree(data);
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const Atom target = static_cast<Atom>(pairs[i]), into = static_cast<Atom>(pairs[i + 1]);
    const bool ok = target != multiple_ && into != None && answer(selection, requestor, target, into);
    if (ok && target != targets_ && target != timestamp_) ++contentRequests_;
    if (!ok) pairs[i] = None;
  }
  XChangeProperty(display_, requestor, property, atomPair_, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
  return true;
}

void X11Clipboard::Owner::serve(const XSelectionRequestEvent& request) {
  const Atom property = request.property == None ? request.target : request.property;
  const bool multiple = request.target == multiple_ && request.property != None;
  const bool ok = multiple ? answerMultiple(request.selection, request.requestor, property)
                           : answer(request.selection, request.requestor, request.target, property);
  if (ok && !multiple && request.target != targets_ && request.target != timestamp_) ++contentRequests_;
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = request.display;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = ok ? property : None;
  reply.xselection.time = request.time;
  XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
  XFlush(display_);
}

void X11Clipboard::Owner::continueTransfer(const XPropertyEvent& event) {
  for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
    if (it->requestor != event.window || it->property != event.atom) continue;
    const size_t n = std::min(chunk_, it->data.size() - it->offset);
    XChangeProperty(display_, it->requestor, it->property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data.data() + it->offset), static_cast<int>(n));
    it->offset += n;
    it->started = now();
    if (n == 0) {
      XSelectInput(display_, it->requestor, NoEventMask);
      transfers_.erase(it);
    }
    XFlush(display_);
    return;
  }
}

}  // namespace orlin::platform
