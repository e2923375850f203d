// The desktop host over an idle machine: every guest frame returns at once, so a run measures the
// host's own pacing. Used by bench/paced_run.sh while the guest runtime is not in the build.
#include <cstdint>

#include "game/game_descriptor.h"
#include "host/desktop_host.h"
#include "host/host_seams.h"

static bool IdleMachine(const uint8_t*, int32_t) { return true; }
static void IdleFrame(uint32_t) {}

// Only its address matters: a runtime in the build requires the descriptor's GameInfo table.
static int g_idle_game_info;

int main(int argc, char** argv) {
  g_host_runtime.present = true;
  g_host_runtime.snes_init = IdleMachine;
  g_host_runtime.run_frame = IdleFrame;
  GameDescriptor descriptor = g_thornwake_descriptor;
  descriptor.game_info = (const GameInfo*)&g_idle_game_info;
  return korvane_desktop_main(&descriptor, argc, argv);
}
