// DSP-1 lifecycle, firmware, host ports, the clock against the master clock, the timing trace
// and the save-state section.
#include "machine/dsp1/dsp1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "machine/dsp1/dsp1_internal.h"
#include "platform/platform_fs.h"
#include "services/state_stream.h"

namespace {

// Input words of the firmware's known commands (for the compute trace); -1 unknown.
int known_command_inputs(uint8_t command) {
  switch (command) {
    case 0x00: case 0x20: case 0x04: case 0x10: return 2;
    case 0x02: return 7;
    case 0x06: case 0x08: case 0x0C: case 0x28: return 3;
    case 0x0A: return 1;
    case 0x18: return 4;
    case 0x80: return 0;
    default: return -1;
  }
}

int g_trace_switch = -1;  // read once

bool trace_on(void) {
  if (g_trace_switch < 0) {
    const char* value = std::getenv("KORVANE_DSP1_TIMING_TRACE");
    g_trace_switch = value && value[0] == '1';
  }
  return g_trace_switch == 1;
}

void trace_transfer(Dsp1* d, bool record_word, uint16_t word) {
  if (!trace_on()) return;
  d->trace_stage++;
  d->trace_mark = d->instructions;
  if (record_word && d->trace_input_count < 7) d->trace_inputs[d->trace_input_count++] = word;
}

void trace_request(Dsp1* d) {
  uint64_t cycles = d->instructions - d->trace_mark;
  std::fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", d->trace_command,
               unsigned(d->trace_stage), (unsigned long long)cycles);
  int inputs = known_command_inputs(d->trace_command);
  if (inputs >= 0 && d->trace_stage == inputs + 1) {
    std::fprintf(stderr, "[dsp1-compute] command=%02x input=", d->trace_command);
    for (int i = 0; i < d->trace_input_count; ++i) std::fprintf(stderr, "%s%04x", i ? "," : "", d->trace_inputs[i]);
    std::fprintf(stderr, " dsp_cycles=%llu\n", (unsigned long long)cycles);
  }
}

void clear_registers(Dsp1* d) {
  std::memset(d->stack, 0, sizeof d->stack);
  d->pc = d->rp = d->dp = d->sp = d->si = d->so = d->k = d->l = d->m = d->n = 0;
  d->a = d->b = d->tr = d->trb = d->dr = 0;
  d->p0 = d->p1 = d->ei = d->sic = d->soc = d->drc = d->dma = d->drs = d->usf0 = d->usf1 = d->rqm = 0;
  d->siack = d->soack = d->reserved = 0;
  d->flag_a = d->flag_b = Dsp1Flags{};
  d->clock_remainder = 0;
  d->steps_owed = 0;
  // The master clock keeps counting through a console reset: owe nothing for the time before it.
  d->last_clock = d->clock_source ? *d->clock_source : 0;
}

// Only a regular file is read, and never more than one byte past the image: a FIFO or a device
// named as firmware cannot block start-up or fill memory.
bool load_file(Dsp1* d, const char* path) {
  uint8_t* image = nullptr;
  size_t got = 0;
  switch (platform_read_regular_file(path, kDsp1FirmwareSize, &image, &got)) {
    case kPlatformReadOk:
      break;
    case kPlatformReadTooLarge:
      std::fprintf(stderr, "[dsp1] %s is %u bytes, expected 8192 - ignoring\n", path, unsigned(kDsp1FirmwareSize + 1));
      return false;
    case kPlatformReadNotFile:
      std::fprintf(stderr, "[dsp1] %s is not a regular file (a folder, pipe or device) - ignoring\n", path);
      return false;
    default:
      return false;
  }
  if (got != kDsp1FirmwareSize) {
    std::fprintf(stderr, "[dsp1] %s is %u bytes, expected 8192 - ignoring\n", path, unsigned(got));
    std::free(image);
    return false;
  }
  const char* order = dsp1_decode_firmware(d, image);
  std::free(image);
  std::fprintf(stderr, "[dsp1] loaded %s (%s firmware byte order)\n", path, order);
  d->firmware_loaded = 1;
  dsp1_reset(d);
  return true;
}

}  // namespace

void dsp1_trace_reload(void) { g_trace_switch = -1; }

