// The machine's save state: the order of every section, the timing block in its two layouts,
// and an all-or-nothing load.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cart/cart.h"
#include "machine/dma/dma.h"
#include "machine/joypad/joypad.h"
#include "machine/snes/internal.h"
#include "machine/snes/snes.h"
#include "services/state_stream.h"

// Blocks such as TimingBlock are transferred as raw host bytes. The assert makes their byte order
// in the stream little-endian on every build.
static_assert(std::endian::native == std::endian::little, "state blocks are copied as little-endian bytes");

namespace {

// The 96-byte timing block.
struct TimingBlock {
  uint16_t h_counter;
  uint16_t v_counter;
  // Pads the double at offset 8 to its alignment. timing_from_machine zeroes every reserved byte,
  // so saved padding is always 0.
  uint8_t reserved0[4];
  double apu_cycles_owed;
  uint8_t h_irq_enable, v_irq_enable, nmi_enable;
  uint8_t reserved1;
  uint16_t htime, vtime;
  uint8_t nmi_in_service;
  uint8_t timeup;
  uint8_t reserved2[2];
  uint32_t irq_raised;
  uint32_t frames_without_irq;
  uint16_t vtime_at_frame_end;
  uint8_t raised_this_frame;
  uint8_t reserved3;
  uint32_t missed;
  uint32_t last_missed_position;
  uint16_t last_missed_line;
  uint16_t last_missed_lateness;
  uint32_t late_vtime_writes;
  uint16_t late_vtime_value;
  uint16_t late_vtime_line;
  // Unused bytes 60 to 79, which keep in_vblank at offset 80 as the assert below pins.
  uint8_t reserved4[20];
  uint8_t in_vblank;
  uint8_t hdma_in_render_pass;
  uint8_t auto_joypad_enable;
  uint8_t reserved5;
  uint16_t auto_joypad_busy;
  uint8_t wrio_bit7;
  uint8_t multiplicand;
  uint16_t product;
  uint16_t dividend;
  uint16_t quotient;
  uint8_t reserved6[2];
};
static_assert(sizeof(TimingBlock) == 96, "timing block size");
// These offsets are the stream format: moving a field breaks reading states saved before the move.
static_assert(offsetof(TimingBlock, apu_cycles_owed) == 8 && offsetof(TimingBlock, h_irq_enable) == 16 &&
                  offsetof(TimingBlock, htime) == 20 && offsetof(TimingBlock, vtime) == 22 &&
                  offsetof(TimingBlock, nmi_in_service) == 24 && offsetof(TimingBlock, timeup) == 25 &&
                  offsetof(TimingBlock, irq_raised) == 28 && offsetof(TimingBlock, frames_without_irq) == 32 &&
                  offsetof(TimingBlock, vtime_at_frame_end) == 36 && offsetof(TimingBlock, raised_this_frame) == 38 &&
                  offsetof(TimingBlock, missed) == 40 && offsetof(TimingBlock, last_missed_position) == 44 &&
                  offsetof(TimingBlock, last_missed_line) == 48 && offsetof(TimingBlock, last_missed_lateness) == 50 &&
                  offsetof(TimingBlock, late_vtime_writes) == 52 && offsetof(TimingBlock, late_vtime_value) == 56 &&
                  offsetof(TimingBlock, late_vtime_line) == 58 && offsetof(TimingBlock, in_vblank) == 80 &&
                  offsetof(TimingBlock, hdma_in_render_pass) == 81 && offsetof(TimingBlock, auto_joypad_enable) == 82 &&
                  offsetof(TimingBlock, auto_joypad_busy) == 84 && offsetof(TimingBlock, wrio_bit7) == 86 &&
                  offsetof(TimingBlock, multiplicand) == 87 && offsetof(TimingBlock, product) == 88 &&
                  offsetof(TimingBlock, dividend) == 90 && offsetof(TimingBlock, quotient) == 92,
              "timing block layout");

// The older 40-byte timing block (read only).
struct OldTimingBlock {
  // Its first 26 bytes, h_counter through timeup, lie at the same offsets as in TimingBlock; after
  // that the two layouts differ.
  uint16_t h_counter;
  uint16_t v_counter;
  uint8_t reserved0[4];
  double apu_cycles_owed;
  uint8_t h_irq_enable, v_irq_enable, nmi_enable;
  uint8_t reserved1;
  uint16_t htime, vtime;
  uint8_t nmi_in_service;
  uint8_t timeup;
  uint8_t in_vblank;
  uint8_t auto_joypad_enable;
  uint16_t auto_joypad_busy;
  // Bytes 30-31 and 38-39 are read, but timing_from_old drops them.
  uint8_t ignored0[2];
  uint16_t product;
  uint16_t dividend;
  uint16_t quotient;
  uint8_t ignored1[2];
};
static_assert(sizeof(OldTimingBlock) == 40, "old timing block size");
static_assert(offsetof(OldTimingBlock, timeup) == 25 && offsetof(OldTimingBlock, in_vblank) == 26 &&
                  offsetof(OldTimingBlock, auto_joypad_enable) == 27 && offsetof(OldTimingBlock, auto_joypad_busy) == 28 &&
                  offsetof(OldTimingBlock, product) == 32 && offsetof(OldTimingBlock, dividend) == 34 &&
                  offsetof(OldTimingBlock, quotient) == 36,
              "old timing block layout");

// Machine bytes that a load stages before they are checked and applied.
struct PortBytes {
  // Staged so that a load applies them only after the stream read cleanly; transfer_sections_in
  // then masks or clamps them.
  uint8_t strobe;
  uint8_t serial_read_count[2];
  uint16_t latched_port_word[2];
};

constexpr uint32_t kPpuSectionTag = 0x30555050;  // "PPU0"
// Compared, together with kPpuSectionTag, against the 8 bytes found right after an old-size DMA
// section. A match on both marks the old layout.
constexpr uint32_t kPpuSectionSize = 66656;

// The memset zeroes padding and reserved bytes before the fields are copied, so saving the same
// machine always yields the same bytes.
TimingBlock timing_from_machine(const Snes* snes) {
  TimingBlock t;
  std::memset(&t, 0, sizeof t);
  t.h_counter = snes->h_counter;
  t.v_counter = snes->v_counter;
  t.apu_cycles_owed = snes->apu_cycles_owed;
  t.h_irq_enable = snes->h_irq_enable;
  t.v_irq_enable = snes->v_irq_enable;
  t.nmi_enable = snes->nmi_enable;
  t.htime = snes->htime;
  t.vtime = snes->vtime;
  t.nmi_in_service = snes->nmi_in_service;
  t.timeup = snes->timeup;
  t.irq_raised = snes->irq.raised;
  t.frames_without_irq = snes->irq.frames_without_irq;
  t.vtime_at_frame_end = snes->irq.vtime_at_frame_end;
  t.raised_this_frame = snes->irq.raised_this_frame;
  t.missed = snes->irq.missed;
  t.last_missed_position = snes->irq.last_missed_position;
  t.last_missed_line = snes->irq.last_missed_line;
  t.last_missed_lateness = snes->irq.last_missed_lateness;
  t.late_vtime_writes = snes->irq.late_vtime_writes;
  t.late_vtime_value = snes->irq.late_vtime_value;
  t.late_vtime_line = snes->irq.late_vtime_line;
  t.in_vblank = snes->in_vblank;
  t.hdma_in_render_pass = snes->hdma_in_render_pass;
  t.auto_joypad_enable = snes->auto_joypad_enable;
  t.auto_joypad_busy = snes->auto_joypad_busy;
  t.wrio_bit7 = snes->wrio_bit7;
  t.multiplicand = snes->multiplicand;
  t.product = snes->product;
  t.dividend = snes->dividend;
  t.quotient = snes->quotient;
  return t;
}

// Fields the old block lacks (the IRQ bookkeeping, hdma_in_render_pass, wrio_bit7 and
// multiplicand) come out 0.
TimingBlock timing_from_old(const OldTimingBlock& o) {
  TimingBlock t;
  std::memset(&t, 0, sizeof t);
  t.h_counter = o.h_counter;
  t.v_counter = o.v_counter;
  t.apu_cycles_owed = o.apu_cycles_owed;
  t.h_irq_enable = o.h_irq_enable;
  t.v_irq_enable = o.v_irq_enable;
  t.nmi_enable = o.nmi_enable;
  t.htime = o.htime;
  t.vtime = o.vtime;
  t.nmi_in_service = o.nmi_in_service;
  t.timeup = o.timeup;
  t.in_vblank = o.in_vblank;
  t.auto_joypad_enable = o.auto_joypad_enable;
  t.auto_joypad_busy = o.auto_joypad_busy;
  t.product = o.product;
  t.dividend = o.dividend;
  t.quotient = o.quotient;
  return t;
}

inline uint8_t flag(uint8_t value) { return value ? 1 : 0; }

// Masks what has a natural width; returns a reason when the block cannot describe a machine.
const char* check_timing(TimingBlock* t) {
  if (t->h_counter >= kSnesMasterCyclesPerLine || t->v_counter >= kSnesLinesPerFrame) return "beam position out of range";
  if (!std::isfinite(t->apu_cycles_owed) || t->apu_cycles_owed < 0) t->apu_cycles_owed = 0;
  t->h_irq_enable = flag(t->h_irq_enable);
  t->v_irq_enable = flag(t->v_irq_enable);
  t->nmi_enable = flag(t->nmi_enable);
  t->htime &= 0x1FF;
  t->vtime &= 0x1FF;
  t->nmi_in_service = flag(t->nmi_in_service);
  t->timeup = flag(t->timeup);
  t->raised_this_frame = flag(t->raised_this_frame);
  t->in_vblank = flag(t->in_vblank);
  t->hdma_in_render_pass = flag(t->hdma_in_render_pass);
  t->auto_joypad_enable = flag(t->auto_joypad_enable);
  if (t->auto_joypad_busy > kSnesAutoJoypadCycles) t->auto_joypad_busy = kSnesAutoJoypadCycles;
  t->wrio_bit7 = flag(t->wrio_bit7);
  return nullptr;
}

// Called only after check_timing has passed; copies back every field that timing_from_machine
// took.
void apply_timing(Snes* snes, const TimingBlock& t) {
  snes->h_counter = t.h_counter;
  snes->v_counter = t.v_counter;
  snes->apu_cycles_owed = t.apu_cycles_owed;
  snes->h_irq_enable = t.h_irq_enable;
  snes->v_irq_enable = t.v_irq_enable;
  snes->nmi_enable = t.nmi_enable;
  snes->htime = t.htime;
  snes->vtime = t.vtime;
  snes->nmi_in_service = t.nmi_in_service;
  snes->timeup = t.timeup;
  snes->irq.raised = t.irq_raised;
  snes->irq.frames_without_irq = t.frames_without_irq;
  snes->irq.vtime_at_frame_end = t.vtime_at_frame_end;
  snes->irq.raised_this_frame = t.raised_this_frame;
  snes->irq.missed = t.missed;
  snes->irq.last_missed_position = t.last_missed_position;
  snes->irq.last_missed_line = t.last_missed_line;
  snes->irq.last_missed_lateness = t.last_missed_lateness;
  snes->irq.late_vtime_writes = t.late_vtime_writes;
  snes->irq.late_vtime_value = t.late_vtime_value;
  snes->irq.late_vtime_line = t.late_vtime_line;
  snes->in_vblank = t.in_vblank;
  snes->hdma_in_render_pass = t.hdma_in_render_pass;
  snes->auto_joypad_enable = t.auto_joypad_enable;
  snes->auto_joypad_busy = t.auto_joypad_busy;
  snes->wrio_bit7 = t.wrio_bit7;
  snes->multiplicand = t.multiplicand;
  snes->product = t.product;
  snes->dividend = t.dividend;
  snes->quotient = t.quotient;
}

// Every section in order. A load stages the machine's own fields and applies them only when the
// stream had no error and the values pass the checks; devices load straight into themselves, which
// is why snes_serialize keeps a copy of the whole machine to put back on failure.
const char* transfer_sections_in(Snes* snes, StateStream* stream, int version) {
  const SnesDeviceHooks* devices = snes_device_hooks();
  bool loading = state_stream_loading(stream);
  // The call order is the stream order: CPU registers, APU, DMA, PPU, cartridge, timing block,
  // WRAM and WRAM port, then the port bytes, joypad and NMI flag that later versions added.
  // Reordering any step makes existing states unreadable.
  cpu_regs_serialize(snes->cpu_regs, stream);
  devices->apu_serialize(snes->apu, stream);
  // Decided before the DMA section is read, because the peek looks past it. A save never takes the
  // old layout, so every save writes the 96-byte block.
  bool old_layout = loading && snes_state_has_old_dma_layout(stream, version);
  dma_serialize_layout(snes->dma, stream, old_layout);
  devices->ppu_serialize(snes->ppu, stream);
  cart_serialize(snes->cart, stream);

  // Starts from the machine so that a save writes its values and a measure pass has bytes to
  // count; a real load overwrites it.
  TimingBlock timing = timing_from_machine(snes);
  if (old_layout) {
    OldTimingBlock old;
    std::memset(&old, 0, sizeof old);
    state_transfer(stream, &old, sizeof old);
    timing = timing_from_old(old);
  } else {
    state_transfer(stream, &timing, sizeof timing);
  }
  // WRAM goes straight into the machine's buffer rather than being staged, so on a refused load it
  // is the backup in snes_serialize that brings it back.
  state_transfer(stream, snes->wram, kSnesWramSize);
  uint32_t wram_port = snes->wram_port;
  state_transfer_u32(stream, &wram_port);

  PortBytes ports = {snes->strobe, {snes->serial_read_count[0], snes->serial_read_count[1]},
                     {snes->latched_port_word[0], snes->latched_port_word[1]}};
  // Streams before version 7 have no port bytes. The staged values are zeroed, so such a load
  // clears strobe, the read counts and the latched words.
  if (version >= 7) {
    state_transfer_u8(stream, &ports.strobe);
    state_transfer_u8(stream, &ports.serial_read_count[0]);
    state_transfer_u8(stream, &ports.serial_read_count[1]);
    state_transfer_u16(stream, &ports.latched_port_word[0]);
    state_transfer_u16(stream, &ports.latched_port_word[1]);
  } else {
    std::memset(&ports, 0, sizeof ports);
  }
  if (version >= 8) joypad_serialize(stream);
  uint8_t nmi_flag = snes->nmi_flag;
  // Version 9 and older carry no NMI flag, so a load from them clears it.
  if (version >= 10) state_transfer_u8(stream, &nmi_flag);
  else nmi_flag = 0;
  // A read pass that only measures leaves the machine as it is.
  const bool moves = state_stream_moves_bytes(stream);
  if (moves || !loading) snes->cpu_regs->flag_e = 0;

  // The exits come in this order so that a save skips all checks, a truncated read is reported as
  // such even when the values would pass, and a measure pass applies nothing.
  if (!loading) return nullptr;
  if (stream->error) return "the state is truncated or unreadable";
  if (!moves) return nullptr;
  const char* problem = check_timing(&timing);
  if (problem) return problem;
  apply_timing(snes, timing);
  // 0x1FFFF is kSnesWramSize - 1, so a saved 0x23456 becomes 0x03456.
  snes->wram_port = wram_port & 0x1FFFF;
  snes->strobe = ports.strobe & 1;
  for (int p = 0; p < 2; ++p) {
    // Read counts above 16 are clamped to 16, and latched words keep 12 bits: 0xF123 becomes
    // 0x0123.
    snes->serial_read_count[p] = ports.serial_read_count[p] > 16 ? 16 : ports.serial_read_count[p];
    snes->latched_port_word[p] = ports.latched_port_word[p] & 0x0FFF;
  }
  snes->nmi_flag = flag(nmi_flag);
  return nullptr;
}

// The sections (the cartridge's among them) see the version being transferred.
const char* transfer_sections(Snes* snes, StateStream* stream, int version) {
  int kept = g_snes_settings.state_version;
  g_snes_settings.state_version = version;
  const char* problem = transfer_sections_in(snes, stream, version);
  g_snes_settings.state_version = kept;
  return problem;
}

// A reusable buffer for the copy a load puts back on failure.
struct Backup {
  uint8_t* bytes;
  size_t capacity;
};
Backup g_backup = {nullptr, 0};

}  // namespace

