// The SA-1's creation, reset and save-state section.
#include <cstdlib>
#include <cstring>

#include "machine/cpu/cpu65816.h"
#include "machine/sa1/sa1.h"
#include "services/state_stream.h"

namespace {

// These adapt the core's void* callbacks; the context is the Sa1 handed to cpu_create.
uint8_t bus_read(void* context, uint32_t address) { return sa1_cpu_read(static_cast<Sa1*>(context), address); }
void bus_write(void* context, uint32_t address, uint8_t value) {
  sa1_cpu_write(static_cast<Sa1*>(context), address, value);
}

// Returns 0 when there is no anchor or the anchor points at null.
uint64_t anchor_clock(const Sa1* s) { return s->clock_anchor && *s->clock_anchor ? **s->clock_anchor : 0; }

// A loaded register block is outside input: every field used as an index, shift or count goes
// back into its range, and flags become 0 or 1.
void mask_registers(Sa1Registers& r) {
  uint8_t* flags[] = {&r.sa1_irq_requested,   &r.sa1_wait,          &r.sa1_held_in_reset,
                      &r.sa1_nmi_requested,   &r.scpu_irq_enable,   &r.scpu_chdma_irq_enable,
                      &r.scpu_irq_requested,  &r.scpu_irq_vector_replaced, &r.scpu_nmi_vector_replaced,
                      &r.sa1_irq_enable,      &r.timer_irq_enable,  &r.dma_irq_enable,
                      &r.sa1_nmi_enable,      &r.timer_linear,      &r.timer_v_enable,
                      &r.timer_h_enable,      &r.sa1_bwram_bitmap,  &r.scpu_bwram_write_enable,
                      &r.sa1_bwram_write_enable, &r.dma_enable,     &r.dma_priority,
                      &r.char_conversion,     &r.char_conversion_type1, &r.dma_dest_bwram,
                      &r.char_conversion_end, &r.bitmap_2bpp,       &r.accumulate_mode,
                      &r.divide_mode,         &r.math_overflow,     &r.vl_auto_increment,
                      &r.scpu_irq_flag,       &r.scpu_chdma_irq_flag, &r.sa1_irq_flag,
                      &r.timer_irq_flag,      &r.dma_irq_flag,      &r.sa1_nmi_flag};
  // Several flags are shifted into status bytes, for example scpu_irq_flag << 7 at $2300. A loaded
  // 2 would therefore spill into a neighbouring bit.
  for (uint8_t* f : flags) *f = *f != 0;
  for (int i = 0; i < 4; i++) {
    r.mmc_banked[i] = r.mmc_banked[i] != 0;
    // Masking to 7 keeps banks inside the Super MMC's 3-bit field. Keeping mmc_banked at 0 or 1
    // also keeps the ROM page key away from creation's ~0.
    r.mmc_bank[i] &= 7;
  }
  r.message_to_sa1 &= 15;
  r.message_to_scpu &= 15;
  r.scpu_bwram_block &= 0x1F;
  r.sa1_bwram_block &= 0x7F;
  r.bwram_protect_code &= 15;
  r.dma_source_device &= 3;
  // Values out of range are clamped to the top value rather than wrapped.
  if (r.vram_width_code > 5) r.vram_width_code = 5;
  if (r.depth_code > 2) r.depth_code = 2;
  r.dma_source &= 0xFFFFFF;
  r.dma_destination &= 0xFFFFFF;
  r.math_result &= 0xFFFFFFFFFFull;
  // A bit count outside 1-16 becomes 16, the reset value.
  if (r.vl_bit_count < 1 || r.vl_bit_count > 16) r.vl_bit_count = 16;
  r.vl_bit_position &= 7;
  r.vl_address &= 0xFFFFFF;
}

}  // namespace

Sa1* sa1_create(const uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size) {
  // calloc leaves every ROM page null and every pointer empty before anything is set.
  Sa1* s = static_cast<Sa1*>(std::calloc(1, sizeof(Sa1)));
  if (!s) return nullptr;
  s->cpu = cpu_create(s, bus_read, bus_write);
  if (!s->cpu) {
    // A failed CPU creation frees the half-built Sa1, so the caller sees only null.
    std::free(s);
    return nullptr;
  }
  s->rom = rom;
  // A null buffer forces its size to 0, which the bus code treats as absent memory.
  s->rom_size = rom ? rom_size : 0;
  // Reset sets the banking bytes to 0 and 0-3, so this key never matches. The first SA-1 read
  // therefore rebuilds the pages.
  s->rom_pages_key = ~0ull;
  s->bwram = bwram;
  s->bwram_size = bwram ? bwram_size : 0;
  sa1_reset(s);
  return s;
}

