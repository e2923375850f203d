// The title's process entry: Thornwake Saga on the desktop host.
#include <cstdio>

#include "game/game_descriptor.h"
#include "host/desktop_host.h"
#include "launcher/launcher_install.h"

int main(int argc, char** argv) {
  const GameDescriptor* descriptor = &g_thornwake_descriptor;
  char problem[160];
  // A build whose expected-ROM identity is malformed must refuse to run rather than verify nothing.
  if (!game_descriptor_identity_valid(descriptor, problem, sizeof problem)) {
    std::fprintf(stderr, "%s\n", problem);
    return 2;
  }
  // The program is the one place above the launcher: it hands the host the launcher's operations.
  launcher_install_host_ops();
  return korvane_desktop_main(descriptor, argc, argv);
}
