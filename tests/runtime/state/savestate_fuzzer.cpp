// Fuzzes the save-state loader with real states of the save-state fixture: raw bytes, cuts, bit
// flips (the footer sealed again now and then, so damage reaches the runtime context) and splices
// of two states. A load must succeed or leave the whole machine byte-identical.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/audio/audio_clock.h"
#include "runtime/bridge/frame_driver.h"
#include "runtime/bridge/snes_runtime.h"
#include "services/digests.h"
#include "runtime/state/runtime_context.h"
#include "runtime/state/savestate.h"

namespace {

constexpr size_t kFooterSize = kSaveStateFooterSize;
const GameInfo g_fuzz_info = lle_game_info("savestatefuzz");
std::vector<uint8_t> g_states[2];
// stderr is closed to the loader's refusals; the totals go to stdout at exit.
unsigned long long g_inputs = 0, g_loaded = 0;
void print_totals(void) { std::printf("savestate fuzz: %llu inputs, %llu loaded, the rest refused\n", g_inputs, g_loaded); }

std::vector<uint8_t> save(void) {
  std::vector<uint8_t> bytes(savestate_save_memory(nullptr, 0));
  if (bytes.empty() || savestate_save_memory(bytes.data(), bytes.size()) != bytes.size()) __builtin_trap();
  return bytes;
}

void reseal(std::vector<uint8_t>& s) {
  if (s.size() < kFooterSize) return;
  const uint32_t crc = crc32_compute(s.data(), s.size() - 12);  // everything before the CRC field
  for (int i = 0; i < 4; ++i) s[s.size() - 12 + i] = (uint8_t)(crc >> (8 * i));
}

size_t take(const uint8_t*& data, size_t& size) {
  size_t value = 0;
  for (int i = 0; i < 3 && size; ++i, ++data, --size) value = value << 8 | *data;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stderr)) return 0;
  std::atexit(print_totals);
  std::FILE* file = std::fopen(TW_STATE_FIXTURE, "rb");
  std::vector<uint8_t> rom(1 << 20);
  const size_t size = file ? std::fread(rom.data(), 1, rom.size(), file) : 0;
  if (file) std::fclose(file);
  snes_enable_guest_clock_apu();
  snes_set_game_info(&g_fuzz_info);
  if (!size || !SnesInit(rom.data(), (int32_t)size)) __builtin_trap();
  for (int i = 0; i < 20; ++i) snes_run_frame(0);
  g_states[0] = save();
  for (int i = 0; i < 15; ++i) snes_run_frame(0);
  g_states[1] = save();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  std::vector<uint8_t> s = g_states[mode >> 7];
  switch (mode & 3) {
    case 0:
      s.assign(data, data + size);
      break;
    case 1:
      s.resize(take(data, size) % s.size());
      break;
    case 2:
      while (size >= 3) {
        const size_t at = take(data, size);
        s[(at >> 3) % s.size()] ^= (uint8_t)(1u << (at & 7));
      }
      if (mode & 4) reseal(s);
      break;
    case 3: {
      const std::vector<uint8_t>& other = g_states[(mode >> 7) ^ 1];
      const size_t cut = take(data, size) % s.size();
      const size_t from = (mode & 8) ? cut : take(data, size) % other.size();
      s.resize(cut);
      s.insert(s.end(), other.begin() + from, other.end());
      break;
    }
  }
  const std::vector<uint8_t> before = save();
  ++g_inputs;
  if (savestate_load_memory(s.data(), s.size())) ++g_loaded;
  else if (save() != before) __builtin_trap();
  // Start every input from the same machine.
  if (!savestate_load_memory(g_states[0].data(), g_states[0].size())) __builtin_trap();
  return 0;
}