Dsp1* dsp1_create(void) { return static_cast<Dsp1*>(std::calloc(1, sizeof(Dsp1))); }

void dsp1_destroy(Dsp1* dsp) { std::free(dsp); }

const char* dsp1_decode_firmware(Dsp1* d, const uint8_t* image) {
  uint32_t w = uint32_t(image[0]) | uint32_t(image[1]) << 8 | uint32_t(image[2]) << 16;
  bool little = true;
  if (w == 0x97C000) {
    little = true;
  } else if (image[0] == 0x97 && image[1] == 0xC0 && image[2] == 0x00) {
    little = false;
  } else {
    little = (w >> 22) == 3 || image[0] < 0xC0;  // a load instruction is expected first
  }
  for (int i = 0; i < 2048; ++i) {
    const uint8_t* b = image + 3 * i;
    d->program_rom[i] = little ? (uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16)
                               : (uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | uint32_t(b[2]));
  }
  for (int i = 0; i < 1024; ++i) {
    const uint8_t* b = image + 6144 + 2 * i;
    d->data_rom[i] = little ? uint16_t(b[0] | b[1] << 8) : uint16_t(b[0] << 8 | b[1]);
  }
  return little ? "little-endian" : "reversed";
}

int dsp1_load_firmware(Dsp1* d) {
  d->firmware_loaded = 0;
  d->implementation = 0;
  std::fprintf(stderr, "[dsp1] implementation=%s (build-fixed)\n", "LLE");
  const char* named = std::getenv("KORVANE_DSP1_ROM");
  if (named && *named && load_file(d, named)) return 1;
  for (const char* candidate : {"dsp1b.rom", "dsp1.rom", "dsp1.bin", "firmware/dsp1b.rom", "firmware/dsp1.rom",
                                "firmware/dsp1.bin"})
    if (load_file(d, candidate)) return 1;
  clear_registers(d);
  std::fprintf(stderr,
               "[dsp1] LLE build requires an 8192-byte DSP-1 firmware image. Set KORVANE_DSP1_ROM or place "
               "dsp1b.rom/dsp1.rom nearby. DSP-1 will not execute without firmware.\n");
  return 0;
}

void dsp1_reset(Dsp1* d) {
  if (!d) return;
  clear_registers(d);
}

uint16_t dsp1_status_register(const Dsp1* d) {
  return uint16_t(d->rqm << 15 | d->usf1 << 14 | d->usf0 << 13 | (d->drs && !d->drc) << 12 | d->dma << 11 |
                  d->drc << 10 | d->soc << 9 | d->sic << 8 | d->ei << 7 | d->p1 << 1 | d->p0);
}

uint8_t dsp1_read(Dsp1* d, uint32_t selector) {
  if (selector & 1) return uint8_t(dsp1_status_register(d) >> 8);
  if (d->drc) {
    d->rqm = 0;
    return uint8_t(d->dr);
  }
  if (!d->drs) {
    d->drs = 1;
    return uint8_t(d->dr);
  }
  d->rqm = 0;
  d->drs = 0;
  trace_transfer(d, false, 0);
  return uint8_t(d->dr >> 8);
}

void dsp1_write(Dsp1* d, uint32_t selector, uint8_t value) {
  if (selector & 1) return;  // the status port is read-only
  if (d->drc) {
    if (d->rqm && trace_on()) {  // a byte while the chip waits for one starts a command
      d->trace_command = value;
      d->trace_stage = 0;
      d->trace_input_count = 0;
    }
    d->dr = uint16_t((d->dr & 0xFF00) | value);
    d->rqm = 0;
    trace_transfer(d, false, 0);
    return;
  }
  if (!d->drs) {
    d->dr = uint16_t((d->dr & 0xFF00) | value);
    d->drs = 1;
    return;
  }
  d->dr = uint16_t((d->dr & 0x00FF) | value << 8);
  d->rqm = 0;
  d->drs = 0;
  trace_transfer(d, true, d->dr);
}

