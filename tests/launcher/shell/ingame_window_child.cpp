// The game's program with the in-game launcher turned on and the real launcher window installed,
// for the round trip over a running game (this title's own program leaves the in-game launcher
// off).
#include "game/game_descriptor.h"
#include "host/desktop_host.h"
#include "launcher/launcher_install.h"

int main(int argc, char** argv) {
  static GameDescriptor descriptor = g_thornwake_descriptor;
  descriptor.ingame_launcher_supported = 1;
  launcher_install_host_ops();
  return korvane_desktop_main(&descriptor, argc, argv);
}
