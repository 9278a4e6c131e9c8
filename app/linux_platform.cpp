/*
 * Builds the Linux implementations of the helper's platform services and hands them out as plain
 * pointers. Services that do not depend on the session are direct members of Impl. The rest are
 * chosen once, at construction: facts about the session are gathered, chooseBackends turns them
 * into a choice, and the matching objects are made. Only then are the pointers copied into
 * services_, so everything in it is valid for as long as the LinuxPlatform lives.
 */
#include "app/linux_platform.h"

#include "platform/linux/atspi/atspi_accessibility.h"
#include "platform/linux/desktop_backends.h"
#include "platform/linux/fallback_shortcut_tap.h"
#include "platform/linux/linux_permission_probes.h"
#include "platform/linux/linux_system_info.h"
#include "platform/linux/listed_window_system.h"
#include "platform/linux/pocketsphinx/pocketsphinx_engine.h"
#include "platform/linux/portal/portal_backends.h"
#include "platform/linux/whisper/whisper_engine.h"
#include "platform/linux/portal/portal_shortcut_tap.h"
#include "platform/linux/pulse/pulse_capture.h"
#include "platform/linux/pulse/pulse_devices.h"
#include "platform/linux/pulse/pulse_system_audio.h"
#include "platform/linux/services/canberra_sound_player.h"
#include "platform/linux/services/curl_local_model.h"
#include "platform/linux/services/curl_transcription_server.h"
#include "platform/linux/services/sndfile_files.h"
#include "platform/linux/services/tesseract_recognizer.h"
#include "platform/linux/services/trigger_socket.h"
#include "platform/linux/services/trigger_socket_tap.h"
#include "platform/linux/wayland/wayland_clipboard.h"
#include "platform/linux/wayland/wayland_connection.h"
#include "platform/linux/wayland/wayland_keys.h"
#include "platform/linux/wayland/wayland_screen_grabber.h"
#include "platform/linux/wayland/wayland_window_list.h"
#include "platform/linux/x11/x11_clipboard.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_event_tap.h"
#include "platform/linux/x11/x11_keys.h"
#include "speech/preferred_speech_engine.h"
#include "platform/linux/x11/x11_windows.h"

#include <iostream>

namespace orlin {

namespace {

// Opens a real connection and closes it at once; only the answer is kept.
bool xServerAnswers() {
  Display* display = platform::x11::openConnection();
  if (!display) return false;
  platform::x11::closeConnection(display);
  return true;
}

}  // namespace

// Owns every backend. Members are destroyed in reverse order, so whatever points at another member
// must be declared after it: dictationEngine refers to the two speech engines above it.
struct LinuxPlatform::Impl {
  platform::LinuxSystemInfo systemInfo;
  platform::LinuxSettingsOpener settingsOpener;
  platform::PulseAudioDevices audioDevices;
  platform::PulseSystemAudio systemAudio;
  platform::PulseAudioEngine audioEngine;
  platform::SndfileAudioFiles audioFiles;
  platform::CanberraSoundPlayer soundPlayer;
  platform::TesseractRecognizer textRecognizer;
  platform::PocketSphinxEngine speechEngine;
  platform::WhisperSpeechEngine modelSpeechEngine;
  // Dictation and meetings: the Whisper model where it is installed, PocketSphinx otherwise.
  PreferredSpeechEngine dictationEngine{modelSpeechEngine, speechEngine};
  platform::CurlLocalModel localModel;
  platform::CurlTranscriptionServer transcriptionServer;
  // Chosen at start from the session.
  std::unique_ptr<platform::EventTap> eventTap;
  std::unique_ptr<platform::Clipboard> clipboard;
  std::unique_ptr<platform::KeyPoster> keyPoster;
  // The list and the grabber stand before windowSystem, which holds plain pointers to them, and
  // windowSystem stands before accessibility for the same reason.
  std::unique_ptr<platform::WindowListSource> windowList;
  std::unique_ptr<platform::ScreenGrabber> screenGrabber;
  std::unique_ptr<platform::WindowSystem> windowSystem;
  std::unique_ptr<platform::LinuxPermissionProbes> permissionProbes;
  std::unique_ptr<platform::AtspiAccessibility> accessibility;
  // Stays empty when the shortcuts come from X11, so it must be tested before it is called.
  std::function<bool()> throughTriggerSocket;

