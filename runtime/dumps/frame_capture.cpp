// The frame BMP capture and the frame dump.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/ppu/ppu.h"
#include "platform/process.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/cpu_state.h"
#include "runtime/dumps/dumps.h"
#include "runtime/dumps/dumps_internal.h"
#include "services/digests.h"

namespace {

// ---- BMP capture switches (read once, at the first capture) ----

struct BmpCapture {
  // Set by the first call to load_bmp_switches; while it stays true the environment is not read
  // again, until frame_bmp_reset clears it.
  bool loaded;
  // The single-file target from KORVANE_FRAME_BMP; an empty string turns the single-file capture
  // off.
  char path[1024];
  long frame;  // -1: every 60th capture
  // With a fixed frame, only the first capture at or after that frame writes; this flag blocks
  // every later one.
  bool single_done;
  // Counts captures in the every-60th mode, so the 60th, 120th and later calls write, whatever the
  // frame counter says.
  uint32_t calls;
  // The directory for the numbered series; an empty string turns the series off.
  char dir[1024];
  // The next number to write in the series; files are named by this number, not by the actual
  // frame counter.
  long next;
  // The last number that may be written (inclusive); once next passes it, the series stops
  // writing.
  long end;
  // The gap between numbers. A value below 1 is replaced by 60 when the switches are loaded.
  long step;
};
// Zero-initialised: nothing loaded, both outputs off.
BmpCapture g_bmp = {};

// A number switch in the given base (0: decimal, 0x hexadecimal or 0 octal); unset or empty gives
// the fallback.
long long env_integer(const char* name, long long fallback, int base) {
  const char* text = std::getenv(name);
  // strtoll gets no end pointer, so text with no leading digits, such as "abc", gives 0 rather
  // than the fallback.
  return (text && *text) ? std::strtoll(text, nullptr, base) : fallback;
}

// Copies the switch into a fixed buffer, cut to size - 1 bytes; an unset switch gives an empty
// string.
void copy_env(const char* name, char* out, size_t size) {
  const char* text = std::getenv(name);
  std::snprintf(out, size, "%s", text ? text : "");
}

void load_bmp_switches(void) {
  if (g_bmp.loaded) return;
  g_bmp.loaded = true;
  copy_env("KORVANE_FRAME_BMP", g_bmp.path, sizeof g_bmp.path);
  // Base 10 here, so "0x10" reads as 0 and selects frame 0.
  g_bmp.frame = (long)env_integer("KORVANE_FRAME_BMP_FRAME", -1, 10);
  copy_env("KORVANE_FRAME_BMP_DIR", g_bmp.dir, sizeof g_bmp.dir);
  g_bmp.next = (long)env_integer("KORVANE_FRAME_BMP_START", 0, 10);
  g_bmp.end = (long)env_integer("KORVANE_FRAME_BMP_END", 2147483647L, 10);
  g_bmp.step = (long)env_integer("KORVANE_FRAME_BMP_STEP", 60, 10);
  // With a step of 0, next would never move and the while loop in frame_bmp_capture would never
  // end.
  if (g_bmp.step < 1) g_bmp.step = 60;
}

// ---- Frame dump state ----

struct FrameDump {
  // Set only by framedump_init; every frame-dump writer returns early while it is false.
  bool active;
  char dir[512];
  // On only when KORVANE_FRAMEDUMP_PIXELS is exactly "1".
  bool pixels;
  uint32_t first;
  uint32_t last;
};
FrameDump g_framedump = {};

// Only the exact text "1" counts; "true", "01" or "1 " are off.
bool env_is_one(const char* name) {
  const char* text = std::getenv(name);
  return text && std::strcmp(text, "1") == 0;
}

// Both ends are inclusive: first 10 and last 12 let frames 10, 11 and 12 through.
bool framedump_in_range(uint32_t frame) {
  return g_framedump.active && frame >= g_framedump.first && frame <= g_framedump.last;
}

bool write_whole(const char* path, const void* data, size_t size) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  const bool whole = std::fwrite(data, 1, size, file) == size;
  // The fclose result is checked as well, so data that fails while it is flushed also counts as a
  // failure.
  return std::fclose(file) == 0 && whole;
}

}  // namespace

// ---- BMP forms ----

void dumps_put_u16(uint8_t* out, uint32_t value) {
  out[0] = (uint8_t)value;
  out[1] = (uint8_t)(value >> 8);
}

void dumps_put_u32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = (uint8_t)(value >> (8 * i));
}

