/*
 * Reads, writes and watches the seat's clipboard through tasks that run on the Wayland
 * connection's thread. A read, a write or a change count gets a connection, asks it with a time
 * limit, and has the answer sent after a roundtrip, so that events already on their way are
 * handled first. The protocol objects live in one ClipboardSlot per connection, whose listeners
 * keep the current offer, the helper's own source and the counters up to date. Pipes carry the
 * data itself, outside the connection's thread, so a slow client does not hold up its events.
 */
#include "platform/linux/wayland/wayland_clipboard.h"

#include "platform/linux/core/pipe_transfer.h"
#include "platform/linux/wayland/wayland_connection.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace orlin::platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kAskTimeout{500};   // the compositor's answer to one question
constexpr std::chrono::milliseconds kCountTimeout{200};  // bringing the change count up to date
constexpr std::chrono::seconds kReadBudget{2};           // one whole read, every type included
constexpr std::chrono::seconds kWriteBudget{2};          // serving one client that asked

// Plain text's names on Wayland and X11, most specific first. The helper's own plain-text type
// is offered under each of them.
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"};

bool isTextType(const std::string& type) {
  return std::any_of(std::begin(kTextTypes), std::end(kTextTypes), [&](const char* t) { return type == t; });
}

// X11 target names that ask about the selection or act on it rather than name a format of its
// data. The empty name is what offerType() stores for a null type.
bool isMetaType(const std::string& type) {
  return type.empty() || type == "TARGETS" || type == "TIMESTAMP" || type == "MULTIPLE" || type == "SAVE_TARGETS" ||
         type == "DELETE";
}

// The types to offer for `contents`: each entry's own, and plain text under its other names.
std::vector<std::string> offeredTypes(const ClipboardContents& contents) {
  std::vector<std::string> types;
  auto add = [&types](const std::string& t) {
    if (std::find(types.begin(), types.end(), t) == types.end()) types.push_back(t);
  };
  for (const auto& entry : contents) add(entry.type);
  // Entries of image/png and text/plain give those two first, then text/plain;charset=utf-8,
  // UTF8_STRING, TEXT and STRING; the second text/plain is skipped as a duplicate.
  if (std::any_of(contents.begin(), contents.end(), [](const ClipboardEntry& e) { return isTextType(e.type); }))
    for (const char* t : kTextTypes) add(t);
  return types;
}

// The data of `type`: its own entry, else (for a plain-text name) the text under another name.
const std::string* dataFor(const ClipboardContents& contents, const std::string& type) {
  for (const auto& entry : contents)
    if (entry.type == type) return &entry.data;
  if (!isTextType(type)) return nullptr;
  // A client asking for STRING when only text/plain was stored gets the text/plain bytes. With
  // several text entries, the order of kTextTypes decides, not the order of the entries.
  for (const char* t : kTextTypes)
    for (const auto& entry : contents)
      if (entry.type == t) return &entry.data;
  return nullptr;
}

}  // namespace

// Atomic because the connection's thread counts while callers read on theirs. Shared between the
// clipboard object and the slot, so the counts carry over to a new connection and the slot may
// outlive the clipboard object.
struct WaylandClipboard::Counters {
  std::atomic<uint64_t> changes{0};
  std::atomic<uint64_t> requests{0};
};

namespace {

// A pipe whose other end went to the owner of the selection, for one type.
struct Incoming {
  std::string type;
  OwnedFd fd;
};

// What a read found: the helper's own contents, or pipes to read.
struct Found {
  std::optional<ClipboardContents> own;
  std::vector<Incoming> incoming;
};

// The helper's contents as the selection's source.
struct Source {
  zwlr_data_control_source_v1* source = nullptr;
  ClipboardContents contents;
};

// The clipboard's objects on one connection.
struct ClipboardSlot : wayland::Connection::Slot {
  zwlr_data_control_device_v1* device = nullptr;
  // An entry lives as long as its offer object: deviceOffer() adds it, and dropOffer() removes it
  // and destroys the object.
  std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers;  // types as announced
  zwlr_data_control_offer_v1* selection = nullptr;
  std::unique_ptr<Source> source;  // while the helper's contents are the selection
  std::shared_ptr<WaylandClipboard::Counters> counters;
  bool counting = false;  // the selection on arrival is not a change
  struct Writer {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Writer> writers;