void sa1_free(Sa1* s) {
  if (!s) return;
  // Only the CPU and the Sa1 are released; rom and bwram stay with the caller.
  std::free(s->cpu);
  std::free(s);
}

void sa1_reset(Sa1* s) {
  std::memset(&s->regs, 0, sizeof s->regs);
  std::memset(s->iram, 0, sizeof s->iram);
  s->regs.sa1_held_in_reset = 1;
  for (int i = 0; i < 4; i++) s->regs.mmc_bank[i] = (uint8_t)i;
  // Protect code 15 covers all of BW-RAM, so writes fail until a write-enable flag is set.
  s->regs.bwram_protect_code = 0x0F;
  s->regs.vl_bit_count = 16;
  s->instructions = 0;
  s->timer_h = 0;
  s->timer_v = 0;
  s->conversion2_row = 0;
  s->conversion1_active = 0;
  s->delivering = kSa1DeliverNone;
  s->extra_cycles = 0;
  s->last_scpu_address = 0;
  s->check_clock_after_load = 0;
  cpu_reset(s->cpu);
  cpu_set_brk_report(s->cpu, 0);
  s->open_bus = 0xFF;
  // The master clock runs on through a console reset: the SA-1 starts from it, not from 0.
  s->clock = anchor_clock(s);
}

void sa1_serialize(Sa1* s, StateStream* stream) {
  cpu_serialize(s->cpu, stream);
  // Loading goes into locals and iram_copy, so a failed or partial read never touches the live
  // state.
  Sa1Registers regs = s->regs;
  state_transfer(stream, &regs, sizeof regs);
  uint8_t* iram = s->iram;
  uint8_t iram_copy[sizeof s->iram];
  if (state_stream_loading(stream)) iram = iram_copy;
  state_transfer(stream, iram, sizeof s->iram);
  uint64_t clock = s->clock, instructions = s->instructions;
  uint32_t timer_h = s->timer_h, extra = s->extra_cycles, last = s->last_scpu_address;
  uint16_t timer_v = s->timer_v;
  uint8_t row = s->conversion2_row, active = s->conversion1_active, open_bus = s->open_bus, delivering = s->delivering;
  state_transfer_u64(stream, &clock);
  state_transfer_u64(stream, &instructions);
  state_transfer_u32(stream, &timer_h);
  state_transfer_u16(stream, &timer_v);
  state_transfer_u8(stream, &row);
  state_transfer_u8(stream, &active);
  state_transfer_u8(stream, &open_bus);
  state_transfer_u8(stream, &delivering);
  state_transfer_u32(stream, &extra);
  state_transfer_u32(stream, &last);
  // Nothing is applied when saving, when the stream moves no bytes, or after an error.
  if (!state_stream_loading(stream) || !state_stream_moves_bytes(stream) || stream->error) return;
  mask_registers(regs);
  s->regs = regs;
  std::memcpy(s->iram, iram_copy, sizeof s->iram);
  s->clock = clock;
  s->instructions = instructions;
  // The timer wraps at 2048 × 512 in linear mode and 1364 × 262 otherwise; regs is already masked,
  // so timer_linear is 0 or 1.
  s->timer_h = timer_h % (regs.timer_linear ? 2048u : 1364u);
  s->timer_v = (uint16_t)(timer_v % (regs.timer_linear ? 512u : 262u));
  s->conversion2_row = row & 15;
  s->conversion1_active = active != 0;
  s->open_bus = open_bus;
  // Values above kSa1DeliverIrq become none.
  s->delivering = delivering <= kSa1DeliverIrq ? delivering : (uint8_t)kSa1DeliverNone;
  s->extra_cycles = extra;
  s->last_scpu_address = last & 0xFFFFFF;
  // The machine's clock is not the loaded one yet (the CPU context comes after the sections).
  s->check_clock_after_load = 1;
}