  void chooseDesktopBackends();
};

// Runs once, in three steps: gather the facts, choose, build. Objects made while gathering are
// moved into place if chosen and destroyed at the end of this function if not.
void LinuxPlatform::Impl::chooseDesktopBackends() {
  using namespace platform;
  SessionFacts facts;
  // The shortcut listener first: on a Wayland session, whether the desktop reports shortcuts
  // through the portal (asked for at most kPortalProbe).
  std::unique_ptr<PortalShortcutTap> portalShortcuts;
  facts.waylandNamed = waylandSessionNamed();
  if (facts.waylandNamed) {
    portalShortcuts = std::make_unique<PortalShortcutTap>();
    // The probed object is kept, as the portal case below goes on with it.
    facts.portalShortcuts = portalShortcuts->offered(kPortalProbe);
  }
  std::shared_ptr<wayland::Connection> compositor;
  // Null when the session is not named Wayland or no connection is there; the facts about the
  // compositor then keep their defaults and no alternative is made.
  if (waylandSessionNamed()) compositor = wayland::SharedConnection::instance().get();
  // The portal and accessibility alternatives are made only where the compositor lacks the
  // protocol: making the keyboard one asks the user's consent.
  std::unique_ptr<PortalKeyPoster> portalKeys;
  std::unique_ptr<WindowListSource> atspiList;
  std::unique_ptr<ScreenGrabber> portalGrabber;
  if (compositor) {
    facts.waylandSession = true;
    // Asked only under a compositor, where an X server may or may not run beside it.
    facts.xServer = xServerAnswers();
    facts.virtualKeyboard = compositor->offers().virtualKeyboard;
    facts.dataControl = compositor->offers().dataControl;
    facts.foreignToplevel = compositor->offers().foreignToplevel;
    facts.screencopy = compositor->offers().screencopy;
    if (!facts.virtualKeyboard) portalKeys = makePortalKeyPoster();
    if (!facts.foreignToplevel) atspiList = makeAtspiWindowList();
    if (!facts.screencopy) portalGrabber = makePortalScreenGrabber();
    // These three facts tell whether an object was really made. The cases below move or
    // dereference those objects without a null test, so a portal or accessibility choice has to
    // rest on them.
    facts.portalKeys = portalKeys != nullptr;
    facts.atspiWindowList = atspiList != nullptr;
    facts.portalScreenshots = portalGrabber != nullptr;
  }
  const BackendChoice choice = chooseBackends(facts);
  if (facts.waylandSession) std::cerr << "[orlin-helper] Wayland session: " << describe(choice) << std::endl;

  switch (choice.shortcuts) {
    case ShortcutBackend::portal: {
      // The portal where it binds keys, else the trigger socket (a portal without a session, or
      // one that took the shortcuts without keys).
      PortalShortcutTap* raw = portalShortcuts.get();
      // The plain pointer was taken first because the move empties portalShortcuts. The object
      // itself does not move, so the lambda still asks the same portal listener.
      auto tap = std::make_unique<FallbackShortcutTap>(std::move(portalShortcuts), [raw] { return raw->withoutKeys(); },
                                                       std::make_unique<TriggerSocketTap>(triggerSocketPath()));
      FallbackShortcutTap* fallback = tap.get();
      // Asks the listener at each call and stores no answer, since the fallback may take over
      // after the start.
      throughTriggerSocket = [fallback] { return fallback->fallbackAlone(); };
      eventTap = std::move(tap);
      break;
    }
    case ShortcutBackend::triggerSocket:
      eventTap = std::make_unique<TriggerSocketTap>(triggerSocketPath());
      throughTriggerSocket = [] { return true; };
      break;
    case ShortcutBackend::x11: eventTap = std::make_unique<X11EventTap>(); break;
  }
  // Tells the permission probes whether keystrokes can go out. It stays empty for the X11 key
  // poster.
  std::function<bool()> keyPath;
  switch (choice.keys) {
    case KeyBackend::virtualKeyboard: {
      auto keys = std::make_unique<WaylandKeyPoster>();
      keys->prepare();  // applications learn of the keyboard before its first keystroke
      WaylandKeyPoster* raw = keys.get();
      // Moving the unique_ptr leaves the object where it is, so this pointer is good for as long
      // as keyPoster holds it.
      keyPath = [raw] { return raw->available(); };
      keyPoster = std::move(keys);
      break;
    }
    case KeyBackend::portal: {
      // Until the user refuses the desktop's consent (then no key goes out until the next start).
      PortalKeyPoster* raw = portalKeys.get();
      keyPath = [raw] { return raw->state() != PortalKeyPoster::State::denied; };
      keyPoster = std::move(portalKeys);
      break;
    }
    case KeyBackend::x11:
      keyPoster = std::make_unique<X11KeyPoster>();
      break;
  }
  // Every choice other than data control, the plain X11 session included, gets the X11 clipboard.
  if (choice.clipboard == ClipboardBackend::dataControl) {
    auto wl = std::make_unique<WaylandClipboard>();
    wl->available();  // follows the selection from now on, so every change is counted
    clipboard = std::move(wl);
  } else {
    clipboard = std::make_unique<X11Clipboard>();
  }
  // The X11 window system needs neither a window list nor a grabber, so both stay null and the
  // capture choice is not looked at.
  if (choice.windows == WindowBackend::x11) {
    windowSystem = std::make_unique<X11WindowSystem>();
  } else {
    // Any choice left other than foreignToplevel takes the accessibility list, which was made
    // above only if the compositor lacks that protocol.
    windowList = choice.windows == WindowBackend::foreignToplevel ? std::make_unique<ForeignToplevelWindowList>()
                                                                   : std::move(atspiList);
    // Filled only with the screencopy grabber. With portal capture it stays empty, and with
    // neither capture the grabber is null too.
    ListedWindowSystem::Bounds bounds;
    if (choice.capture == CaptureBackend::screencopy) {
      auto grabber = std::make_unique<ScreencopyGrabber>();
      ScreencopyGrabber* raw = grabber.get();
      bounds = [raw] { return raw->bounds(); };
      screenGrabber = std::move(grabber);
    } else if (choice.capture == CaptureBackend::portal) {
      screenGrabber = std::move(portalGrabber);
    }
    // Gets plain pointers while Impl keeps the ownership, so the list and the grabber must be in
    // their members by now.
    windowSystem = std::make_unique<ListedWindowSystem>(windowList.get(), screenGrabber.get(), std::move(bounds));
  }
  // The second argument is true for both the portal and the trigger socket, the two cases where
  // the keyboard is not read through X11.
  permissionProbes =
      std::make_unique<LinuxPermissionProbes>(std::move(keyPath), choice.shortcuts != ShortcutBackend::x11);
  // Comes last because it needs the finished window system.
  accessibility = std::make_unique<AtspiAccessibility>(windowSystem.get());
}

// The backends must be chosen before the pointers are read, or the session-dependent ones would
// all be null. Replacing a backend later would leave services_ pointing at the old object.
LinuxPlatform::LinuxPlatform() : impl_(std::make_unique<Impl>()) {
  impl_->chooseDesktopBackends();
  services_.systemInfo = &impl_->systemInfo;
  services_.eventTap = impl_->eventTap.get();
  services_.permissionProbes = impl_->permissionProbes.get();
  services_.settingsOpener = &impl_->settingsOpener;
  services_.audioDevices = &impl_->audioDevices;
  services_.systemAudio = &impl_->systemAudio;
  services_.audioEngine = &impl_->audioEngine;
  services_.audioFiles = &impl_->audioFiles;
  services_.soundPlayer = &impl_->soundPlayer;
  services_.clipboard = impl_->clipboard.get();
  services_.keyPoster = impl_->keyPoster.get();
  services_.windowSystem = impl_->windowSystem.get();
  services_.accessibility = impl_->accessibility.get();
  services_.textRecognizer = &impl_->textRecognizer;
  // Dictation gets the engine that prefers the model and falls back; the model engine is also
  // handed out by itself on the next line.
  services_.speechEngine = &impl_->dictationEngine;
  services_.modelSpeechEngine = &impl_->modelSpeechEngine;
  services_.localModel = &impl_->localModel;
  services_.transcriptionServer = &impl_->transcriptionServer;
  // A copy of the function, but what it captured may point into the event tap, so it must not be
  // called after this object is gone.
  services_.shortcutsThroughTriggerSocket = impl_->throughTriggerSocket;
}

// Defined here because unique_ptr needs the complete Impl to destroy it, and Impl is defined only
// in this file.
LinuxPlatform::~LinuxPlatform() = default;

}  // namespace orlin
