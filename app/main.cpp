#include "app/helper.h"
#include "host/io.h"
#include "app/linux_platform.h"
#include "app/subsystems.h"
#include "app/termination_signals.h"
#include "app/trigger_command.h"
#include "platform/main_loop.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  using namespace orlin;
  if (argc > 1 && std::strcmp(argv[1], "trigger") == 0) return runTriggerCommand(argc - 2, argv + 2);
  // Before anything else, so that no moment of the start is left to the signals' default.
  installTerminationSignals();
  // A host that goes away must not kill the helper in the middle of a write.
  std::signal(SIGPIPE, SIG_IGN);

  MainLoop& loop = MainLoop::shared();
  LinuxPlatform linuxPlatform;
  Helper helper(loop, linuxPlatform.services());
  Helper::setShared(&helper);
  installSubsystems(helper);
  // The end of input, a termination signal and "quit" all end the same way: the shutdown, then
  // everything queued for the host is written, then status 0.
  auto end = [&helper] {
    helper.shutdown();
    IO::flush();
    std::_Exit(0);
  };
  helper.boot();
  IO::startReading([&helper](Json command) { helper.handle(command); },
                   [&helper, end] { helper.endWhenAnswered(end); });
  watchTerminationSignals(
      loop,
      [end](int signal) {
        IO::log(std::string("ending on SIG") + sigabbrev_np(signal));
        end();
      },
      [] {
        // The output queue may be held by a host that stopped reading: it is not waited for.
        IO::log("the main loop did not end in time, ending now");
        std::_Exit(0);
      },
      seconds(2));
  helper.exitProcess = [](int status) { std::_Exit(status); };
  loop.run();
  return 0;
}