void dsp1_run_to_clock(Dsp1* d, uint64_t master_clock) {
  if (!d || d->running) return;
  uint64_t previous = d->last_clock;
  d->last_clock = master_clock;
  if (master_clock > previous) {
    // Whole frames of master time at a time, so the product cannot overflow however long the gap.
    uint64_t elapsed = master_clock - previous;
    uint64_t whole_seconds = elapsed / kDsp1MasterHz;
    uint64_t t = (elapsed % kDsp1MasterHz) * kDsp1ClockHz + d->clock_remainder;
    d->steps_owed += int64_t(whole_seconds * kDsp1ClockHz + t / kDsp1MasterHz);
    d->clock_remainder = uint32_t(t % kDsp1MasterHz);
  }
  if (d->steps_owed < 1) return;
  if (!d->firmware_loaded) {
    if (d->missing_message_count++ == 0)
      std::fprintf(stderr,
                   "[dsp1] firmware missing; DSP-1 will not execute. Set KORVANE_DSP1_ROM or place "
                   "dsp1b.rom/dsp1.rom nearby.\n");
    d->steps_owed = 0;
    return;
  }
  d->running = 1;
  const bool tracing = trace_on();
  while (d->steps_owed >= 1) {
    uint8_t request_before = d->rqm;
    dsp1_step(d);
    d->steps_owed--;
    if (tracing && !request_before && d->rqm) trace_request(d);
  }
  d->running = 0;
}

void dsp1_state_loaded(Dsp1* d, uint64_t master_clock) {
  if (d) d->last_clock = master_clock;
}

void dsp1_serialize(Dsp1* d, StateStream* stream) {
  if (!d || !stream) return;
  // Through a scratch copy: a pass that moves no bytes, or a section that is refused, leaves the
  // live chip alone.
  Dsp1 copy = *d;
  state_transfer(stream, copy.data_ram, sizeof copy.data_ram);
  state_transfer(stream, copy.stack, sizeof copy.stack);
  uint16_t* registers[15] = {&copy.pc, &copy.rp, &copy.dp, &copy.sp, &copy.si, &copy.so, &copy.k, &copy.l,
                             &copy.m,  &copy.n,  &copy.a,  &copy.b,  &copy.tr, &copy.trb, &copy.dr};
  for (uint16_t* reg : registers) state_transfer_u16(stream, reg);
  uint8_t* status[14] = {&copy.p0,   &copy.p1,   &copy.ei,   &copy.sic,  &copy.soc,   &copy.drc,   &copy.dma,
                         &copy.drs,  &copy.usf0, &copy.usf1, &copy.rqm,  &copy.siack, &copy.soack, &copy.reserved};
  for (uint8_t* flag : status) state_transfer_u8(stream, flag);
  uint8_t* accumulator_flags[12] = {&copy.flag_a.ov0, &copy.flag_a.ov1, &copy.flag_a.z, &copy.flag_a.c,
                                    &copy.flag_a.s0,  &copy.flag_a.s1,  &copy.flag_b.ov0, &copy.flag_b.ov1,
                                    &copy.flag_b.z,   &copy.flag_b.c,   &copy.flag_b.s0, &copy.flag_b.s1};
  for (uint8_t* flag : accumulator_flags) state_transfer_u8(stream, flag);
  uint64_t owed = uint64_t(copy.steps_owed);
  state_transfer_u64(stream, &owed);
  state_transfer_u32(stream, &copy.clock_remainder);
  state_transfer(stream, copy.command_state, sizeof copy.command_state);
  if (!state_stream_loading(stream) || !state_stream_moves_bytes(stream) || stream->error) return;
  // A loaded section is outside input: every index is kept within its register's width.
  copy.pc &= 0x7FF;
  copy.rp &= 0x3FF;
  copy.dp &= 0xFF;
  copy.sp &= 0xF;
  // Between catch-ups the chip owes less than one step; a loaded debt beyond about a frame of its
  // time (126,500 steps) is not a state this machine writes, and would stall the next catch-up.
  const int64_t bound = int64_t(1) << 17;
  const int64_t loaded = int64_t(owed);
  copy.steps_owed = loaded < 0 ? 0 : loaded > bound ? bound : loaded;
  copy.clock_remainder %= kDsp1MasterHz;
  for (uint8_t* flag : status) *flag = *flag != 0;
  for (uint8_t* flag : accumulator_flags) *flag = *flag != 0;
  copy.reserved = 0;
  std::memcpy(copy.command_state, d->command_state, sizeof copy.command_state);
  *d = copy;
}
