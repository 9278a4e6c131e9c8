/*
 * Receives global shortcuts from the desktop through the GlobalShortcuts portal and passes each
 * press and release to the onAction callback. start opens a session, subscribes to its signals and
 * calls bind, whose answer arrives in onBound; setActionShortcuts binds again when the wanted list
 * differs in a way that matters. Every stop and successful start raises generation_, so answers
 * and close notices that belong to an earlier run are ignored. mutex_ guards the state, but
 * subscriptions are dropped and user callbacks run outside it. A refusal by the user is final for
 * this object: later starts return false.
 */
#include "platform/linux/portal/portal_shortcut_tap.h"

#include "platform/linux/portal/portal_client.h"

#include <cstdlib>
#include <iostream>
#include <map>

namespace orlin::platform {

namespace {

constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

// The key names of the shortcut vocabulary that differ from their key symbol's name.
std::string keysymName(const std::string& key) {
  static const std::map<std::string, std::string> names{
      {"delete", "BackSpace"}, {"backtick", "grave"}, {"quote", "apostrophe"}, {"escape", "Escape"},
      {"return", "Return"},    {"tab", "Tab"},        {"left", "Left"},        {"right", "Right"},
      {"up", "Up"},            {"down", "Down"}};
  if (auto it = names.find(key); it != names.end()) return it->second;
  // "f5" becomes "F5", while the letter "f" alone falls through unchanged.
  if (key.size() > 1 && key[0] == 'f') return "F" + key.substr(1);
  return key;
}

}  // namespace

struct PortalShortcutTap::Subscriptions {
  portal::Client::Subscription closed, activated, deactivated, changed;
};

std::string PortalShortcutTap::preferredTrigger(const ActionShortcut& shortcut) {
  // A shortcut without a key, or with a button, gets no suggested trigger; it is still bound, and
  // the desktop or the user chooses the keys.
  if (shortcut.key.empty() || shortcut.button) return "";
  static const std::pair<const char*, const char*> modifiers[] = {
      {"ctrl", "CTRL"}, {"opt", "ALT"}, {"shift", "SHIFT"}, {"cmd", "LOGO"}};
  for (const auto& m : shortcut.mods)
    if (m == "fn") return "";
  std::string trigger;
  // The outer loop runs over the table, so the order is fixed however the shortcut lists its
  // modifiers: cmd, shift and delete give "SHIFT+LOGO+BackSpace".
  for (const auto& [name, word] : modifiers)
    for (const auto& m : shortcut.mods)
      if (m == name) trigger += std::string(word) + "+";
  return trigger + keysymName(shortcut.key);
}

std::string PortalShortcutTap::description(const std::string& action) {
  static const std::map<std::string, std::string> descriptions{
      {"pushToTalk", "Dictate while held"},       {"handsFree", "Start or stop hands-free dictation"},
      {"command", "Command mode while held"},     {"cancel", "Cancel the recording"},
      {"pasteLast", "Paste the last dictation"},  {"copyLast", "Copy the last dictation"},
      {"pressEnter", "Press Enter"},              {"scratchpad", "Open the scratchpad"},
      {"dismiss", "Dismiss"}};
  auto it = descriptions.find(action);
  // An action not in the table is shown under its own id.
  return it != descriptions.end() ? it->second : action;
}

PortalShortcutTap::PortalShortcutTap(Options options)
    : options_(std::move(options)),
      subscriptions_(std::make_unique<Subscriptions>()),
      client_(std::make_unique<portal::Client>(options_.busAddress)) {}

PortalShortcutTap::~PortalShortcutTap() { stop(); }

bool PortalShortcutTap::offered(std::chrono::milliseconds timeout) {
  auto version = client_->property(kInterface, "version", timeout);
  return version.ok() && g_variant_is_of_type(version->get(), G_VARIANT_TYPE_UINT32);
}

bool PortalShortcutTap::start(Callbacks callbacks, bool) {
  // Ends an earlier run first; stop keeps the refused state, which the next check relies on.
  stop();
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::refused) return false;
  }
  portal::Options sessionOptions;
  sessionOptions["session_handle_token"] = portal::Variant(g_variant_new_string(kSessionToken));
  // Waits for the desktop up to sessionTimeout, so it is called without the lock.
  auto session = client_->createSession(kInterface, std::move(sessionOptions), options_.sessionTimeout);
  if (!session) {
    portal::log("global shortcuts: the desktop portal gave no session: " + session.error().description);
    return false;
  }
  std::lock_guard lock(mutex_);
  // The close handler and the bind request carry this number; once stop or another start raises
  // it, their late calls do nothing.
  const uint64_t generation = ++generation_;
  session_ = session.value();
  callbacks_ = std::move(callbacks);
  state_ = State::running;
  binding_ = rebind_ = withoutKeys_ = keysInDesktop_ = false;
  bound_.clear();
  subscriptions_->closed = client_->onSessionClosed(session_, [this, generation] {
    end(generation, "global shortcuts: the desktop ended the session", State::ended);
  });
  auto onPress = [this](bool down) {
    return [this, down](const portal::Variant& parameters) {
      const gchar* path = nullptr;
      const gchar* id = nullptr;
      // g_variant_get needs a value that matches its format string, so a signal of another shape
      // is dropped first. path and id point into the parameters and are copied when onSignal takes
      // them as strings.
      if (!g_variant_is_of_type(parameters.get(), G_VARIANT_TYPE("(osta{sv})"))) return;
      g_variant_get(parameters.get(), "(&o&sta{sv})", &path, &id, nullptr, nullptr);
      onSignal(path, id, down);
    };
  };
  subscriptions_->activated = client_->subscribe(kInterface, "Activated", portal::kObjectPath, onPress(true));
  subscriptions_->deactivated = client_->subscribe(kInterface, "Deactivated", portal::kObjectPath, onPress(false));
  subscriptions_->changed =
      client_->subscribe(kInterface, "ShortcutsChanged", portal::kObjectPath, [this](const portal::Variant& parameters) {
        if (!g_variant_is_of_type(parameters.get(), G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
        const gchar* path = nullptr;
        GVariantIter* shortcuts = nullptr;
        g_variant_get(parameters.get(), "(&oa(sa{sv}))", &path, &shortcuts);
        std::string assigned;
        bool anyAssigned = false;
        const gchar* id = nullptr;
        GVariant* values = nullptr;
        // g_variant_iter_loop releases values from the previous round itself, so leaving this loop
        // early would require releasing it by hand.
        while (g_variant_iter_loop(shortcuts, "(&s@a{sv})", &id, &values)) {
          const gchar* trigger = "";
          // A failed lookup leaves trigger at "", which is then reported as unassigned, as in
          // "cancel = unassigned".
          g_variant_lookup(values, "trigger_description", "&s", &trigger);
          anyAssigned = anyAssigned || *trigger;
          assigned += std::string(assigned.empty() ? "" : ", ") + id + " = " + (*trigger ? trigger : "unassigned");
        }
        g_variant_iter_free(shortcuts);
        onChanged(path, anyAssigned, assigned);
      });
  // Called with the lock held and after session_ is set, because bind reads both the session and
  // the generation.
  bind();
  return true;
}

void PortalShortcutTap::stop() {
  Subscriptions old;
  std::string session;
  {
    std::lock_guard lock(mutex_);
    // From here on, answers still under way for the old session no longer match.
    ++generation_;
    // Moved into a local so that the subscriptions can be dropped after the lock is released.
    old = std::move(*subscriptions_);
    session = std::move(session_);
    session_.clear();
    callbacks_ = {};
    binding_ = rebind_ = false;
    bound_.clear();
    // A refusal outlives stop, so that stopping and starting again does not put the question to
    // the user once more.
    if (state_ != State::refused) state_ = State::stopped;
  }
  // Outside the lock: a signal handler that runs now waits for it.
  old = {};
  if (!session.empty()) client_->closeSession(session);
}

bool PortalShortcutTap::isRunning() const {
  std::lock_guard lock(mutex_);
  return state_ == State::running;
}

bool PortalShortcutTap::withoutKeys() const {
  std::lock_guard lock(mutex_);
  return state_ == State::running && withoutKeys_;
}

std::string PortalShortcutTap::assignmentPlace() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  // XDG_CURRENT_DESKTOP can hold several names separated by colons, hence the search instead of a
  // comparison.
  if (desktop && std::string(desktop).find("KDE") != std::string::npos)
    return std::string("System Settings > Shortcuts > ") + kSessionToken;
  return std::string("the desktop's keyboard shortcut settings, under ") + kSessionToken;
}

