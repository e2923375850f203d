// The title's process entry: Thornwake Saga on the desktop host.
#include "game/game_descriptor.h"
#include "host/desktop_host.h"

int main(int argc, char** argv) { return korvane_desktop_main(&g_thornwake_descriptor, argc, argv); }
