// The picture processing unit: registers $2100-$213F, VRAM, CGRAM, OAM, the port latches, sprite
// evaluation and the per-line entry that draws one display line into a host-owned buffer.
//
// The PPU stands alone: it never includes the machine. Everything it needs from the machine (beam
// position, guest frame number, the HDMA enable latch, VRAM write observers and the widescreen
// world cache) comes through PpuMachineHooks, which the machine fills once with
// ppu_set_machine_hooks.
#pragma once

#include <cstddef>
#include <cstdint>

struct StateStream;

// The 64-byte register block; saved in save states and in replay snapshots in this order.
struct PpuRegisters {
  uint8_t inidisp;          // $2100
  uint8_t obsel;            // $2101
  uint8_t oamaddl;          // $2102
  uint8_t oamaddh;          // $2103 (bit 7 priority rotation)
  uint8_t bgmode;           // $2105
  uint8_t mosaic;           // $2106
  uint8_t bgsc[4];          // $2107-$210A
  uint16_t character_bases; // $210B low byte, $210C high byte; one nibble per BG
  uint8_t m7sel;            // $211A
  uint8_t setini;           // $2133
  uint16_t hscroll[4];      // BG1-BG4 HOFS (10 bits)
  uint16_t vscroll[4];      // BG1-BG4 VOFS (10 bits)
  int16_t m7a, m7b, m7c, m7d;
  uint16_t m7x, m7y;        // 13 bits, two's complement
  uint16_t m7_hscroll, m7_vscroll;
  uint16_t fixed_colour;    // BGR 5:5:5
  uint32_t window_selects;  // W12SEL | W34SEL << 8 | WOBJSEL << 16
  uint8_t window_edges[4];  // WH0-WH3
  uint16_t window_logic;    // WBGLOG | WOBJLOG << 8
  uint8_t tm, ts, tmw, tsw;
  uint8_t cgadsub;          // $2131 (stored before CGWSEL)
  uint8_t cgwsel;           // $2130
};
static_assert(sizeof(PpuRegisters) == 64);
static_assert(offsetof(PpuRegisters, character_bases) == 10);
static_assert(offsetof(PpuRegisters, hscroll) == 14);
static_assert(offsetof(PpuRegisters, m7a) == 30);
static_assert(offsetof(PpuRegisters, fixed_colour) == 46);
static_assert(offsetof(PpuRegisters, window_selects) == 48);
static_assert(offsetof(PpuRegisters, window_logic) == 56);
static_assert(offsetof(PpuRegisters, cgadsub) == 62);

// Sprite tracking as the rollback trailer stores it (raw block).
struct PpuObjTracking {
  uint8_t oam_address;
  uint8_t oam_high_table;
  uint8_t oam_toggle;
  uint8_t oam_low_latch;
  int16_t last_tracked_line;
  int16_t previous_x[128];
  uint8_t reserved[2];
  uint32_t packed_attributes[128];
  uint8_t seen[16];
  uint8_t motion[128];
};
static_assert(sizeof(PpuObjTracking) == 920);
static_assert(offsetof(PpuObjTracking, packed_attributes) == 264);
static_assert(offsetof(PpuObjTracking, seen) == 776);

enum : uint32_t {
  kPpuFlagLineRenderer = 1u << 0,  // line renderer for BG modes 0-6, line-rate Mode 7
  kPpuFlagNoSpriteLimits = 1u << 3,
};

enum : int {
  kPpuLineBufferSize = 800,   // index = screen x + 272
  kPpuLineBufferOrigin = 272,
  kPpuMaxMargin = 272,
  kPpuBackdropCode = 0x0500,
};

struct Ppu {
  PpuRegisters regs;

