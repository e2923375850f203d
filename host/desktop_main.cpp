// The title's process entry: Thornwake Saga on the desktop host.
#include <cstdio>

#include "game/game_descriptor.h"
#include "host/desktop_host.h"

int main(int argc, char** argv) {
  const GameDescriptor* descriptor = &g_thornwake_descriptor;
  char problem[160];
  // A build whose expected-ROM identity is malformed must refuse to run rather than verify nothing.
  if (!game_descriptor_identity_valid(descriptor, problem, sizeof problem)) {
    std::fprintf(stderr, "%s\n", problem);
    return 2;
  }
  return korvane_desktop_main(descriptor, argc, argv);
}