  void joinWriters(bool all) {
    // Joins before the entry is erased, since destroying a thread that is still joinable ends the
    // program. Without `all`, only writers that have set their flag are joined, so the
    // connection's thread does not wait for a client that reads slowly.
    std::erase_if(writers, [all](Writer& w) {
      if (!all && !*w.done) return false;
      w.thread.join();
      return true;
    });
  }
  // Leaves `selection` as it is; a caller that drops the current offer must set that pointer anew.
  void dropOffer(zwlr_data_control_offer_v1* offer) {
    if (!offer) return;
    offers.erase(offer);
    zwlr_data_control_offer_v1_destroy(offer);
  }
  void dropSource() {
    if (!source) return;
    zwlr_data_control_source_v1_destroy(source->source);
    source.reset();
  }
  // Runs on the connection's thread while the display is still open, as destroying the objects
  // requires. Joining the remaining writers can block here until they finish, each working towards
  // its own deadline.
  ~ClipboardSlot() override {
    dropSource();
    for (auto& [offer, types] : offers) zwlr_data_control_offer_v1_destroy(offer);
    if (device) zwlr_data_control_device_v1_destroy(device);
    joinWriters(true);
  }
};

void offerType(void* data, zwlr_data_control_offer_v1* offer, const char* type) {
  static_cast<ClipboardSlot*>(data)->offers[offer].push_back(type ? type : "");
}
const zwlr_data_control_offer_v1_listener kOfferListener = {offerType};

void deviceOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  auto* slot = static_cast<ClipboardSlot*>(data);
  // Makes the entry even if no type follows. The listener must be attached in this event, because
  // the types are announced directly after it.
  slot->offers[offer];
  zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, slot);
}
void deviceSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  auto* slot = static_cast<ClipboardSlot*>(data);
  // The new offer already has its own entry from deviceOffer(), so only the replaced one goes. A
  // null offer means the clipboard is now empty, and that counts as a change too, as do the
  // helper's own writes.
  if (slot->selection != offer) slot->dropOffer(slot->selection);
  slot->selection = offer;
  if (slot->counting) ++slot->counters->changes;
}
void deviceFinished(void* data, zwlr_data_control_device_v1* device) {
  auto* slot = static_cast<ClipboardSlot*>(data);
  slot->dropOffer(slot->selection);
  slot->selection = nullptr;
  zwlr_data_control_device_v1_destroy(device);
  // With the device null, the next clipboardSlot() call makes a new one.
  slot->device = nullptr;
}
void devicePrimary(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  auto* slot = static_cast<ClipboardSlot*>(data);
  // The primary selection (middle-click paste) is not used, but its offers arrive through
  // deviceOffer() like the others and would pile up if they were not dropped here.
  if (offer && offer != slot->selection) slot->dropOffer(offer);
}
const zwlr_data_control_device_v1_listener kDeviceListener = {deviceOffer, deviceSelection, deviceFinished,
                                                              devicePrimary};

void sourceSend(void* data, zwlr_data_control_source_v1* source, const char* type, int32_t fd) {
  auto* slot = static_cast<ClipboardSlot*>(data);
  OwnedFd out(fd);
  // A replaced source can still be asked until its cancel arrives; its contents are gone by then,
  // so it gets no data.
  if (!slot->source || slot->source->source != source) return;
  const std::string* bytes = dataFor(slot->source->contents, type ? type : "");
  if (!bytes) return;
  ++slot->counters->requests;
  slot->joinWriters(false);
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The thread gets its own copy of the bytes, so the source may be dropped while it writes. The
  // flag is set last, which keeps the later join short.
  slot->writers.push_back({std::thread([out = std::move(out), bytes = *bytes, done]() mutable {
                             writeAll(out.get(), bytes, Clock::now() + kWriteBudget);
                             *done = true;
                           }),
                           done});
}
void sourceCancelled(void* data, zwlr_data_control_source_v1* source) {
  auto* slot = static_cast<ClipboardSlot*>(data);
  // Two cases: another client took the selection, so the current source and its contents go; or
  // write() has already put a newer source in the slot, and only the old protocol object is left
  // to destroy.
  if (slot->source && slot->source->source == source)
    slot->dropSource();
  else
    zwlr_data_control_source_v1_destroy(source);
}
const zwlr_data_control_source_v1_listener kSourceListener = {sourceSend, sourceCancelled};