  // Port and status latches (not saved).
  uint16_t vram_address;
  uint8_t vram_increment_after_high;
  uint8_t vram_remap_mode;
  uint8_t vram_increment;
  uint16_t vram_read_buffer;
  uint8_t cgram_address;
  uint8_t cgram_toggle;
  uint8_t cgram_low_latch;
  uint8_t oam_address;
  uint8_t oam_high_table;
  uint8_t oam_toggle;
  uint8_t oam_low_latch;
  uint8_t time_over;
  uint8_t range_over;
  uint8_t scroll_latch;
  uint8_t hscroll_latch;
  uint8_t mosaic_start;
  uint8_t mode7_latch;
  int32_t mode7_start_x;
  int32_t mode7_start_y;
  uint8_t interlace_field;
  uint8_t overscan_latch;
  uint8_t interlace_latch;
  uint16_t hcounter_latch;
  uint16_t vcounter_latch;
  uint8_t ophct_toggle;
  uint8_t opvct_toggle;
  uint8_t counters_latched;

  // Widescreen geometry.
  uint16_t left_extent;
  uint16_t right_extent;
  uint16_t margin;
  uint8_t bottom_extent;

  // Sprite tracking.
  int16_t last_tracked_line;
  int16_t previous_x[128];
  uint32_t packed_attributes[128];
  uint8_t seen[16];
  uint8_t motion[128];

  // Renderer state.
  uint8_t mosaic_size_cached;  // size + 1
  uint8_t brightness_cached;
  uint8_t line_has_sprites;
  uint32_t renderer_flags;
  uint16_t main_line[kPpuLineBufferSize];
  uint16_t sub_line[kPpuLineBufferSize];
  uint16_t obj_line[kPpuLineBufferSize];
  int32_t pitch;
  uint32_t* pixels;
  uint8_t brightness_table[63];
  uint8_t half_brightness_table[64];
  uint8_t mosaic_table[256];

  uint32_t vram_change_count;
  uint32_t oam_change_count;

  // Memories, contiguous: one block in the save state.
  uint16_t cgram[256];
  uint16_t oam[256];
  uint8_t oam_high[32];
  uint16_t vram[32768];

  // Renderer caches, not saved. Each keeps a copy of what it was built from and is rebuilt when
  // that differs, so writers (ports, DMA, state loads, tests) need not announce their writes.
  uint8_t obj_rows_valid;
  uint8_t obj_rows_key;  // OBSEL size bits, OBJ interlace
  uint8_t cgram_rgb_valid;
  uint8_t cgram_rgb_brightness;
  uint16_t obj_rows_source[256 + 16];  // OAM and its high table
  uint64_t obj_rows[256][2];           // bit s: sprite s covers that line
  uint16_t cgram_rgb_source[256];
  uint32_t cgram_rgb[256];             // CGRAM through the brightness table
};
static_assert(offsetof(Ppu, oam_high) == offsetof(Ppu, oam) + sizeof(Ppu::oam));
static_assert(offsetof(Ppu, vram) - offsetof(Ppu, cgram) == 1056);
static_assert(offsetof(Ppu, vram) + sizeof(Ppu::vram) - offsetof(Ppu, cgram) == 66592);

// What the PPU needs from the machine and the neighbouring subsystems. Every slot may be null;
// the default is stated per slot. ctx is passed back unchanged.
struct PpuMachineHooks {
  void* ctx;
  // Beam position: H counter in master cycles and V counter (line). Default: 0, 0 (no machine, so
  // counter latches read 0 and replay logging keys every write at line 0).
  void (*beam_position)(void* ctx, uint16_t* h_master_cycles, uint16_t* v_line);
  // The guest frame counter for the register-write ring. Default: 0.
  int32_t (*frame_counter)(void* ctx);
  // The last value the guest wrote to HDMAEN ($420C), taken into replay snapshots. Default: 0.
  uint8_t (*hdmaen_latch)(void* ctx);
  // After every VRAM data-port write, with the word address (the title glue's VRAM watch).
  void (*note_vram_write)(void* ctx, uint16_t word_address);
  // Widescreen world cache: VRAM store observer, layer activity and tile lookup. Default: no cache.
  void (*world_store_tile)(void* ctx, uint16_t word_address, uint16_t word);
  bool (*world_layer_active)(void* ctx, int layer);
  uint16_t (*world_lookup_tile)(void* ctx, int layer, int32_t screen_x, int32_t scrolled_y, uint16_t hscroll,
                                uint16_t tilemap_address, uint16_t vram_entry);
  // The cache's camera and V scroll of a layer: 16x16 tiles beyond the screen take their in-tile
  // position from the world.
  void (*world_camera)(void* ctx, int layer, int32_t* camera_x, int32_t* camera_y, int32_t* vscroll);
};

