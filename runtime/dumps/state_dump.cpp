// The state dump: one set of files describing the machine at one moment.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cart/cart.h"
#include "machine/dma/dma.h"
#include "machine/gsu/gsu.h"
#include "machine/ppu/ppu.h"
#include "machine/ppu/replay.h"
#include "machine/snes/snes.h"
#include "runtime/audio/audio_diag.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/cpu_state.h"
#include "runtime/cpu_timing.h"
#include "runtime/dumps/dumps.h"
#include "runtime/dumps/dumps_internal.h"
#include "runtime/machine_api.h"

namespace {

// kPpuWriteEntries caps the PPU write records fetched for one frame; kGuestWidth fixes the picture
// files at 256 columns.
enum : int32_t { kPpuWriteEntries = 65536, kGuestWidth = 256 };

// The caller owns the returned file and must close it. A path that does not fit in 1024 bytes is
// never opened; the message then shows the cut path.
FILE* state_dump_open(const char* directory, const char* name, const char* suffix, const char* mode) {
  char path[1024];
  // For example, "out", "s1" and ".wram.bin" give "out/s1.wram.bin"; an empty directory gives
  // "s1.wram.bin".
  const bool has_dir = directory && *directory;
  const int n = std::snprintf(path, sizeof path, "%s%s%s%s", has_dir ? directory : "", has_dir ? "/" : "", name,
                              suffix);
  FILE* file = (n > 0 && (size_t)n < sizeof path) ? std::fopen(path, mode) : nullptr;
  if (!file) std::fprintf(stderr, "state_dump: cannot open '%s'\n", path);
  return file;
}

// Writes the bytes as one file; false when it cannot be opened or written whole.
bool dump_file(const char* directory, const char* name, const char* suffix, const void* data, size_t size) {
  FILE* file = state_dump_open(directory, name, suffix, "wb");
  if (!file) return false;
  const bool whole = std::fwrite(data, 1, size, file) == size;
  return (std::fclose(file) == 0) && whole;
}

bool state_dump_framebuffer(const char* directory, const char* name, const uint32_t* pixels, int32_t pitch_bytes,
                            int32_t first_column, int32_t height) {
  const size_t row_bytes = kGuestWidth * 4;
  // One 1024-byte row per line: 224 lines need 229376 bytes.
  uint8_t* packed = (uint8_t*)std::malloc(row_bytes * (size_t)height);
  if (!packed) return false;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = reinterpret_cast<const uint8_t*>(pixels) + (size_t)y * (size_t)pitch_bytes;
    // first_column skips 4 bytes per pixel at the start of each source row; state_dump checks that
    // the pitch covers first_column + 256 pixels.
    std::memcpy(packed + (size_t)y * row_bytes, row + (size_t)first_column * 4, row_bytes);
  }
  // The BMP is still attempted when the raw file fails; ok carries both results.
  bool ok = dump_file(directory, name, ".fb.bgrx", packed, row_bytes * (size_t)height);
  FILE* bmp = state_dump_open(directory, name, ".fb.bmp", "wb");
  if (bmp) {
    uint8_t header[kBmpHeaderSize];
    dumps_bmp_header(header, kGuestWidth, height, 24);
    bool whole = std::fwrite(header, 1, sizeof header, bmp) == sizeof header;
    uint8_t line[kGuestWidth * 3];
    // A 24-bit BMP stores the bottom row first, so y counts down.
    for (int32_t y = height - 1; whole && y >= 0; --y) {
      const uint8_t* source = packed + (size_t)y * row_bytes;
      // Keeps B, G and R and drops the fourth byte of each pixel.
      for (int32_t x = 0; x < kGuestWidth; ++x) std::memcpy(line + 3 * x, source + 4 * x, 3);
      whole = std::fwrite(line, 1, sizeof line, bmp) == sizeof line;
    }
    ok = (std::fclose(bmp) == 0) && whole && ok;
  } else {
    ok = false;
  }
  // Freed on every path after a successful malloc.
  std::free(packed);
  return ok;
}