// The clipboard's objects on this connection, the device made on first use. Null without data
// control.
ClipboardSlot* clipboardSlot(wayland::Connection& c, wayland::Globals& g,
                             const std::shared_ptr<WaylandClipboard::Counters>& counters) {
  if (!g.dataControl || !g.seat) return nullptr;
  auto& slot = c.slot<ClipboardSlot>();
  if (!slot.counters) slot.counters = counters;
  if (!slot.device) {
    slot.device = zwlr_data_control_manager_v1_get_data_device(g.dataControl, g.seat);
    zwlr_data_control_device_v1_add_listener(slot.device, &kDeviceListener, &slot);
    // The compositor reports the present selection as soon as a device is made. That event comes
    // before the sync's answer, so it is not counted: with text already copied at the start the
    // count stays 0, and the next copy makes it 1. The reset matters for a device made again after
    // deviceFinished().
    slot.counting = false;
    ClipboardSlot* s = &slot;
    c.afterRoundtrip([s] { s->counting = true; });
  }
  return &slot;
}

}  // namespace

WaylandClipboard::WaylandClipboard(ConnectionSource connection)
    : connection_(std::move(connection)), counters_(std::make_shared<Counters>()) {
  if (!connection_) connection_ = [] { return wayland::SharedConnection::instance().get(); };
}

WaylandClipboard::~WaylandClipboard() = default;

std::shared_ptr<wayland::Connection> WaylandClipboard::connect() {
  auto connection = connection_();
  if (!connection || !connection->offers().dataControl) return nullptr;
  return connection;
}

bool WaylandClipboard::available() {
  auto connection = connect();
  if (!connection) return false;
  // The task takes the plain pointer. It runs on the thread that the connection's destructor
  // joins, so the connection outlives it; a shared pointer in there could become the last one and
  // leave that thread to join itself.
  wayland::Connection* c = connection.get();
  auto counters = counters_;
  // The device follows the selection from now on.
  return connection
      ->ask<bool>([c, counters](wayland::Globals& g, std::function<void(bool)> reply) {
        if (!clipboardSlot(*c, g, counters)) return reply(false);
        c->afterRoundtrip([reply] { reply(true); });
      }, kAskTimeout)
      .value_or(false);
}

namespace {

// Asks for the current selection: the helper's own contents as they are, or a pipe from the
// owner for each type that `choose` picks from the offered ones.
using TypeChooser = std::function<std::vector<std::string>(const std::vector<std::string>& offered)>;

std::shared_ptr<Found> fetchSelection(wayland::Connection& connection,
                                      const std::shared_ptr<WaylandClipboard::Counters>& counters,
                                      TypeChooser choose) {
  wayland::Connection* c = &connection;
  auto found = connection.ask<std::shared_ptr<Found>>(
      [c, counters, choose = std::move(choose)](wayland::Globals& g, std::function<void(std::shared_ptr<Found>)> reply) {
        auto result = std::make_shared<Found>();
        ClipboardSlot* slot = clipboardSlot(*c, g, counters);
        if (!slot) return reply(result);
        // A device made just now learns the selection in the next round.
        c->afterRoundtrip([slot, result, reply, choose] {
          // The helper's own contents are handed back directly. Going through a pipe would make
          // the helper a client of itself and raise its request count.
          if (slot->source) {
            result->own = slot->source->contents;
            return reply(result);
          }
          if (!slot->selection) return reply(result);
          for (const auto& type : choose(slot->offers[slot->selection])) {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0) continue;
            zwlr_data_control_offer_v1_receive(slot->selection, type.c_str(), fds[1]);
            // libwayland duplicated the descriptor when it queued the request. This copy must be
            // closed, or the read end would never see the end of the data after the owner closes
            // its side.
            close(fds[1]);
            result->incoming.push_back({type, OwnedFd(fds[0])});
          }
          reply(result);
        });
      },
      kAskTimeout);
  // Null means no answer in time or a lost connection; a Found without contents or pipes means
  // there was nothing to fetch.
  return found ? *found : nullptr;
}

}  // namespace