// Installs the hooks (copied); null restores the defaults.
void ppu_set_machine_hooks(const PpuMachineHooks* hooks);
const PpuMachineHooks* ppu_machine_hooks(void);

// Process-wide layer switch: bits 0-3 BG1-BG4, bit 4 OBJ.
extern uint8_t g_layer_mask;

// Lifecycle and output.
Ppu* ppu_create(void);
void ppu_destroy(Ppu* ppu);
void ppu_reset(Ppu* ppu);
void ppu_set_output(Ppu* ppu, uint32_t* pixels, int32_t pitch, uint32_t renderer_flags);
void ppu_set_widescreen_margin(Ppu* ppu, uint16_t margin);
void ppu_set_widescreen_extents(Ppu* ppu, int32_t left, int32_t right, int32_t bottom);

// Registers: reg is the low address byte ($00-$33 writable, $34-$3F readable).
void ppu_write(Ppu* ppu, uint8_t reg, uint8_t value);
uint8_t ppu_read(Ppu* ppu, uint8_t reg);
uint16_t ppu_vram_remap(uint8_t mode, uint16_t address);
// The CPU bus's 16-bit store to $2118: one word at the unremapped address, then one increment.
void ppu_vram_write_word(Ppu* ppu, uint16_t word);
// A general DMA's run of bytes: byte i is bytes[i * stride], written to register regs[(phase + i) & 3]
// exactly as ppu_write would. Runs into the VRAM data ports take a loop of their own.
void ppu_write_run(Ppu* ppu, const uint8_t regs[4], uint32_t phase, const uint8_t* bytes, int32_t stride,
                   uint32_t count);

// Frame steps.
void ppu_run_line(Ppu* ppu, int line);  // 0: start-of-frame step; 1-224: render that line
void ppu_latch_overscan(Ppu* ppu);
void ppu_vblank_oam_reload(Ppu* ppu);

// Sprites.
bool ppu_evaluate_obj_line(Ppu* ppu, int y);
int ppu_obj_x(const Ppu* ppu, int sprite);
void ppu_track_objs(Ppu* ppu, int line);
void ppu_get_obj_tracking(const Ppu* ppu, PpuObjTracking* out);
void ppu_set_obj_tracking(Ppu* ppu, const PpuObjTracking* in);
void ppu_reset_obj_tracking(Ppu* ppu);

// Save-state section ("PPU0").
void ppu_serialize(Ppu* ppu, StateStream* stream);

// The line renderer (BG modes 0-6).
void ppu_new_render_line(Ppu* ppu, int line);
// The per-pixel renderer (every mode; the fallback when the line renderer is off).
void ppu_old_render_line(Ppu* ppu, int line);
void ppu_handle_pixel(Ppu* ppu, int x, int line);
// Mode 7 at line rate with the per-pixel renderer's rules and output (the line renderer's choice
// for Mode 7).
void ppu_mode7_render_line(Ppu* ppu, int line);
// Front-most opaque layer at screen x (screen 0 main, 1 sub) with its 5-bit colour: 0-3 BG,
// 4 OBJ, 5 backdrop, 6 OBJ of palettes 0-3 (never blended).
int ppu_get_pixel(const Ppu* ppu, int x, int line, int screen, int* red, int* green, int* blue);
// Value of BG layer n at scrolled (X, Y) for a tile priority: 0 when transparent or of the other
// priority; 8bpp values carry the palette in bits 8-10.
int ppu_get_bg_pixel(const Ppu* ppu, int X, int Y, int n, int priority);
bool ppu_in_window(const Ppu* ppu, int layer, int x);
uint16_t ppu_opt_entry(const Ppu* ppu, int column, int row);
