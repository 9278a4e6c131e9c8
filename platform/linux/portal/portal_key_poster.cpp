/*
 * Types keystrokes through the RemoteDesktop portal by holding each key until a keyboard session
 * is up, then sending it as evdev press and release events. The session is built by a chain of
 * asynchronous answers, from startSession through onSession and onStarted to onDeviceReady; fail
 * ends the attempt when a step goes wrong. Keys wait in waiting_ while the state is starting, and
 * flush turns them into events in outgoing_, which sendNextKey empties one at a time. State,
 * session_ and both queues are guarded by mutex_, and onStarted and onDeviceReady drop an answer
 * whose session is no longer session_.
 */
#include "platform/linux/portal/portal_key_poster.h"

#include "platform/linux/portal/portal_client.h"
#include "platform/linux/portal/portal_restore_token.h"
#include "platform/linux/x11/x11_event_tap_keycodes.h"

#include <iostream>

namespace orlin::platform {

namespace {

constexpr const char* kRemoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";
constexpr uint32_t kKeyboard = 1;
constexpr uint32_t kPersistUntilRevoked = 2;
constexpr auto kStepTimeout = std::chrono::seconds(10);
constexpr unsigned kEvdevOffset = 8;  // X keycodes are evdev codes + 8
constexpr int kLeftControl = 29, kLeftShift = 42, kLeftAlt = 56;

}  // namespace

struct PortalKeyPoster::Subscriptions {
  portal::Client::Subscription closed;
};

PortalKeyPoster::PortalKeyPoster(Options options)
    : options_(std::move(options)),
      subscriptions_(std::make_unique<Subscriptions>()),
      client_(std::make_unique<portal::Client>(options_.busAddress)) {
  // defaultPath gives "" when no home directory is known; load then finds no token and save fails,
  // so the consent is not kept.
  if (options_.tokenPath.empty()) options_.tokenPath = portal::RestoreTokenFile::defaultPath("remote-desktop-token");
}

PortalKeyPoster::~PortalKeyPoster() {
  std::lock_guard lock(mutex_);
  if (!session_.empty()) client_->closeSession(session_);
}

// Takes the first X keycode of the key and subtracts 8: X keycode 50 becomes evdev 42, the left
// Shift above. A code below 8 has no evdev counterpart and counts as unknown.
std::optional<int> PortalKeyPoster::evdevCode(uint16_t key) {
  const auto codes = x11::xKeycodes(key);
  if (codes.empty() || codes.front() < kEvdevOffset) return std::nullopt;
  return static_cast<int>(codes.front() - kEvdevOffset);
}

PortalKeyPoster::State PortalKeyPoster::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool PortalKeyPoster::offered(std::chrono::milliseconds timeout) {
  auto types = client_->property(kRemoteDesktopInterface, "AvailableDeviceTypes", timeout);
  // g_variant_get_uint32 demands a uint32, so the type is checked first. The value is a bit mask:
  // 3 includes the keyboard bit, 2 does not.
  return types.ok() && g_variant_is_of_type(types->get(), G_VARIANT_TYPE_UINT32) &&
         (g_variant_get_uint32(types->get()) & kKeyboard) != 0;
}

void PortalKeyPoster::prepare() {
  std::lock_guard lock(mutex_);
  // A session that is starting or ready is left alone, and after a denial nothing is started, so
  // the user is not asked again.
  if (state_ == State::idle || state_ == State::failed) startSession();
}

void PortalKeyPoster::post(uint16_t key, uint64_t flags) { postThen(key, flags, nullptr); }

void PortalKeyPoster::postThen(uint16_t key, uint64_t flags, std::function<void(bool posted)> done) {
  if (!done) done = [](bool) {};
  // An unknown key is answered before the state is looked at, so it neither starts a session nor
  // takes a place in the queue.
  if (!evdevCode(key)) return done(false);
  std::lock_guard lock(mutex_);
  Keystroke k{key, flags, std::chrono::steady_clock::now(), std::move(done)};
  switch (state_) {
    case State::ready:
      // send queues the events and returns, so the true that follows means handed over, not yet
      // typed.
      send(k);
      k.done(true);
      return;
    case State::denied: k.done(false); return;
    case State::starting: waiting_.push_back(std::move(k)); return;
    case State::idle:
    case State::failed:
      // The key that wakes the session waits like the others and is typed if the session is ready
      // within kStaleAfter.
      waiting_.push_back(std::move(k));
      startSession();
      return;
  }
}

void PortalKeyPoster::startSession() {
  // Set under the caller's lock, so a key posted meanwhile joins waiting_ instead of starting a
  // second session.
  state_ = State::starting;
  session_.clear();
  portal::Options options;
  options["session_handle_token"] = portal::Variant(g_variant_new_string(portal::newToken().c_str()));
  client_->requestAsync(kRemoteDesktopInterface, "CreateSession", {}, std::move(options), kStepTimeout,
                        [this](Result<portal::Response> r) {
                          // fail locks mutex_ itself, so these callbacks must call it without
                          // holding the lock.
                          if (!r) return fail("the remote desktop portal is not available: " + r.error().description, State::failed);
                          auto session = r->string("session_handle");
                          if (r->code != 0 || !session || !g_variant_is_object_path(session->c_str()))
                            return fail("the remote desktop portal gave no session", State::failed);
                          onSession(*session);
                        });
}

void PortalKeyPoster::onSession(std::string session) {
  {
    std::lock_guard lock(mutex_);
    session_ = session;
    subscriptions_->closed = client_->onSessionClosed(session, [this, session] {
      std::lock_guard lock(mutex_);
      // A late notice about an earlier session must not disturb the one that replaced it.
      if (session_ != session) return;
      session_.clear();
      if (state_ == State::ready || state_ == State::starting) state_ = State::idle;  // the next key starts anew
      for (auto& k : waiting_) k.done(false);
      waiting_.clear();
    });
  }
  const std::string token = portal::RestoreTokenFile(options_.tokenPath).load();
  portal::Options options;
  options["types"] = portal::Variant(g_variant_new_uint32(kKeyboard));
  options["persist_mode"] = portal::Variant(g_variant_new_uint32(kPersistUntilRevoked));
  if (!token.empty()) options["restore_token"] = portal::Variant(g_variant_new_string(token.c_str()));
  client_->requestAsync(
      kRemoteDesktopInterface, "SelectDevices", {portal::objectPath(session)}, std::move(options), kStepTimeout,
      [this, session, restored = !token.empty()](Result<portal::Response> r) {
        if (!r || r->code != 0) return fail("the remote desktop portal refused the keyboard", State::failed);
        // Start may put a question to the user, so it gets consentTimeout (120 seconds by default)
        // and not the 10-second step limit. The restored flag travels along so that onStarted
        // knows whether a kept token was used.
        client_->requestAsync(kRemoteDesktopInterface, "Start", {portal::objectPath(session), portal::Variant(g_variant_new_string(""))}, {},
                              options_.consentTimeout, [this, session, restored](Result<portal::Response> r) {
                                if (!r) return fail("remote keyboard: " + r.error().description, State::failed);
                                onStarted(session, r->code, r->string("restore_token").value_or(""),
                                          r->uint32("devices").value_or(0), restored);
                              });
      });
}

void PortalKeyPoster::onStarted(std::string session, uint32_t code, std::string token, uint32_t devices, bool restored) {
  portal::RestoreTokenFile tokenFile(options_.tokenPath);
  if (code == 1) {
    // The refusal came despite the kept token, so the token is dropped rather than offered again
    // at the next start.
    if (restored) tokenFile.remove();
    return fail("the desktop refused remote keyboard access; keys cannot be typed until the helper starts again",
                State::denied);
  }
  if (code != 0 || !(devices & kKeyboard)) return fail("the desktop gave no remote keyboard", State::failed);
  // Saved before the session check below, so a consent just given is kept even if the session has
  // closed meanwhile.
  if (!token.empty() && !tokenFile.save(token)) portal::log("keys: the remote desktop consent could not be kept in " + tokenFile.path());
  std::lock_guard lock(mutex_);
  if (session_ != session) return;
  // The lost first key (see the header): a harmless one, and the rest once it was taken.
  notifyKey(kLeftShift, 1);
  // The state stays starting until this release is answered, so keys posted until then still queue
  // up behind the Shift.
  notifyKey(kLeftShift, 0, [this, session] { onDeviceReady(session); });
}

void PortalKeyPoster::onDeviceReady(const std::string& session) {
  std::lock_guard lock(mutex_);
  if (session_ != session || state_ != State::starting) return;
  state_ = State::ready;
  flush();
}

void PortalKeyPoster::fail(const std::string& why, State state) {
  std::lock_guard lock(mutex_);
  if (state != State::denied || !deniedLogged_) portal::log("keys: " + why);
  if (state == State::denied) deniedLogged_ = true;
  state_ = state;
  for (auto& k : waiting_) k.done(false);
  waiting_.clear();
  if (!session_.empty()) client_->closeSession(session_);
  session_.clear();
  subscriptions_->closed = {};
}

void PortalKeyPoster::flush() {
  const auto now = std::chrono::steady_clock::now();
  while (!waiting_.empty()) {
    Keystroke k = std::move(waiting_.front());
    waiting_.pop_front();
    // A key that waited exactly 1500 ms is still sent; at 1501 ms it is dropped and its done gets
    // false.
    const bool fresh = now - k.at <= kStaleAfter;
    if (fresh) send(k);
    k.done(fresh);
  }
}

void PortalKeyPoster::send(const Keystroke& k) {
  const auto code = evdevCode(k.key);
  if (!code) return;
  std::vector<int> modifiers;
  // Command and Control share one entry, so a key with both flags presses Control once.
  if (k.flags & (KeyFlags::command | KeyFlags::control)) modifiers.push_back(kLeftControl);
  if (k.flags & KeyFlags::shift) modifiers.push_back(kLeftShift);
  if (k.flags & KeyFlags::option) modifiers.push_back(kLeftAlt);
  std::vector<std::pair<int, uint32_t>> events;  // (evdev code, 1 pressed / 0 released)
  for (int m : modifiers) events.emplace_back(m, 1);
  events.emplace_back(*code, 1);
  events.emplace_back(*code, 0);
  // Modifiers are released in reverse order: Control and Shift around a key give 29 down, 42 down,
  // key down, key up, 42 up, 29 up.
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) events.emplace_back(*it, 0);
  for (auto [evdev, pressed] : events) notifyKey(evdev, pressed);
}

