// The desktop subsystem: the inserter, context capture, screen text, focus commands and call
// windows, with the host commands that expose them.
#pragma once

#include "host/message.h"
#include "desktop/ax.h"
#include "desktop/call_window.h"
#include "desktop/context.h"
#include "desktop/focus.h"
#include "desktop/inserter.h"
#include "desktop/meeting_detection.h"
#include "desktop/screen_text.h"
#include "desktop/serial_worker.h"
#include "platform/main_loop.h"

#include <functional>
#include <memory>

namespace orlin {

class CommandTable;
class AudioCapturePermission;

class Desktop {
 public:
  struct Services {
    platform::Clipboard* clipboard = nullptr;
    platform::KeyPoster* keys = nullptr;
    platform::Accessibility* accessibility = nullptr;
    platform::WindowSystem* windows = nullptr;
    platform::TextRecognizer* textRecognizer = nullptr;
  };

  Desktop(MainLoop& loop, Services services, std::function<bool()> trusted, AudioCapturePermission* audioPermission);
  ~Desktop();

  // Registers "insert", "copySelection", "key", "observe", "context", "screenText",
  // "screenPermission", "callWindow", "axFocus", "axPress", "shortcut", "systemAudioPermission".
  void registerCommands(CommandTable& commands);

  AX& ax() { return ax_; }
  Inserter& inserter() { return inserter_; }
  Context& context() { return context_; }
  ScreenText& screenText() { return screenText_; }
  Focus& focus() { return focus_; }
  CallWindow& callWindow() { return callWindow_; }
  MeetingDetector& meetingDetector() { return detector_; }
  platform::KeyPoster* keys() const { return services_.keys; }

  // The processes that record audio now (filled by the meetings subsystem; none when unset).
  std::function<std::vector<AudioUser>()> audioUsers;
  // Whether any audio input runs at all (true when unset or when that cannot be told). Any thread.
  std::function<bool()> anyInputRunning;

  // At the end of the process: the clipboard the helper owns goes to the clipboard manager.
  void shutdown();

  // The handler of the four consent commands.
  void handleConsent(const Json& message);
  void observe(const Json& message);

 private:
  MainLoop& loop_;
  Services services_;
  std::function<bool()> trusted_;
  AudioCapturePermission* audioPermission_;
  AX ax_;
  Inserter inserter_;
  Context context_;
  ScreenText screenText_;
  Focus focus_;
  CallWindow callWindow_;
  MeetingDetector detector_;
  std::vector<TimerHandle> observers_;
  // Clipboard reads of the inserter; goes first, finishing the reads already started.
  SerialWorker clipboardReads_;
};

}  // namespace orlin