void PortalShortcutTap::onChanged(const std::string& session, bool anyAssigned, const std::string& description) {
  std::lock_guard lock(mutex_);
  if (session != session_) return;
  portal::log("global shortcuts: the desktop now assigns " + description);
  // One assigned key is enough to clear the flag; losing all keys does not set it again here.
  if (anyAssigned) withoutKeys_ = false;
}

void PortalShortcutTap::setActionShortcuts(const std::vector<ActionShortcut>& shortcuts) {
  std::lock_guard lock(mutex_);
  // Stored even when not running, so the next start binds the latest list.
  shortcuts_ = shortcuts;
  if (state_ != State::running) return;
  if (!binding_ && !needsBinding()) return;
  if (binding_) {
    // One request is under way at a time; onBound looks at the list again when its answer comes,
    // so several changes in between lead to a single new request.
    rebind_ = true;
  } else {
    bind();
  }
}

bool PortalShortcutTap::needsBinding() const {
  if (bound_.empty()) return true;
  if (shortcuts_ == bound_) return false;
  // When the desktop holds the keys, the suggested ones carry no weight, so a new key for the same
  // actions needs no request. A different number, set or order of actions does.
  if (!keysInDesktop_) return true;
  if (shortcuts_.size() != bound_.size()) return true;
  for (size_t i = 0; i < shortcuts_.size(); ++i)
    if (shortcuts_[i].action != bound_[i].action) return true;
  return false;
}