void dumps_bmp_header(uint8_t out[kBmpHeaderSize], int32_t width, int32_t height, int bits) {
  // Rows carry no padding: 256 pixels give 1024 bytes at 32 bits and 768 at 24 bits.
  const uint32_t row = (uint32_t)width * (uint32_t)(bits / 8);
  // For example, 256 x 224 at 32 bits gives 229376 image bytes and a file size of 229430.
  const uint32_t image = row * (uint32_t)height;
  std::memset(out, 0, kBmpHeaderSize);
  out[0] = 'B';
  out[1] = 'M';
  dumps_put_u32(out + 2, kBmpHeaderSize + image);
  // The pixels start right after the two headers. The memset leaves compression, resolution and
  // palette fields at zero.
  dumps_put_u32(out + 10, kBmpHeaderSize);
  dumps_put_u32(out + 14, 40);
  dumps_put_u32(out + 18, (uint32_t)width);
  // 32-bit frames are stored from the top (negative height), 24-bit ones from the bottom.
  dumps_put_u32(out + 22, bits == 32 ? (uint32_t)-height : (uint32_t)height);
  dumps_put_u16(out + 26, 1);
  dumps_put_u16(out + 28, (uint32_t)bits);
  dumps_put_u32(out + 34, image);
}

bool frame_bmp_write(const char* path, const uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height) {
  // Each row must hold width whole pixels; a shorter pitch would read into the next row.
  if (!path || !pixels || width < 1 || height < 1 || pitch_bytes < width * 4) return false;
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  uint8_t header[kBmpHeaderSize];
  dumps_bmp_header(header, width, height, 32);
  bool whole = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  // Rows go out in memory order, top first, to match the negative height. The B, G, R, X words are
  // written unchanged; a 32-bit BMP reads them as B, G, R plus an unused byte.
  for (int32_t y = 0; whole && y < height; ++y) {
    const uint8_t* row = reinterpret_cast<const uint8_t*>(pixels) + (size_t)y * (size_t)pitch_bytes;
    whole = std::fwrite(row, 4, (size_t)width, file) == (size_t)width;
  }
  return std::fclose(file) == 0 && whole;
}

// The single file and the numbered series are independent, and one call can write both.
void frame_bmp_capture(const uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height) {
  load_bmp_switches();
  if (g_bmp.path[0]) {
    if (g_bmp.frame < 0) {
      if (++g_bmp.calls % 60 == 0) frame_bmp_write(g_bmp.path, pixels, pitch_bytes, width, height);
    } else if (!g_bmp.single_done && g_frame_counter >= g_bmp.frame) {
      g_bmp.single_done = true;
      frame_bmp_write(g_bmp.path, pixels, pitch_bytes, width, height);
    }
  }
  // A negative start turns the series off.
  if (g_bmp.dir[0] && g_bmp.next >= 0 && g_frame_counter >= g_bmp.next) {
    // A counter that passed several steps at once writes the same picture under each number.
    while (g_bmp.next <= g_bmp.end) {
      char path[1100];
      // 1100 bytes hold a directory of up to 1023 characters plus the "/frame_NNNNNN.bmp" part.
      std::snprintf(path, sizeof path, "%s/frame_%06ld.bmp", g_bmp.dir, g_bmp.next);
      frame_bmp_write(path, pixels, pitch_bytes, width, height);
      g_bmp.next += g_bmp.step;
      // Trace with step 60, next 0 and counter 130: it writes 0, 60 and 120, then stops with next
      // at 180.
      if (g_frame_counter < g_bmp.next) break;
    }
  }
}

void frame_bmp_reset(void) { g_bmp = BmpCapture{}; }

// ---- Frame dump ----

void framedump_init(const char* directory) {
  // Clears everything first, so a second init drops the earlier range and flags.
  g_framedump = FrameDump{};
  std::snprintf(g_framedump.dir, sizeof g_framedump.dir, "%s", directory ? directory : "");
  g_framedump.pixels = env_is_one("KORVANE_FRAMEDUMP_PIXELS");
  // Base 0 accepts decimal, "0x" hexadecimal and leading-0 octal, e.g. "0x100" gives 256.
  g_framedump.first = (uint32_t)env_integer("KORVANE_FRAMEDUMP_START", 0, 0);
  g_framedump.last = (uint32_t)env_integer("KORVANE_FRAMEDUMP_END", 4294967295LL, 0);
  g_framedump.active = true;
  // A directory that cannot be created leaves every file write failing quietly.
  platform_make_directory(g_framedump.dir);
  // From here on, the runtime calls framedump_write_frame with each frame number and the WRAM.
  g_snes_runtime_seams.frame_dump = framedump_write_frame;
  std::fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", g_framedump.dir, g_framedump.first,
               g_framedump.last);
}