bool snes_state_has_old_dma_layout(StateStream* stream, int version) {
  // Returns false, meaning the new layout, for versions 8 and above, for saves, for streams that
  // cannot peek and for peeks that fail.
  if (version > 7 || !state_stream_loading(stream) || !stream->peek) return false;
  uint8_t tag[8];
  if (!stream->peek(stream, kDmaOldStateSize, tag, sizeof tag)) return false;
  // Both words are assembled little-endian from the peeked bytes, whatever the host order.
  uint32_t magic = (uint32_t)tag[0] | (uint32_t)tag[1] << 8 | (uint32_t)tag[2] << 16 | (uint32_t)tag[3] << 24;
  uint32_t size = (uint32_t)tag[4] | (uint32_t)tag[5] << 8 | (uint32_t)tag[6] << 16 | (uint32_t)tag[7] << 24;
  return magic == kPpuSectionTag && size == kPpuSectionSize;
}

void snes_serialize(Snes* snes, StateStream* stream) {
  if (state_stream_saving(stream)) {
    // Saving ignores the version setting and always writes the current layout.
    transfer_sections(snes, stream, kSnesStateVersion);
    return;
  }
  int version = g_snes_settings.state_version;
  // With the oldest readable version at 6 and the current at 10, a setting of 5 or 11 refuses the
  // load before any byte is read.
  if (version < kSnesOldestStateVersion || version > kSnesStateVersion) {
    std::fprintf(stderr, "snes: state refused: version %d is not readable (%d to %d are)\n", version,
                 (int)kSnesOldestStateVersion, (int)kSnesStateVersion);
    stream->error = 1;
    return;
  }
  if (stream->error) return;
  if (!state_stream_moves_bytes(stream)) {
    // A length-only pass changes nothing, so there is nothing to put back.
    const char* problem = transfer_sections(snes, stream, version);
    if (problem) {
      std::fprintf(stderr, "snes: state refused: %s; the machine is unchanged\n", problem);
      stream->error = 1;
    }
    return;
  }

  // Keep the whole machine as it is, so that a failed load can put it back.
  StateStream measure = state_stream_size_only();
  transfer_sections(snes, &measure, kSnesStateVersion);
  size_t size = measure.position;
  // If realloc fails, the old buffer is still held and the load is refused before the machine is
  // touched.
  if (size > g_backup.capacity) {
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(g_backup.bytes, size));
    if (!grown) {
      std::fprintf(stderr, "snes: state refused: no memory to keep the machine while loading\n");
      stream->error = 1;
      return;
    }
    g_backup.bytes = grown;
    g_backup.capacity = size;
  }
  StateStream keep = state_stream_memory_writer(g_backup.bytes, size);
  transfer_sections(snes, &keep, kSnesStateVersion);
  uint8_t hdma_init_mask = dma_get_hdma_init_mask(snes->dma);
  uint8_t e_flag = snes->cpu_regs->flag_e;

  // On success the backup is simply left in place for the next load.
  const char* problem = transfer_sections(snes, stream, version);
  if (!problem) return;

  // Replays the backup through the same sections, putting the devices, WRAM and staged fields back
  // as they were before the load. The caller sees the refusal through stream->error.
  StateStream restore = state_stream_memory_reader(g_backup.bytes, size);
  transfer_sections(snes, &restore, kSnesStateVersion);
  dma_set_hdma_init_mask(snes->dma, hdma_init_mask);
  snes->cpu_regs->flag_e = e_flag;
  std::fprintf(stderr, "snes: state refused: %s; the machine is unchanged\n", problem);
  stream->error = 1;
}
