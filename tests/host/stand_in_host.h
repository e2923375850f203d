// The whole host in this process over a stand-in runtime: no machine, the caller's frame function,
// on SDL's dummy drivers in a fresh folder. The seams the caller set before (the launcher window,
// input) stay for the run; every seam is back to its default afterwards. What an earlier run in
// this process left behind (the settings, a machine) does not reach the run.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/game_descriptor.h"
#include "host/config/host_config.h"
#include "host/desktop_host.h"
#include "host/host_seams.h"
#include "host/input/key_map.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/state/rewind.h"
#include "tests/support/test_support.h"

namespace tw_test {

inline bool stand_in_init(const uint8_t*, int32_t) { return true; }
inline void stand_in_nothing(void) {}
// Without a machine there is nothing to run ahead; a machine an earlier test created in this
// process would otherwise run its frames in place of the stand-in's.
inline bool stand_in_no_run_ahead(uint32_t) { return false; }

// The host reads its settings over what the process holds and its run switches from the
// environment, and keeps the key layout, the rewind ring's configuration, the loaded ROM's identity
// (which picks the saves folder) and the descriptor (a test's, gone with the test) of its run: each
// run starts from none of them, and none outlives the test.
inline void forget_earlier_host_runs(void) {
  ConfigReset();
  KeyLayoutOptionsReset();
  snes_rewind_forget_configuration();
  snes_forget_loaded_rom_sha256();
  g_game_descriptor = nullptr;
  for (const char* name : {"KORVANE_RUN_FRAMES", "TWTEST_RUN_FRAMES", "KORVANE_STATE_TRACE", "KORVANE_FRAME_TIMING",
                           "KORVANE_VOLUME_DEMO"})
    unsetenv(name);
}

// --no-launcher --config <folder>/config.ini (holding config_text) on the minimal fixture; the exit
// code, -1 when the folder cannot be entered.
inline int run_host_over_stand_ins(const GameDescriptor& descriptor, void (*frame)(uint32_t),
                                   const std::string& config_text, const std::string& tag) {
  const std::string dir = make_temp_dir(tag);
  if (chdir(dir.c_str()) != 0) return -1;
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIO_DRIVER", "dummy", 1);
  forget_earlier_host_runs();
  g_host_runtime.snes_init = stand_in_init;
  g_host_runtime.run_frame = frame;
  g_host_runtime.runahead_run_frame = stand_in_no_run_ahead;
  g_host_runtime.render_frame = stand_in_nothing;
  g_host_runtime.sram_load = stand_in_nothing;
  g_host_runtime.sram_save = stand_in_nothing;
  const std::string config = dir + "/config.ini", rom = fixture_path("minimal_lorom");
  EXPECT_TRUE(write_text(config, config_text));
  std::vector<std::string> args = {"thornwake", "--no-launcher", "--config", config, rom};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int code = korvane_desktop_main(&descriptor, int(args.size()), argv.data());
  HostSeamsReset();
  forget_earlier_host_runs();
  return code;
}

}  // namespace tw_test
