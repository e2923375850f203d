// Controller ports 1 and 2 with optional multitaps (2, 5 or 8 pads): the serial registers
// $4016/$4017, the automatic read ($4218-$421F) and the multitap select lines of WRIO/RDIO.
// The ports keep one process-wide block, which is also the joypad section of a save state.
#pragma once

#include <cstddef>
#include <cstdint>

struct Snes;
struct StateStream;

struct JoypadBlock {
  uint16_t pad[8];           // 12-bit JoypadWord per slot
  uint8_t present[8];
  uint8_t multitap[2];       // port 1, port 2
  uint8_t select[2];         // port 1 = WRIO bit 6, port 2 = WRIO bit 7
  uint16_t latched[8];
  uint8_t serial_counter[4]; // port 1 (select high or no multitap), port 1 select low, port 2, port 2 low
  uint16_t auto_result[4];   // JOY1-JOY4, bit-reversed
  uint8_t auto_read_done;
  uint8_t reserved;
};
static_assert(sizeof(JoypadBlock) == 58, "the joypad block is saved byte for byte");
static_assert(offsetof(JoypadBlock, present) == 16 && offsetof(JoypadBlock, multitap) == 24 &&
                  offsetof(JoypadBlock, select) == 26 && offsetof(JoypadBlock, latched) == 28 &&
                  offsetof(JoypadBlock, serial_counter) == 44 && offsetof(JoypadBlock, auto_result) == 48 &&
                  offsetof(JoypadBlock, auto_read_done) == 56,
              "joypad block layout");

void joypad_set_pad(int slot, uint16_t word);
void joypad_set_multitap(int port, int on);
bool joypad_multitap_enabled(int port);
int joypad_pad_count(void);
void joypad_reset(Snes* snes);
void joypad_serialize(StateStream* stream);
void joypad_auto_read(Snes* snes);
uint8_t joypad_read_auto_reg(Snes* snes, uint16_t address);
uint8_t joypad_read_serial(Snes* snes, int port);
void joypad_write_strobe(Snes* snes, uint8_t value);
void joypad_write_wrio(Snes* snes, uint8_t value);
uint8_t joypad_read_rdio(void);
uint8_t joypad_reversed_byte(uint16_t word, uint16_t address);
int joypad_slot_for_line(int port, int line);
uint8_t joypad_serial_bit(Snes* snes, int port, int line, int counter);

// The live block (tests and the state dump read it).
const JoypadBlock* joypad_block(void);
