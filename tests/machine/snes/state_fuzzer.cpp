// Fuzzes the state loader: damaged versions of a real state (and raw bytes) must either load into
// a machine whose beam and ports are in range, or be refused with the machine left as it was. A
// plain LoROM board and a CX4 board take turns; on the CX4 board the patches also reach the chip's
// section, and the loaded chip is run on.
#include <cstring>
#include <vector>

#include "machine/cart/cart.h"
#include "machine/cx4/cx4.h"
#include "machine/snes/snes.h"
#include "runtime/services/state_stream.h"
#include "tests/support/state_bytes.h"

namespace {

struct Board {
  Snes* snes = nullptr;
  std::vector<uint8_t> good;
  size_t section_at = 0;  // the coprocessor section inside `good` (0 = none)
  size_t section_size = 0;
};

std::vector<uint8_t> save(Snes* snes) {
  return tw_test::serialize_to_bytes([snes](StateStream* stream) { snes_serialize(snes, stream); });
}

void create(Board* board, CartType type, std::vector<uint8_t>* wram) {
  board->snes = snes_create(wram->data());
  std::vector<uint8_t> rom(0x8000, 0);
  cart_load(board->snes->cart, type, rom.data(), (uint32_t)rom.size(), type == kCartCx4 ? 0 : 2048);
  snes_reset_machine(board->snes, 1);
  board->snes->h_counter = 100;
  if (Cx4* chip = board->snes->cart->cx4) {
    // A running program over a marked data RAM, so the section can be found in the state.
    for (uint32_t k = 0; k < 64; ++k) chip->data_ram[k] = uint8_t(0xC3 ^ k * 7);
    cx4_write(chip, 0x7F4A, 0x80);
    cx4_write(chip, 0x7F4F, 0);
  }
  board->good = save(board->snes);
  if (Cx4* chip = board->snes->cart->cx4) {
    for (size_t at = 1024; at + 64 <= board->good.size(); ++at) {
      if (std::memcmp(&board->good[at], chip->data_ram, 64) == 0) {
        board->section_at = at - 1024;
        board->section_size = kCx4SectionSize;
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stderr)) return 0;
  cx4_install_cart_ops();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> wram[2] = {std::vector<uint8_t>(kSnesWramSize), std::vector<uint8_t>(kSnesWramSize)};
  static Board boards[2];
  if (!boards[0].snes) {
    create(&boards[0], kCartLoRom, &wram[0]);
    create(&boards[1], kCartCx4, &wram[1]);
  }
  if (size < 2) return 0;
  int version = 6 + data[0] % 5;
  Board& board = boards[(data[0] / 5) & 1];
  Snes* snes = board.snes;
  std::vector<uint8_t> state;
  if (data[1] & 1) {
    state.assign(data + 2, data + size);
  } else {
    // Patch the good state: each 3 input bytes are a position in the small sections (and the
    // coprocessor's) and a value.
    state = board.good;
    const size_t span = 600 + board.section_size;
    for (size_t i = 2; i + 2 < size; i += 3) {
      size_t at = ((size_t)data[i] << 8 | data[i + 1]) % span;
      size_t offset = at < 300 ? at : at < 600 ? state.size() - (600 - at) : board.section_at + (at - 600);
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
    snes_write(snes, 0x00420B, 0x01);
    if (snes->cart->cx4) {
      cart_catch_up(snes->cart, snes->master_clock + 2000);
      (void)cart_read(snes->cart, 0x00, 0x7F5E);
    }
  }
  return 0;
}