void PortalKeyPoster::notifyKey(int evdev, uint32_t pressed, std::function<void()> answered) {
  // The event remembers the session it was meant for, so sendNextKey can discard it once that
  // session is gone.
  outgoing_.push_back({session_, evdev, pressed, std::move(answered)});
  if (!keyInFlight_) sendNextKey();
}

// The portal hands each call to a thread of its own on the way to the desktop, so two calls in
// flight may arrive swapped (a V before its Control, a release before its press: a key held and
// repeating). One key event is in flight at a time; the next goes once the portal answered.
void PortalKeyPoster::sendNextKey() {
  while (!outgoing_.empty() && outgoing_.front().session != session_) outgoing_.pop_front();  // a closed session
  keyInFlight_ = !outgoing_.empty();
  if (!keyInFlight_) return;
  KeyEvent event = std::move(outgoing_.front());
  outgoing_.pop_front();
  client_->callAsync(kRemoteDesktopInterface, "NotifyKeyboardKeycode",
                     {portal::objectPath(event.session), portal::Variant(g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                      portal::Variant(g_variant_new_int32(event.evdev)), portal::Variant(g_variant_new_uint32(event.pressed))},
                     kStepTimeout, [this, answered = std::move(event.answered)](Result<portal::Variant>) {
                       // Runs before the lock is taken because onDeviceReady locks mutex_ itself.
                       // keyInFlight_ is still true here, so the keys it flushes are just queued,
                       // and sendNextKey below sends the first. A failed call moves the queue on
                       // as well.
                       if (answered) answered();
                       std::lock_guard lock(mutex_);
                       sendNextKey();
                     });
}

}  // namespace orlin::platform
