// The DSP-1: an NEC uPD77C25 signal processor running the player's 8 KiB firmware (2,048 program
// words, 1,024 data-ROM words) at 7.6 MHz, talking to the S-CPU through a data port and a status
// port. Executed instruction by instruction, caught up to the master clock before every access.
#pragma once

#include <cstdint>

struct StateStream;

constexpr uint32_t kDsp1FirmwareSize = 8192;
constexpr uint32_t kDsp1ClockHz = 7600000;
constexpr uint32_t kDsp1MasterHz = 21477272;
constexpr uint32_t kDsp1SectionSize = 716;

struct Dsp1Flags {
  uint8_t ov0, ov1, z, c, s0, s1;
};

struct Dsp1 {
  uint32_t program_rom[2048];  // 24-bit words
  uint16_t data_rom[1024];
  uint16_t data_ram[256];
  uint16_t stack[16];
  uint16_t pc, rp, dp, sp, si, so, k, l, m, n, a, b, tr, trb, dr;
  uint8_t p0, p1, ei, sic, soc, drc, dma, drs, usf0, usf1, rqm;
  uint8_t siack, soack, reserved;
  Dsp1Flags flag_a, flag_b;
  uint32_t firmware_loaded;
  uint32_t implementation;  // always 0: the firmware executor
  uint32_t missing_message_count;
  uint32_t running;
  uint64_t last_clock;
  uint32_t clock_remainder;
  int64_t steps_owed;
  uint64_t instructions;
  uint64_t trace_mark;
  uint8_t trace_command;
  uint16_t trace_stage;
  uint16_t trace_inputs[7];
  uint8_t trace_input_count;
  uint8_t command_state[104];  // a command-level implementation's block; never used, stays zero
  // Not saved: where the machine's master clock is read when the chip is created or reset.
  const uint64_t* clock_source;
};

Dsp1* dsp1_create(void);
void dsp1_destroy(Dsp1* dsp);
// Tries KORVANE_DSP1_ROM, then dsp1b.rom, dsp1.rom, dsp1.bin here and under firmware/; 1 when one
// loaded. Without firmware the chip never executes.
int dsp1_load_firmware(Dsp1* dsp);
// Decodes an 8,192-byte image in the order its first word shows; returns "little-endian" or
// "reversed".
const char* dsp1_decode_firmware(Dsp1* dsp, const uint8_t* image);
// Registers, stack and flags cleared; the clock anchored to the clock source (0 without one).
void dsp1_reset(Dsp1* dsp);
// Odd selector: the high byte of SR; even: the data port.
uint8_t dsp1_read(Dsp1* dsp, uint32_t selector);
void dsp1_write(Dsp1* dsp, uint32_t selector, uint8_t value);
void dsp1_run_to_clock(Dsp1* dsp, uint64_t master_clock);
// One instruction (the executor's step; tests drive it directly).
void dsp1_step(Dsp1* dsp);
uint16_t dsp1_status_register(const Dsp1* dsp);
void dsp1_serialize(Dsp1* dsp, StateStream* stream);
// The whole state is in: the chip's clock is anchored to the loaded master clock. The section
// holds what the chip owes, not the clock it last caught up to, so the clock of the machine before
// the load would count its time (a later clock: hours of steps at once; an earlier one: lost time).
void dsp1_state_loaded(Dsp1* dsp, uint64_t master_clock);
// Reads KORVANE_DSP1_TIMING_TRACE again (it is read once otherwise).
void dsp1_trace_reload(void);
// Installs the DSP-1 into the cartridge for both DSP-1 boards.
void dsp1_install_cart_ops(void);
