// Fuzzes the state loader: damaged versions of a real state (and raw bytes) must either load into
// a machine whose beam and ports are in range, or be refused with the machine left as it was.
// Every byte of the state can be reached: patches and overlays address the whole of it. Refusals
// are reported on stderr, which stays open so that a sanitizer report is seen.
// Built once per board: plain LoROM, and (TW_FUZZ_BOARD) the SA-1, the S-DD1, the CX4 or the
// SuperFX with its unit (the CX4 and the GSU run whatever the ROM bytes decode to).
#include <cstring>
#include <vector>

#include "machine/cart/cart.h"
#include "machine/snes/snes.h"
#include "services/state_stream.h"
#include "tests/support/state_bytes.h"
#ifdef TW_FUZZ_BOARD
#include "machine/cx4/cx4.h"
#include "machine/gsu/gsu.h"
#include "machine/sa1/sa1.h"
#include "machine/sdd1/sdd1.h"
constexpr CartType kFuzzBoard = TW_FUZZ_BOARD;
#else
constexpr CartType kFuzzBoard = kCartLoRom;
#endif

static std::vector<uint8_t> save(Snes* snes) {
  return tw_test::serialize_to_bytes([snes](StateStream* stream) { snes_serialize(snes, stream); });
}

static size_t offset_at(const uint8_t* p, size_t size) {
  return ((size_t)p[0] << 16 | (size_t)p[1] << 8 | p[2]) % size;
}

// Input: byte 0 picks the state version, byte 1 the mode, the rest drives it.
//   mode 0: the rest is the whole state as it stands.
//   mode 1: patches of 4 bytes each: a 24-bit position anywhere in the state and the new value.
//   mode 2: a 24-bit position, then bytes xor-ed into the state from there (a whole damaged region).
//   modes 3-7: like 1 and 2, then the state cut short by an amount the mode byte's upper bits pick.
static std::vector<uint8_t> damaged_state(const std::vector<uint8_t>& good, const uint8_t* data, size_t size) {
  uint8_t mode = data[1] & 7;
  const uint8_t* rest = data + 2;
  size_t rest_size = size - 2;
  if (mode == 0) return std::vector<uint8_t>(rest, rest + rest_size);
  std::vector<uint8_t> state = good;
  if (mode & 1) {
    for (size_t i = 0; i + 4 <= rest_size; i += 4) state[offset_at(rest + i, state.size())] = rest[i + 3];
  } else if (rest_size >= 3) {
    size_t at = offset_at(rest, state.size());
    for (size_t i = 3; i < rest_size && at < state.size(); ++i, ++at) state[at] ^= rest[i];
  }
  if (mode >= 3) state.resize(state.size() - (size_t)(data[1] >> 3) * 4099 % state.size());
  return state;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> wram(kSnesWramSize);
  static Snes* snes = nullptr;
  static std::vector<uint8_t> good;
  static std::vector<uint8_t> current;  // the machine as it stands, saved
  if (!snes) {
#ifdef TW_FUZZ_BOARD
    cart_set_coprocessor_ops(kCartSa1, sa1_cart_ops());
    cart_set_coprocessor_ops(kCartSdd1, sdd1_cart_ops());
    cx4_install_cart_ops();
    gsu_install_cart_ops();
#endif
    snes = snes_create(wram.data());
    std::vector<uint8_t> rom(0x8000, 0);
    // On the SA-1 board the released SA-1 runs whatever these bytes decode to.
    if (kFuzzBoard != kCartLoRom)
      for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i * 7 + (i >> 8));
    cart_load(snes->cart, kFuzzBoard, rom.data(), (uint32_t)rom.size(), 2048);
    snes_reset_machine(snes, 1);
    if (kFuzzBoard == kCartSa1) snes_write(snes, 0x002200, 0x00);
    if (kFuzzBoard == kCartCx4) {
      snes_write(snes, 0x007F4A, 0x80);  // program base $008000, started at pc 0
      snes_write(snes, 0x007F4F, 0x00);
    }
    if (kFuzzBoard == kCartSuperFx) {
      snes_write(snes, 0x00303A, 0x18);  // the GSU owns ROM and RAM; started at $0000
      snes_write(snes, 0x00301E, 0x00);
      snes_write(snes, 0x00301F, 0x00);
      cart_catch_up(snes->cart, snes->master_clock + 1000);
    }
    snes->h_counter = 100;
    good = save(snes);
    current = good;
  }
  if (size < 2) return 0;
  int version = 6 + data[0] % 5;
  std::vector<uint8_t> state = damaged_state(good, data, size);
  snes_set_state_version(version);
  StateStream in = state_stream_memory_reader(state.data(), state.size());
  snes_serialize(snes, &in);
  snes_set_state_version(10);
  if (in.error) {
    if (save(snes) != current) __builtin_trap();  // a refused load must leave the machine as it was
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
    if (kFuzzBoard == kCartCx4) {
      cart_catch_up(snes->cart, snes->master_clock + 20000);
      snes_read(snes, 0x007F5E);
      snes_read(snes, 0x006000);
    }
    if (kFuzzBoard == kCartSuperFx) {
      cart_catch_up(snes->cart, snes->master_clock + 20000);
      snes_read(snes, 0x003031);
      snes_read(snes, 0x700000);
      snes_read(snes, 0x00FFEA);
      snes_write(snes, 0x00301F, 0x00);  // starts it again if it stopped
      cart_catch_up(snes->cart, snes->master_clock + 40000);
    }
    current = save(snes);
  }
  return 0;
}
