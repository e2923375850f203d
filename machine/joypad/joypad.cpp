// Serial reads, the latch, the automatic read and the multitap slot tables.
#include "machine/joypad/joypad.h"

#include <cstring>

#include "machine/snes/snes.h"
#include "services/state_stream.h"

// Every call here shares this one block, and joypad_serialize saves it byte for byte.
static JoypadBlock g_joypad;

const JoypadBlock* joypad_block(void) { return &g_joypad; }

static inline bool has_multitap(int port) { return g_joypad.multitap[port] != 0; }

// Two pads, plus three for each port with a multitap: no multitap gives 2, one gives 5, both give
// 8.
int joypad_pad_count(void) { return 2 + 3 * (has_multitap(0) ? 1 : 0) + 3 * (has_multitap(1) ? 1 : 0); }

static void mark_present(void) {
  int count = joypad_pad_count();
  // This only sets flags, for slots 0 to count-1. It never clears them; joypad_reset and a state
  // load are what zero them.
  for (int slot = 0; slot < count; ++slot) g_joypad.present[slot] = 1;
}

void joypad_set_pad(int slot, uint16_t word) {
  if (slot >= 0 && slot < 8) g_joypad.pad[slot] = word & 0x0FFF;
}

void joypad_set_multitap(int port, int on) {
  if (port < 0 || port > 1) return;
  uint8_t value = on ? 1 : 0;
  // An unchanged setting returns early, so present flags are only rebuilt on a real change.
  if (g_joypad.multitap[port] == value) return;
  g_joypad.multitap[port] = value;
  mark_present();
}

bool joypad_multitap_enabled(int port) { return port >= 0 && port <= 1 && has_multitap(port); }

void joypad_reset(Snes*) {
  // The multitap settings survive the reset. Everything else, latches and counters included, is
  // zeroed before the present flags are rebuilt.
  uint8_t multitap[2] = {g_joypad.multitap[0], g_joypad.multitap[1]};
  std::memset(&g_joypad, 0, sizeof g_joypad);
  g_joypad.multitap[0] = multitap[0];
  g_joypad.multitap[1] = multitap[1];
  mark_present();
}

void joypad_serialize(StateStream* stream) {
  // The transfer works on a copy. The live block is replaced only on a successful byte-moving
  // load, and only after the checks below. Saving, an error or a stream that moves no bytes leaves
  // it as it was.
  JoypadBlock block = g_joypad;
  state_transfer(stream, &block, sizeof block);
  if (!state_stream_loading(stream) || stream->error || !state_stream_moves_bytes(stream)) return;
  // Loaded bytes are normalised: words to 12 bits, flags to 0 or 1, and reserved to 0.
  for (int slot = 0; slot < 8; ++slot) {
    block.pad[slot] &= 0x0FFF;
    block.latched[slot] &= 0x0FFF;
    block.present[slot] = block.present[slot] ? 1 : 0;
  }
  for (int port = 0; port < 2; ++port) {
    block.multitap[port] = block.multitap[port] ? 1 : 0;
    block.select[port] = block.select[port] ? 1 : 0;
  }
  block.auto_read_done = block.auto_read_done ? 1 : 0;
  block.reserved = 0;
  g_joypad = block;
}

int joypad_slot_for_line(int port, int line) {
  if (port < 0 || port > 1 || line < 0 || line > 1) return -1;
  // Port 2's first slot follows the four of a multitap on port 1.
  int base = port == 0 ? 0 : (has_multitap(0) ? 4 : 1);
  if (!has_multitap(port)) return line == 1 ? -1 : base;
  int select_low = g_joypad.select[port] ? 0 : 2;
  return base + select_low + line;
}

// Which of the four serial bit counters a port uses with its current select line.
static inline int counter_index(int port) {
  return port * 2 + ((has_multitap(port) && !g_joypad.select[port]) ? 1 : 0);
}

static void latch(Snes* snes) {
  // Without a multitap, pads 0 and 1 are refreshed from the machine's port words at every latch.
  // With one, pads change only through joypad_set_pad.
  if (!has_multitap(0) && !has_multitap(1)) {
    g_joypad.pad[0] = snes->port1_word & 0x0FFF;
    g_joypad.pad[1] = snes->port2_word & 0x0FFF;
  }
  std::memcpy(g_joypad.latched, g_joypad.pad, sizeof g_joypad.latched);
  std::memset(g_joypad.serial_counter, 0, sizeof g_joypad.serial_counter);
  snes->latched_port_word[0] = g_joypad.latched[0];
  snes->latched_port_word[1] = g_joypad.latched[1];
  snes->serial_read_count[0] = snes->serial_read_count[1] = 0;
}