ClipboardContents WaylandClipboard::read() {
  // Taken before connecting, so the time spent on the connection and the question counts against
  // the budget as well.
  const auto deadline = Clock::now() + kReadBudget;
  auto connection = connect();
  if (!connection) return {};
  auto found = fetchSelection(*connection, counters_, [](const std::vector<std::string>& offered) {
    std::vector<std::string> wanted;
    for (const auto& type : offered)
      if (!isMetaType(type)) wanted.push_back(type);
    return wanted;
  });
  if (!found) return {};
  if (found->own) return *found->own;
  std::vector<int> fds;
  // The numbers are only borrowed: `found` owns the pipes and has to stay alive until readPipes()
  // returns. Results are matched to types by index, and a type without a result is left out.
  for (const auto& in : found->incoming) fds.push_back(in.fd.get());
  auto data = readPipes(fds, deadline);
  ClipboardContents contents;
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i]) contents.push_back({found->incoming[i].type, std::move(*data[i])});
  return contents;
}

std::optional<std::string> WaylandClipboard::readText() {
  const auto deadline = Clock::now() + kReadBudget;
  auto connection = connect();
  if (!connection) return std::nullopt;
  // The first plain-text type offered is enough.
  auto found = fetchSelection(*connection, counters_, [](const std::vector<std::string>& offered) {
    // Goes by the order of kTextTypes, not the owner's: from STRING and UTF8_STRING it picks
    // UTF8_STRING, and only that one pipe is opened.
    for (const char* t : kTextTypes)
      if (std::find(offered.begin(), offered.end(), t) != offered.end()) return std::vector<std::string>{t};
    return std::vector<std::string>{};
  });
  if (!found) return std::nullopt;
  if (found->own) {
    for (const char* t : kTextTypes)
      if (const std::string* text = dataFor(*found->own, t)) return *text;
    return std::nullopt;
  }
  if (found->incoming.empty()) return std::nullopt;
  auto data = readPipes({found->incoming.front().fd.get()}, deadline);
  return data.front();
}

void WaylandClipboard::write(ClipboardContents contents) {
  auto connection = connect();
  if (!connection) return;
  wayland::Connection* c = connection.get();
  auto counters = counters_;
  connection->ask<bool>(
      [c, counters, contents = std::move(contents)](wayland::Globals& g, std::function<void(bool)> reply) mutable {
        ClipboardSlot* slot = clipboardSlot(*c, g, counters);
        if (!slot) return reply(false);
        if (contents.empty()) {
          // A null source empties the clipboard, whoever owned it.
          zwlr_data_control_device_v1_set_selection(slot->device, nullptr);
          slot->dropSource();
        } else {
          auto source = std::make_unique<Source>();
          source->source = zwlr_data_control_manager_v1_create_data_source(g.dataControl);
          // The protocol allows types to be added only before the source becomes the selection, so
          // all offers precede set_selection.
          for (const auto& type : offeredTypes(contents)) zwlr_data_control_source_v1_offer(source->source, type.c_str());
          source->contents = std::move(contents);
          zwlr_data_control_source_v1_add_listener(source->source, &kSourceListener, slot);
          zwlr_data_control_device_v1_set_selection(slot->device, source->source);
          // A previous source of ours is replaced now; its object goes when its cancel comes.
          slot->source = std::move(source);
        }
        // The selection event of this change has come once the compositor answers.
        c->afterRoundtrip([reply] { reply(true); });
      },
      kAskTimeout);
}

uint64_t WaylandClipboard::changeCount() {
  if (auto connection = connect()) {
    wayland::Connection* c = connection.get();
    auto counters = counters_;
    // The roundtrip lets selection events the compositor has already sent be counted first.
    // Without a connection or an answer in time, the last known count is returned.
    connection->ask<bool>([c, counters](wayland::Globals& g, std::function<void(bool)> reply) {
      if (!clipboardSlot(*c, g, counters)) return reply(false);
      c->afterRoundtrip([reply] { reply(true); });
    }, kCountTimeout);
  }
  return counters_->changes;
}

// Counted in sourceSend() when a client asks for data that exists, before any of it is written.
std::optional<uint64_t> WaylandClipboard::contentRequests() { return counters_->requests.load(); }

}  // namespace orlin::platform