void framedump_reset(void) {
  g_framedump = FrameDump{};
  g_snes_runtime_seams.frame_dump = nullptr;
}

bool framedump_write_frame_json(const char* path, uint32_t frame, const uint8_t* wram) {
  std::FILE* file = std::fopen(path, "w");
  if (!file) return false;
  std::fprintf(file, "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n", frame, kWramSize,
               crc32_compute(wram, kWramSize));
  return std::fclose(file) == 0;
}

void framedump_write_frame(int32_t frame, const uint8_t* wram) {
  // A negative frame becomes a large number: -1 becomes 4294967295, which the default range
  // includes.
  const uint32_t number = (uint32_t)frame;
  if (!framedump_in_range(number) || !wram) return;
  char path[700];
  std::snprintf(path, sizeof path, "%s/frame_%06u.json", g_framedump.dir, number);
  framedump_write_frame_json(path, number, wram);
  std::snprintf(path, sizeof path, "%s/frame_%06u_wram.bin", g_framedump.dir, number);
  // Write failures in both files go unreported.
  write_whole(path, wram, kWramSize);
}

void framedump_write_bmp(uint32_t frame, const uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height) {
  if (!framedump_in_range(frame) || !g_framedump.pixels || !pixels) return;
  // Sizes above 16384 in either direction, or a pitch too small for the width, write nothing.
  if (width < 1 || width > 16384 || height < 1 || height > 16384 || pitch_bytes < 4 * width) return;
  char path[700];
  std::snprintf(path, sizeof path, "%s/frame_%06u.bmp", g_framedump.dir, frame);
  frame_bmp_write(path, pixels, pitch_bytes, width, height);
}

void framedump_write_video_state(uint32_t frame, const Ppu* ppu) {
  // The video switch is read from the environment on every call, unlike the others, which are read
  // at init.
  if (!framedump_in_range(frame) || !g_framedump.pixels || !ppu || !env_is_one("KORVANE_FRAMEDUMP_VIDEO")) return;
  char path[700];
  // 32768 VRAM words become 65536 bytes on the stack.
  uint8_t vram[65536];
  dumps_words_le(ppu->vram, 32768, vram);
  std::snprintf(path, sizeof path, "%s/frame_%06u_vram.bin", g_framedump.dir, frame);
  write_whole(path, vram, sizeof vram);
  uint8_t cgram[512];
  dumps_words_le(ppu->cgram, 256, cgram);
  std::snprintf(path, sizeof path, "%s/frame_%06u_cgram.bin", g_framedump.dir, frame);
  write_whole(path, cgram, sizeof cgram);

  const PpuRegisters& r = ppu->regs;
  std::snprintf(path, sizeof path, "%s/frame_%06u_ppu.json", g_framedump.dir, frame);
  std::FILE* file = std::fopen(path, "w");
  if (!file) return;
  std::fprintf(file,
               "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],"
               "\"hscroll\":[%u,%u,%u,%u],\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],"
               "\"screen_windowed\":[%u,%u],\"cgadsub\":%u,\"cgwsel\":%u,\"fixed_color\":%u,\"windowsel\":%u,"
               "\"window_positions\":[%u,%u,%u,%u]}\n",
               frame, r.bgmode, r.character_bases, r.bgsc[0], r.bgsc[1], r.bgsc[2], r.bgsc[3], r.hscroll[0],
               r.hscroll[1], r.hscroll[2], r.hscroll[3], r.vscroll[0], r.vscroll[1], r.vscroll[2], r.vscroll[3], r.tm,
               r.ts, r.tmw, r.tsw, r.cgadsub, r.cgwsel, r.fixed_colour & 0x7FFFu, r.window_selects, r.window_edges[0],
               r.window_edges[1], r.window_edges[2], r.window_edges[3]);
  std::fclose(file);
}

void framedump_present(const uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height, uint32_t frame) {
  // Skips the PPU fetch and both writers when no frame dump was started.
  if (!g_framedump.active) return;
  framedump_write_bmp(frame, pixels, pitch_bytes, width, height);
  framedump_write_video_state(frame, g_ppu);
}