void joypad_write_strobe(Snes* snes, uint8_t value) {
  uint8_t bit = value & 1;
  // A write of 1 latches every time. A write of 0 latches once more when it ends a strobe.
  if (bit || bit != snes->strobe) latch(snes);
  snes->strobe = bit;
}

static inline uint16_t reverse_bits(uint16_t word) {
  uint16_t out = 0;
  for (int i = 0; i < 16; ++i) out = (uint16_t)(out | ((word >> i) & 1) << (15 - i));
  return out;
}

uint8_t joypad_reversed_byte(uint16_t word, uint16_t address) {
  uint16_t reversed = reverse_bits(word);
  // Bit i moves to bit 15-i, so the first serial bit becomes the top bit. Example: word 0x0001
  // reverses to 0x8000, so an odd address reads 0x80 and an even one 0x00.
  return (address & 1) ? (uint8_t)(reversed >> 8) : (uint8_t)reversed;
}

void joypad_auto_read(Snes* snes) {
  latch(snes);
  for (int port = 0; port < 2; ++port) {
    int d0 = joypad_slot_for_line(port, 0);
    int d1 = joypad_slot_for_line(port, 1);
    g_joypad.auto_result[port] = d0 >= 0 ? reverse_bits(g_joypad.latched[d0]) : 0;
    g_joypad.auto_result[port + 2] = (has_multitap(port) && d1 >= 0) ? reverse_bits(g_joypad.latched[d1]) : 0;
    // Counters set to 16 make later serial reads continue past the sixteen button bits.
    g_joypad.serial_counter[counter_index(port)] = 16;
  }
  snes->serial_read_count[0] = snes->serial_read_count[1] = 16;
  g_joypad.auto_read_done = 1;
}

uint8_t joypad_read_auto_reg(Snes* snes, uint16_t address) {
  if (address < 0x4218 || address > 0x421F) return 0;
  int index = (address - 0x4218) / 2;
  // Without multitaps, the live port words are read directly, whether or not an auto read ran.
  // With one, the registers read 0 until the first auto read.
  if (!has_multitap(0) && !has_multitap(1)) {
    if (index == 0) return joypad_reversed_byte(snes->port1_word, address);
    if (index == 1) return joypad_reversed_byte(snes->port2_word, address);
    return 0;
  }
  if (!g_joypad.auto_read_done) return 0;
  uint16_t word = g_joypad.auto_result[index];
  return (address & 1) ? (uint8_t)(word >> 8) : (uint8_t)word;
}

uint8_t joypad_serial_bit(Snes* snes, int port, int line, int counter) {
  int slot = joypad_slot_for_line(port, line);
  if (slot < 0) return 0;
  if (snes->strobe) {
    if (has_multitap(port)) return line == 1 ? 1 : 0;
    if (!has_multitap(0) && !has_multitap(1)) return (port == 0 ? snes->port1_word : snes->port2_word) & 1;
    return g_joypad.pad[slot] & 1;
  }
  if (counter < 16) return (g_joypad.latched[slot] >> counter) & 1;
  // After sixteen bits, a multitap port gives the slot's present flag once, then every later bit
  // reads 1.
  if (counter == 16 && has_multitap(port)) return g_joypad.present[slot];
  return 1;
}

uint8_t joypad_read_serial(Snes* snes, int port) {
  if (!snes || port < 0 || port > 1) return 1;
  int index = counter_index(port);
  int counter = g_joypad.serial_counter[index];
  uint8_t value = (uint8_t)(joypad_serial_bit(snes, port, 0, counter) | joypad_serial_bit(snes, port, 1, counter) << 1);
  if (!snes->strobe) {
    // The counter saturates at 255, and reads during strobe do not advance it.
    if (g_joypad.serial_counter[index] < 255) g_joypad.serial_counter[index]++;
    if (!has_multitap(port) && snes->serial_read_count[port] < 16) snes->serial_read_count[port]++;
  }
  return value;
}

void joypad_write_wrio(Snes*, uint8_t value) {
  g_joypad.select[0] = (value >> 6) & 1;
  g_joypad.select[1] = (value >> 7) & 1;
}

uint8_t joypad_read_rdio(void) { return (uint8_t)(g_joypad.select[1] << 7 | g_joypad.select[0] << 6); }
