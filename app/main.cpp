#include "app/helper.h"
#include "app/io.h"
#include "app/linux_platform.h"
#include "app/subsystems.h"
#include "platform/main_loop.h"

#include <csignal>
#include <cstdlib>

int main() {
  using namespace orlin;
  // A host that goes away must not kill the helper in the middle of a write.
  std::signal(SIGPIPE, SIG_IGN);

  MainLoop& loop = MainLoop::shared();
  LinuxPlatform linuxPlatform;
  Helper helper(loop, linuxPlatform.services());
  Helper::setShared(&helper);
  installSubsystems(helper);
  helper.boot();
  IO::startReading([&helper](Json command) { helper.handle(command); },
                   [&helper] {
                     helper.shutdown();
                     IO::flush();
                     std::_Exit(0);
                   });
  helper.exitProcess = [](int status) { std::_Exit(status); };
  loop.run();
  return 0;
}
