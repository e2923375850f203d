#include "runtime/bridge/msu1_runtime.h"

#include <cstdlib>

#include "machine/msu1/msu1.h"
#include "runtime/audio/audio_pump.h"
#include "runtime/runtime_hooks.h"

namespace {

uint8_t locked_read(uint16_t address) {
  runtime_emulator_lock();
  uint8_t value = msu1_read(address);
  runtime_emulator_unlock();
  return value;
}

void locked_write(uint16_t address, uint8_t value) {
  runtime_emulator_lock();
  msu1_write(address, value);
  runtime_emulator_unlock();
}

// The pump calls this with the emulator lock held.
void mix(int16_t* block, int32_t frames) { msu1_mix_audio(block, frames, snes_audio_sample_rate()); }

}  // namespace

void snes_msu1_configure(void) {
  char pack[4096];
  switch (msu1_handoff_get(pack, sizeof pack)) {
    case kMsu1HandoffPack:
      msu1_configure_value(pack);
      break;
    case kMsu1HandoffNone:
      msu1_configure_value(nullptr);  // the mods commit found no pack: off, whatever the user set
      break;
    default:
      msu1_configure_value(std::getenv("KORVANE_MSU1"));
      break;
  }
  g_msu1_hooks = Msu1Hooks{msu1_active, locked_read, locked_write};
  snes_audio_set_msu1_mixer(mix);
}