void PortalShortcutTap::bind() {
  if (shortcuts_.empty()) return;  // bound once the first shortcuts come
  binding_ = true;
  rebind_ = false;
  // Remembers what was sent, not what was approved, so needsBinding can compare later changes with
  // it.
  bound_ = shortcuts_;
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto& s : shortcuts_) {
    GVariantBuilder values;
    g_variant_builder_init(&values, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&values, "{sv}", "description", g_variant_new_string(description(s.action).c_str()));
    const std::string trigger = preferredTrigger(s);
    if (!trigger.empty()) g_variant_builder_add(&values, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
    // Adding values here also ends that inner builder, so it needs no separate clean-up.
    g_variant_builder_add(&list, "(sa{sv})", s.action.c_str(), &values);
  }
  const uint64_t generation = generation_;
  client_->requestAsync(kInterface, "BindShortcuts",
                        {portal::objectPath(session_), portal::Variant(g_variant_builder_end(&list)),
                         portal::Variant(g_variant_new_string(""))},
                        {}, options_.approvalTimeout, [this, generation](Result<portal::Response> r) {
                          size_t shortcuts = 0;
                          if (r && r->results) {
                            portal::Variant list(g_variant_lookup_value(r->results.get(), "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
                            if (list) shortcuts = g_variant_n_children(list.get());
                          }
                          // No response at all is passed on as code 2, which ends the session
                          // without marking it refused.
                          onBound(generation, r ? r->code : 2, r.ok(), shortcuts);
                        });
}

void PortalShortcutTap::onBound(uint64_t generation, uint32_t code, bool answered, size_t shortcuts) {
  std::function<void(const std::string&)> unassigned;
  {
    std::lock_guard lock(mutex_);
    // The session may have been stopped, restarted or ended while the desktop was asking the user.
    if (generation != generation_ || state_ != State::running) return;
    binding_ = false;
    if (code == 0) {
      // A successful answer with an empty list means the desktop took the actions but gave them no
      // keys.
      keysInDesktop_ = shortcuts == 0;
      if (shortcuts > 0) {
        withoutKeys_ = false;
      } else if (!withoutKeys_) {
        withoutKeys_ = true;
        portal::log("global shortcuts: the desktop took the shortcuts without keys; assign them in " +
                    assignmentPlace());
        // Copied here and called after the lock is released. As withoutKeys_ is now set, a second
        // answer without keys does not notify again.
        unassigned = callbacks_.onUnassigned;
      }
      // The wanted list may have changed back meanwhile, so it is compared again before another
      // request goes out.
      if (rebind_ && needsBinding()) bind();
      rebind_ = false;
    }
  }
  if (code == 0) {
    if (unassigned) unassigned(assignmentPlace());
    return;
  }
  if (code == 1) {
    // end locks mutex_ itself, so it is called after the block above has released it.
    end(generation, "global shortcuts: the user did not approve them; they stay off until the helper starts again",
        State::refused);
  } else {
    end(generation,
        std::string("global shortcuts: the desktop could not bind them") + (answered ? "" : " (no answer in time)"),
        State::ended);
  }
}

void PortalShortcutTap::end(uint64_t generation, const std::string& why, State state) {
  Subscriptions old;
  std::string session;
  {
    std::lock_guard lock(mutex_);
    // The state check lets the first ending win: a close notice that follows a refusal cannot turn
    // refused into ended.
    if (generation != generation_ || state_ != State::running) return;
    portal::log(why);
    state_ = state;
    old = std::move(*subscriptions_);
    session = std::move(session_);
    session_.clear();
  }
  old = {};
  client_->closeSession(session);  // when the desktop ended it, this finds nothing to close
}

void PortalShortcutTap::onSignal(const std::string& session, const std::string& id, bool down) {
  Callbacks callbacks;
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::running || session != session_) return;
    // The callbacks are copied so that onAction runs without the lock and may call methods that
    // take it, such as setActionShortcuts.
    callbacks = callbacks_;
  }
  if (callbacks.onAction) callbacks.onAction(id, down);
}

}  // namespace orlin::platform