// The register text file never changes state_dump's result.
void state_dump_registers(const char* directory, const char* name, uint32_t frame) {
  FILE* file = state_dump_open(directory, name, ".regs.json", "w");
  if (!file) return;
  const Ppu* ppu = g_ppu;
  if (!ppu) {  // no picture unit: the file stays empty
    std::fclose(file);
    return;
  }
  const PpuRegisters& r = ppu->regs;
  std::fprintf(file, "{\n  \"frame\": %u,\n", frame);
  std::fprintf(file, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", r.inidisp, r.obsel,
               r.bgmode, r.mosaic);
  std::fprintf(file, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", r.bgsc[0], r.bgsc[1], r.bgsc[2],
               r.bgsc[3], r.character_bases);
  std::fprintf(file, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", r.hscroll[0],
               r.hscroll[1], r.hscroll[2], r.hscroll[3], r.vscroll[0], r.vscroll[1], r.vscroll[2], r.vscroll[3]);
  // The last four mode 7 values are printed as signed 16-bit numbers.
  std::fprintf(file, "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n", r.m7sel,
               r.setini, r.m7a, r.m7b, r.m7c, r.m7d, (int16_t)r.m7x, (int16_t)r.m7y, (int16_t)r.m7_hscroll,
               (int16_t)r.m7_vscroll);
  std::fprintf(file, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", r.fixed_colour & 0x7FFFu,
               r.window_selects, r.window_logic);
  std::fprintf(file, "  \"window\": [%u, %u, %u, %u],\n", r.window_edges[0], r.window_edges[1], r.window_edges[2],
               r.window_edges[3]);
  std::fprintf(file, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", r.tm, r.ts, r.tmw, r.tsw);
  std::fprintf(file, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", r.cgwsel, r.cgadsub);
  std::fprintf(file, "  \"hdmaen_last\": %u,\n  \"dma\": [\n", g_hdmaen_latch);
  for (int ch = 0; ch < 8; ++ch) {
    DmaChannel c = {};
    // Without a DMA unit, each channel is printed with zeroed fields.
    if (g_dma) c = g_dma->channels[ch];
    std::fprintf(file,
                 "    {\"ch\": %d, \"mode\": %u, \"indirect\": %u, \"fromB\": %u, \"bAdr\": %u, \"aBank\": %u, "
                 "\"aAdr\": %u, \"indBank\": %u, \"size\": %u, \"hdmaActive\": %u}%s\n",
                 ch, c.mode, c.indirect, c.b_to_a, c.b_address, c.a_bank, c.a_address, c.indirect_bank, c.byte_count,
                 c.hdma_enabled, ch < 7 ? "," : "");
  }
  std::fprintf(file, "  ]\n}\n");
  std::fclose(file);
}

const char* ppu_source_name(uint8_t source) {
  switch (source) {
    case kPpuWriteSourceCpu: return "cpu";
    case kPpuWriteSourceDma: return "dma";
    case kPpuWriteSourceHdma: return "hdma";
    case kPpuWriteSourceReplay: return "replay";
    // Unknown sources print as "?" rather than failing.
    default: return "?";
  }
}

void state_dump_ppu_writes(const char* directory, const char* name, uint32_t frame, bool* evicted) {
  *evicted = false;
  // 65536 records are taken from the heap rather than the stack.
  PpuWriteRecord* records = (PpuWriteRecord*)std::malloc(sizeof(PpuWriteRecord) * kPpuWriteEntries);
  if (!records) return;
  int32_t wrapped = 0;
  const int32_t count = ppu_reg_log_query(frame, records, kPpuWriteEntries, &wrapped);
  *evicted = wrapped != 0;
  FILE* file = state_dump_open(directory, name, ".ppuw.tsv", "w");
  if (file) {
    std::fprintf(file, "# frame\tline\taddr\tvalue\tsource%s\n", *evicted ? "\t(ring evicted part of this frame)" : "");
    for (int32_t i = 0; i < count; ++i) {
      const PpuWriteRecord& w = records[i];
      // Register in 4 hex digits, value in 2.
      std::fprintf(file, "%u\t%d\t%04X\t%02X\t%s\n", w.frame, w.line, w.reg, w.value, ppu_source_name(w.source));
    }
    std::fclose(file);
  }
  std::free(records);
}

const char* apu_event_name(uint8_t kind) {
  switch (kind) {
    case kApuEventCpuWriteQueued: return "cpu_wr";
    case kApuEventSpcReadNew: return "spc_rd";
    case kApuEventSpcWroteNew: return "spc_wr";
    case kApuEventCpuReadNew: return "cpu_rd";
    case kApuEventDelivered: return "cpu_ap";
    // Unknown kinds print as "?".
    default: return "?";
  }
}

void state_dump_apu_events(const char* directory, const char* name) {
  ApuPortEvent* events = (ApuPortEvent*)std::malloc(sizeof(ApuPortEvent) * kApuPortEventRing);
  if (!events) return;
  uint64_t oldest = 0, total = 0;
  // Copies up to kApuPortEventRing events, starting from index 0, into the buffer; count is how
  // many were filled.
  const uint32_t count = audio_diag_copy_port_events(0, kApuPortEventRing, events, &oldest, &total);
  FILE* file = state_dump_open(directory, name, ".apu.tsv", "w");
  if (file) {
    std::fprintf(file, "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n");
    for (uint32_t i = 0; i < count; ++i) {
      const ApuPortEvent& e = events[i];
      // The frame is cut to 32 bits for printing.
      std::fprintf(file, "%u\t%u\t%u\t%s\t%u\t%02X\t%llu\n", (uint32_t)e.frame, e.v_counter, e.h_counter,
                   apu_event_name(e.kind), e.port, e.value, (unsigned long long)e.sample_time);
    }
    std::fclose(file);
  }
  std::free(events);
}

}  // namespace

int state_dump(const char* directory, const char* name, const uint32_t* pixels, int32_t pitch_bytes,
               int32_t first_column, int32_t height, uint32_t frame) {
  // Null directory and name become empty strings, so state_dump_open builds a plain relative path.
  if (!directory) directory = "";
  if (!name) name = "";
  bool ok = true;
  // For example, first_column 8 needs a pitch of at least (8 + 256) * 4 = 1056 bytes; otherwise no
  // picture files are written and fb_height is 0.
  const bool picture = pixels && height > 0 && first_column >= 0 && pitch_bytes >= (first_column + kGuestWidth) * 4;
  // The call comes before && ok, so every file is still written after an earlier failure.
  if (picture) ok = state_dump_framebuffer(directory, name, pixels, pitch_bytes, first_column, height) && ok;
  ok = dump_file(directory, name, ".wram.bin", g_ram, kWramSize) && ok;

  const Ppu* ppu = g_ppu;
  if (ppu) {
    // Static, so the 64 KiB buffer is not on the stack; the header limits calls to the emulation
    // thread.
    static uint8_t vram[65536];
    dumps_words_le(ppu->vram, 32768, vram);
    ok = dump_file(directory, name, ".vram.bin", vram, sizeof vram) && ok;
    uint8_t cgram[512];
    dumps_words_le(ppu->cgram, 256, cgram);
    ok = dump_file(directory, name, ".cgram.bin", cgram, sizeof cgram) && ok;
    uint8_t oam[544];
    // 256 OAM words give 512 bytes, and the 32 high-table bytes follow, making 544.
    dumps_words_le(ppu->oam, 256, oam);
    std::memcpy(oam + 512, ppu->oam_high, 32);
    ok = dump_file(directory, name, ".oam.bin", oam, sizeof oam) && ok;
  }
  // Only written when the cartridge has battery RAM.
  if (g_sram && g_sram_size) ok = dump_file(directory, name, ".sram.bin", g_sram, g_sram_size) && ok;

  // The text files from here on do not change the return value.
  state_dump_registers(directory, name, frame);
  bool evicted = false;
  state_dump_ppu_writes(directory, name, frame, &evicted);
  if (FILE* file = state_dump_open(directory, name, ".dma.tsv", "w")) {
    // DMA events are not recorded, so the table has its header only.
    std::fprintf(file, "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize%s\n",
                 evicted ? "\t(ring evicted part of this frame)" : "");
    std::fclose(file);
  }
  // The GSU table exists only for SuperFX boards.
  if (machine_cart_type() == kCartSuperFx) {
    // The newest starts of the GSU, oldest first; a start that has not stopped has no length.
    if (FILE* file = state_dump_open(directory, name, ".gsu.tsv", "w")) {
      std::fprintf(file, "# start_master\tstop_master\tclocks\tpc24\n");
      static GsuStartRecord starts[kGsuStartRingSize];
      uint32_t count = gsu_start_log_query(starts, kGsuStartRingSize);
      for (uint32_t i = 0; i < count; ++i) {
        const GsuStartRecord& start = starts[i];
        // A stop time of 0 marks a start that has not stopped yet, printed with -1 clocks.
        long long clocks = start.stop_master ? (long long)(start.stop_master - start.start_master) : -1;
        std::fprintf(file, "%llu\t%llu\t%lld\t%06X\n", (unsigned long long)start.start_master,
                     (unsigned long long)start.stop_master, clocks, (unsigned)start.pc24);
      }
      std::fclose(file);
    }
  }
  state_dump_apu_events(directory, name);
  if (FILE* file = state_dump_open(directory, name, ".info.json", "w")) {
    std::fprintf(file,
                 "{\"frame\":%u,\"fb_width\":%d,\"fb_height\":%d,\"pixel_format\":\"BGRX8888\",\"source\":\"korvane\","
                 "\"layer_mask\":%u,\"sram_size\":%u,\"master_clock\":%llu,\"vpos\":%u,\"hpos\":%u}\n",
                 frame, kGuestWidth, picture ? height : 0, g_layer_mask, g_sram ? g_sram_size : 0,
                 (unsigned long long)g_cpu.master_clock, g_snes ? g_snes->v_counter : 0,
                 g_snes ? g_snes->h_counter : 0);
    std::fclose(file);
  }
  // 0 when every picture and memory file was written whole, else -1.
  return ok ? 0 : -1;
}
