#include "platform/linux/wayland/wayland_window_list.h"

#include "platform/linux/wayland/wayland_connection.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <utility>

namespace orlin::platform {

namespace {

constexpr std::chrono::milliseconds kListTimeout{500};

// Window ids stay unique across connections.
std::atomic<uint64_t> nextWindowId{1};

struct Toplevel {
  uint64_t id = 0;
  uint64_t created = 0;
  uint64_t lastActivated = 0;
  bool shown = false;  // its first state has been completed
  std::string appId, title;
  bool activated = false;
  // Changes that apply at the next done.
  std::optional<std::string> pendingAppId, pendingTitle;
  std::optional<bool> pendingActivated;
};

struct ToplevelSlot : wayland::Connection::Slot {
  zwlr_foreign_toplevel_manager_v1* manager = nullptr;
  std::map<zwlr_foreign_toplevel_handle_v1*, Toplevel> toplevels;
  uint64_t sequence = 0;
  ~ToplevelSlot() override {
    for (auto& [handle, t] : toplevels) zwlr_foreign_toplevel_handle_v1_destroy(handle);
    if (manager) zwlr_foreign_toplevel_manager_v1_destroy(manager);
  }
};

Toplevel* find(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
  auto* slot = static_cast<ToplevelSlot*>(data);
  auto it = slot->toplevels.find(handle);
  return it == slot->toplevels.end() ? nullptr : &it->second;
}

void onTitle(void* data, zwlr_foreign_toplevel_handle_v1* h, const char* title) {
  if (auto* t = find(data, h)) t->pendingTitle = title ? title : "";
}
void onAppId(void* data, zwlr_foreign_toplevel_handle_v1* h, const char* appId) {
  if (auto* t = find(data, h)) t->pendingAppId = appId ? appId : "";
}
void onOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void onOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void onState(void* data, zwlr_foreign_toplevel_handle_v1* h, wl_array* states) {
  auto* t = find(data, h);
  if (!t) return;
  bool activated = false;
  const auto* values = static_cast<const uint32_t*>(states->data);
  for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
    if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) activated = true;
  t->pendingActivated = activated;
}
void onDone(void* data, zwlr_foreign_toplevel_handle_v1* h) {
  auto* slot = static_cast<ToplevelSlot*>(data);
  auto* t = find(data, h);
  if (!t) return;
  if (t->pendingTitle) t->title = *std::exchange(t->pendingTitle, std::nullopt);
  if (t->pendingAppId) t->appId = *std::exchange(t->pendingAppId, std::nullopt);
  if (t->pendingActivated) {
    const bool activated = *std::exchange(t->pendingActivated, std::nullopt);
    if (activated && !t->activated) t->lastActivated = ++slot->sequence;
    t->activated = activated;
  }
  t->shown = true;
}
void onClosed(void* data, zwlr_foreign_toplevel_handle_v1* h) {
  static_cast<ToplevelSlot*>(data)->toplevels.erase(h);
  zwlr_foreign_toplevel_handle_v1_destroy(h);
}
void onParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
const zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {onTitle, onAppId, onOutputEnter, onOutputLeave,
                                                                  onState, onDone,  onClosed,      onParent};

void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
  auto* slot = static_cast<ToplevelSlot*>(data);
  Toplevel& t = slot->toplevels[handle];
  t.id = nextWindowId++;
  t.created = ++slot->sequence;
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, slot);
}
void onFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
  auto* slot = static_cast<ToplevelSlot*>(data);
  if (slot->manager == manager) slot->manager = nullptr;
  zwlr_foreign_toplevel_manager_v1_destroy(manager);
}
const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {onToplevel, onFinished};

std::vector<ListedWindow> snapshot(const ToplevelSlot& slot) {
  std::vector<const Toplevel*> shown;
  for (const auto& [handle, t] : slot.toplevels)
    if (t.shown) shown.push_back(&t);
  std::sort(shown.begin(), shown.end(), [](const Toplevel* a, const Toplevel* b) {
    if (a->activated != b->activated) return a->activated;
    if (a->lastActivated != b->lastActivated) return a->lastActivated > b->lastActivated;
    return a->created > b->created;
  });
  std::vector<ListedWindow> out;
  for (const Toplevel* t : shown) out.push_back({.id = t->id, .appId = t->appId, .title = t->title, .active = t->activated});
  return out;
}

}  // namespace

ForeignToplevelWindowList::ForeignToplevelWindowList(ConnectionSource connection) : connection_(std::move(connection)) {
  if (!connection_) connection_ = [] { return wayland::SharedConnection::instance().get(); };
}

ForeignToplevelWindowList::~ForeignToplevelWindowList() = default;

std::vector<ListedWindow> ForeignToplevelWindowList::list() {
  auto connection = connection_();
  if (!connection || !connection->offers().foreignToplevel) return {};
  wayland::Connection* c = connection.get();
  using Reply = std::function<void(std::vector<ListedWindow>)>;
  return connection
      ->ask<std::vector<ListedWindow>>(
          [c](wayland::Globals& g, Reply reply) {
            auto& slot = c->slot<ToplevelSlot>();
            if (!slot.manager && g.toplevelManagerName && g.registry) {
              slot.manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
                  wl_registry_bind(g.registry, g.toplevelManagerName, &zwlr_foreign_toplevel_manager_v1_interface,
                                   g.toplevelManagerVersion));
              zwlr_foreign_toplevel_manager_v1_add_listener(slot.manager, &kManagerListener, &slot);
            }
            // A manager bound just now has sent every window (and its state) by the answer.
            ToplevelSlot* s = &slot;
            c->afterRoundtrip([s, reply] { reply(snapshot(*s)); });
          },
          kListTimeout)
      .value_or(std::vector<ListedWindow>{});
}

}  // namespace orlin::platform
