// Fuzzes the state loader: damaged versions of a real state (and raw bytes) must either load into
// a machine whose beam and ports are in range, or be refused with the machine left as it was.
// Built once per board: plain LoROM, and (TW_FUZZ_BOARD) the SA-1 or the S-DD1 with its unit.
#include <cstring>
#include <vector>

#include "machine/cart/cart.h"
#include "machine/snes/snes.h"
#include "runtime/services/state_stream.h"
#include "tests/support/state_bytes.h"
#ifdef TW_FUZZ_BOARD
#include "machine/sa1/sa1.h"
#include "machine/sdd1/sdd1.h"
constexpr CartType kFuzzBoard = TW_FUZZ_BOARD;
#else
constexpr CartType kFuzzBoard = kCartLoRom;
#endif

static std::vector<uint8_t> save(Snes* snes) {
  return tw_test::serialize_to_bytes([snes](StateStream* stream) { snes_serialize(snes, stream); });
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stderr)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> wram(kSnesWramSize);
  static Snes* snes = nullptr;
  static std::vector<uint8_t> good;
  if (!snes) {
#ifdef TW_FUZZ_BOARD
    cart_set_coprocessor_ops(kCartSa1, sa1_cart_ops());
    cart_set_coprocessor_ops(kCartSdd1, sdd1_cart_ops());
#endif
    snes = snes_create(wram.data());
    std::vector<uint8_t> rom(0x8000, 0);
    // On the SA-1 board the released SA-1 runs whatever these bytes decode to.
    if (kFuzzBoard != kCartLoRom)
      for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i * 7 + (i >> 8));
    cart_load(snes->cart, kFuzzBoard, rom.data(), (uint32_t)rom.size(), 2048);
    snes_reset_machine(snes, 1);
    if (kFuzzBoard == kCartSa1) snes_write(snes, 0x002200, 0x00);
    snes->h_counter = 100;
    good = save(snes);
  }
  if (size < 2) return 0;
  int version = 6 + data[0] % 5;
  std::vector<uint8_t> state;
  if (data[1] & 1) {
    state.assign(data + 2, data + size);
  } else {
    // Patch the good state: each 3 input bytes are a position in the small sections and a value.
    state = good;
    for (size_t i = 2; i + 2 < size; i += 3) {
      size_t at = ((size_t)data[i] << 8 | data[i + 1]) % 600;
      size_t offset = at < 300 ? at : state.size() - (600 - at);
      state[offset] = data[i + 2];
    }
    if (data[1] & 2) state.resize(state.size() - (data[1] >> 2) * 37 % state.size());
  }
  std::vector<uint8_t> before = save(snes);
  snes_set_state_version(version);
  StateStream in = state_stream_memory_reader(state.data(), state.size());
  snes_serialize(snes, &in);
  snes_set_state_version(10);
  if (in.error) {
    if (save(snes) != before) __builtin_trap();  // a refused load must leave the machine as it was
  } else {
    if (snes->h_counter >= 1364 || snes->v_counter >= 262 || snes->wram_port > 0x1FFFF) __builtin_trap();
    snes_advance_timing(snes, 5000);
    snes_write(snes, 0x002180, 1);
    if (kFuzzBoard == kCartSdd1) {
      snes_write(snes, 0x004800, 0xFF);
      snes_write(snes, 0x004801, 0xFF);
      snes_read(snes, 0xC08000);
    }
    snes_write(snes, 0x00420B, 0x01);
    if (kFuzzBoard == kCartSa1) {
      cart_catch_up(snes->cart, snes->master_clock + 20000);
      snes_read(snes, 0x002300);
      snes_read(snes, 0x406000);
    }
  }
  return 0;
}
