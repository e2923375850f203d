/*
 * Connects the host to the single emulated machine. SnesInit installs the PPU, DMA, audio,
 * write-watch and coverage hooks, then builds the machine and loads the ROM. It also records the
 * dump's SHA-256 and resets the machine. snes_run_frame applies the pads and runs the title's
 * run_frame under the watchdog. It then does traces, counters and audio or mods ticks, each
 * optional and switched by an environment variable read once. snes_reset restarts the guest while
 * the CPU clock keeps running. Everything shares globals (g_snes, g_cpu, g_bridge, g_game_info),
 * and snes_set_game_info must come before a frame is run.
 */
#include "runtime/bridge/snes_runtime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "machine/apu/apu.h"
#include "machine/apu/dsp.h"
#include "machine/cart/cart.h"
#include "machine/joypad/joypad.h"
#include "machine/ppu/ppu.h"
#include "machine/snes/snes.h"
#include "machine/standard/standard_devices.h"
#include "services/emulator_lock.h"
#include "runtime/audio/audio_apu.h"
#include "runtime/audio/audio_clock.h"
#include "runtime/audio/audio_pump.h"
#include "runtime/bridge/aot.h"
#include "runtime/bridge/audio_ports.h"
#include "runtime/bridge/frame_driver.h"
#include "runtime/bridge/msu1_runtime.h"
#include "runtime/bridge/program_module.h"
#include "runtime/bridge_state.h"
#include "runtime/callstack.h"
#include "runtime/coverage/coverage.h"
#include "runtime/cpu_state.h"
#include "runtime/cpu_timing.h"
#include "runtime/interp_state.h"
#include "runtime/machine_api.h"
#include "runtime/runtime_hooks.h"
#include "services/digests.h"
#include "runtime/wlog.h"

// Without game info, or with no run_frame in it, snes_run_frame does nothing and returns false.
const GameInfo* g_game_info = nullptr;
CpuRegs* g_snes_cpu_regs = nullptr;
Dma* g_dma = nullptr;
Ppu* g_ppu = nullptr;
uint8_t* g_sram = nullptr;
uint32_t g_sram_size = 0;
// Goes up by one on every snes_reset.
uint64_t g_state_generation = 0;
void (*g_audio_pace_hook)(void) = nullptr;
// While this is set, snes_run_frame skips the audio frame boundary and the mods tick, and the
// deferred host callback does not run.
uint8_t g_runahead_active = 0;
// Every slot is optional, and each caller checks it for null. An empty msu1_configure falls back
// to snes_msu1_configure.
SnesRuntimeSeams g_snes_runtime_seams = {
    .cov_set_default = cov_set_default_enabled,
    .cov_reset_for_load = cov_reset_for_load,
    .cov_set_identity = cov_set_identity,
    .cov_set_generation_digest = cov_set_generation_digest,
    .cov_install_provider = cov_set_reason_provider,
    .cov_tick = cov_tick,
    .cov_set_shutdown_hook = cov_set_shutdown_hook,
    .cov_set_title_source = cov_set_title_source,
    .msu1_configure = nullptr,
    .mods_frame_tick = nullptr,
    .frame_dump = nullptr,
    .wram_write_watch = wlog_machine_write,
};

namespace {

// The SRAM size given to the machine that SnesInit builds when the ROM size is 0.
constexpr uint32_t kEmptyMachineSramSize = 2048;

// Blocks re-entry: if the host callback leads back into snes_run_deferred_host_callback on the
// same thread, that inner call returns at once.
thread_local bool g_host_hook_running = false;

// A frame-output trace: a process-wide switch read once, its file, its own frame count, and the copy
// of the bytes it last wrote.
struct ByteTrace {
  const char* variable;
  int32_t state;  // -1 not read, 0 off, 1 on
  FILE* file;
  uint32_t frames;
  uint8_t* copy;
  size_t size;
};
ByteTrace g_wram_trace = {"KORVANE_WRAM_TRACE_FILE", -1, nullptr, 0, nullptr, 0};
ByteTrace g_apuram_trace = {"KORVANE_APURAM_TRACE_FILE", -1, nullptr, 0, nullptr, 0};
ByteTrace g_dspreg_trace = {"KORVANE_DSPREG_TRACE_FILE", -1, nullptr, 0, nullptr, 0};

// KORVANE_DSPOUT: the S-DSP output ring, raw, from the position seen at the first frame.
int32_t g_dspout_state = -1;
FILE* g_dspout_file = nullptr;
bool g_dspout_started = false;
uint32_t g_dspout_position = 0;

bool g_multitap_read = false;
int32_t g_fps_switch = -1;
int64_t g_fps_second = -1;
int32_t g_fps_count = 0;

// The environment variable is read on the first call. The file is opened for appending, and a
// zeroed copy is sized by the first buffer it sees. The first frame logs every byte with old shown
// as 0. Later frames log only changed bytes, one JSON line each. If byte 0x1234 goes from 5 to 7
// on frame 3, the line reads f 3, adr 0x01234, old 0x05, val 0x07. If opening or allocation fails,
// the trace turns off until a reload.
void trace_frame(ByteTrace& trace, const uint8_t* bytes, size_t size) {
  if (trace.state < 0) {
    const char* path = std::getenv(trace.variable);
    trace.state = (path && path[0]) ? 1 : 0;
  }
  if (trace.state == 0 || !bytes || !size) return;
  if (!trace.file) {
    trace.file = std::fopen(std::getenv(trace.variable), "a");
    trace.copy = static_cast<uint8_t*>(std::calloc(1, size));
    if (!trace.file || !trace.copy) {
      if (trace.file) std::fclose(trace.file);
      std::free(trace.copy);
      trace.file = nullptr;
      trace.copy = nullptr;
      trace.state = 0;
      return;
    }
    trace.size = size;
  }
  const uint32_t frame = ++trace.frames;
  const bool first = frame == 1;
  // Later calls compare trace.size bytes, the size fixed by the first call.
  for (size_t i = 0; i < trace.size; ++i) {
    if (!first && bytes[i] == trace.copy[i]) continue;
    std::fprintf(trace.file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", frame,
                 (unsigned)i, first ? 0u : trace.copy[i], bytes[i]);
    trace.copy[i] = bytes[i];
  }
  // Writes are flushed every 30 frames, so up to 29 frames of lines can sit in the stdio buffer.
  if (frame % 30 == 0) std::fflush(trace.file);
}

Dsp* machine_dsp() { return g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr; }

// The first frame with a DSP only notes ring_write and writes nothing. Each later frame writes
// every sample from the last noted position up to the current one. Each sample is four bytes: left
// low, left high, right low, right high.
void dump_dsp_output() {
  if (g_dspout_state < 0) {
    const char* path = std::getenv("KORVANE_DSPOUT");
    g_dspout_state = (path && path[0]) ? 1 : 0;
  }
  Dsp* dsp = machine_dsp();
  if (g_dspout_state == 0 || !dsp) return;
  if (!g_dspout_file) {
    g_dspout_file = std::fopen(std::getenv("KORVANE_DSPOUT"), "wb");
    if (!g_dspout_file) {
      g_dspout_state = 0;
      return;
    }
  }
  const uint32_t write = dsp->ring_write;
  if (!g_dspout_started) {
    g_dspout_started = true;
    g_dspout_position = write;
    return;
  }
  // The position is unsigned and is masked only when indexing, so the loop still ends when the
  // write counter wraps.
  for (uint32_t pos = g_dspout_position; pos != write; ++pos) {
    const DspFrame& frame = dsp->ring[pos & kDspRingMask];
    const uint8_t bytes[4] = {(uint8_t)frame.left, (uint8_t)((uint16_t)frame.left >> 8), (uint8_t)frame.right,
                              (uint8_t)((uint16_t)frame.right >> 8)};
    std::fwrite(bytes, 1, sizeof bytes, g_dspout_file);
  }
  g_dspout_position = write;
}

// An unset or empty value changes nothing. An unknown value is reported and also changes nothing.
// Otherwise both ports are set at once.
void read_multitap_switch() {
  const char* value = std::getenv("SNES_MULTITAP");
  if (!value || !value[0]) return;
  int port1 = -1, port2 = -1;
  if (!std::strcmp(value, "off") || !std::strcmp(value, "none") || !std::strcmp(value, "0")) {
    port1 = 0, port2 = 0;
  } else if (!std::strcmp(value, "port1") || !std::strcmp(value, "1")) {
    port1 = 1, port2 = 0;
  } else if (!std::strcmp(value, "port2") || !std::strcmp(value, "2")) {
    port1 = 0, port2 = 1;
  } else if (!std::strcmp(value, "both") || !std::strcmp(value, "8")) {
    port1 = 1, port2 = 1;
  }
  if (port1 < 0) {
    std::fprintf(stderr,
                 "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) \xE2\x80\x94 ignoring\n", value);
    return;
  }
  joypad_set_multitap(0, port1);
  joypad_set_multitap(1, port2);
  std::fprintf(stderr, "korvane: multitap port1=%d port2=%d (%d seats)\n", port1, port2, joypad_pad_count());
}

// A pad word with both of Up/Down (bits 4-5) or both of Left/Right (bits 6-7) drops the pair.
uint16_t clear_opposites(uint16_t word) {
  // Example: 0x0034 has both bits 4 and 5 set, so it becomes 0x0004.
  if ((word & 0x30) == 0x30) word &= (uint16_t)~0x30;
  if ((word & 0xC0) == 0xC0) word &= (uint16_t)~0xC0;
  return word;
}

// The first call while the switch is on only notes the wall-clock second. Each later frame adds
// one to the count. When the second changes, the frames counted since the last report are printed.
void count_fps() {
  if (g_fps_switch < 0) g_fps_switch = std::getenv("KORVANE_FPS") ? 1 : 0;
  if (!g_fps_switch) return;
  const int64_t second = (int64_t)std::time(nullptr);
  if (g_fps_second < 0) {
    g_fps_second = second;
    g_fps_count = 0;
    return;
  }
  ++g_fps_count;
  if (second != g_fps_second) {
    std::fprintf(stderr, "[fps] %d fps (frame=%d)\n", g_fps_count, g_frame_counter);
    g_fps_count = 0;
    g_fps_second = second;
  }
}

// Adapts the title's run_frame to the watchdog's callback signature.
void run_title_frame(void*) { g_game_info->run_frame(); }

int32_t ppu_frame_counter_hook(void*) { return g_frame_counter; }
uint8_t ppu_hdmaen_latch_hook(void*) { return g_hdmaen_latch; }

// Holds 64 hex digits and a NUL. It is empty until a ROM loads and again after a forget.
char g_loaded_rom_sha256[65];

// The audio clock, the I/O access counters and the DRAM-refresh base start again from the CPU's
// current clock.
void restart_clock_accounting() {
  snes_audio_reset_clock(g_cpu.master_clock);
  g_main_cycles = 0;
  g_apu_port_cycles = 0;
  snes_set_refresh_state(0, g_cpu.master_clock);
}

// The machine and the runtime's copy of its HDMAEN back to power-on: the render pass takes its
// HDMA enables from that copy, so a stale one would run the tables of a machine that is gone.
void reset_machine(int clear_wram) {
  snes_reset_machine(g_snes, (uint8_t)clear_wram);
  g_hdmaen_latch = 0;
}

// Makes sure atexit is registered only once, however many times SnesInit runs.
bool g_coverage_exit_registered = false;

void install_coverage_callbacks() {
  const SnesRuntimeSeams& seams = g_snes_runtime_seams;
  if (seams.cov_install_provider) seams.cov_install_provider(aot_fallback_reason);
  if (seams.cov_set_title_source) seams.cov_set_title_source(snes_game_title_id);
  if (seams.cov_set_shutdown_hook) seams.cov_set_shutdown_hook(snes_coverage_finalize_at_exit);
  if (!g_coverage_exit_registered) {
    g_coverage_exit_registered = true;
    std::atexit(snes_coverage_finalize_at_exit);
  }
}

}  // namespace

void snes_coverage_finalize_at_exit(void) {
  if (g_coverage_hooks.checkpoint) g_coverage_hooks.checkpoint(snes_game_title_id());
}

void snes_set_game_info(const GameInfo* info) {
  g_game_info = info;
  // A null info, or a zero coverage_default, sets the coverage default to 0.
  if (g_snes_runtime_seams.cov_set_default) g_snes_runtime_seams.cov_set_default(info && info->coverage_default ? 1 : 0);
  // The MSU-1 reads its configuration here, after a mods commit has decided on a pack.
  if (g_snes_runtime_seams.msu1_configure)
    g_snes_runtime_seams.msu1_configure();
  else
    snes_msu1_configure();
}

void snes_dma_stall_callback(Snes* snes, uint64_t cycles) {
  // The CPU clock advances even when there is no machine.
  g_cpu.master_clock += cycles;
  if (!snes) return;
  // The stalled CPU cannot take a timer IRQ before the DMA ends, so the beam does not stop at one:
  // it covers the whole stall, and where HDMA next cuts into the transfer is measured from there.
  while (snes->master_clock < g_cpu.master_clock) {
    const uint64_t before = snes->master_clock;
    snes_run_to_clock(snes, g_cpu.master_clock);
    // If a run makes no progress, the loop stops instead of spinning.
    if (snes->master_clock == before) break;
  }
}

void snes_beam_position_callback(uint16_t* v, uint16_t* h) {
  if (v) *v = g_snes ? g_snes->v_counter : 0;
  if (h) *h = g_snes ? g_snes->h_counter : 0;
}

void snes_reset_timing(void) {
  g_frame_counter = 0;
  restart_clock_accounting();
}

// These values go to the machine's register copy, not g_cpu. They mean native mode, a stack at
// 0x01FF, direct page 0, 16-bit accumulator and index registers, binary mode and masked IRQs.
void snes_reset_cpu_registers(void) {
  if (!g_snes_cpu_regs) return;
  g_snes_cpu_regs->flag_e = 0;
  g_snes_cpu_regs->s = 0x01FF;
  g_snes_cpu_regs->d = 0;
  g_snes_cpu_regs->flag_m = 0;
  g_snes_cpu_regs->flag_x = 0;
  g_snes_cpu_regs->flag_d = 0;
  g_snes_cpu_regs->flag_i = 1;
}

const char* snes_loaded_rom_sha256(void) { return g_loaded_rom_sha256; }

void snes_forget_loaded_rom_sha256(void) { g_loaded_rom_sha256[0] = '\0'; }

Snes* SnesInit(const uint8_t* rom, int32_t size) {
  g_loaded_rom_sha256[0] = '\0';
  // The PPU's register-write ring and replay snapshots read the guest frame and HDMAEN from here.
  PpuMachineHooks ppu_hooks = *ppu_machine_hooks();
  ppu_hooks.frame_counter = ppu_frame_counter_hook;
  ppu_hooks.hdmaen_latch = ppu_hdmaen_latch_hook;
  ppu_set_machine_hooks(&ppu_hooks);
  snes_use_standard_devices();
  runtime_install_machine_hooks();
  snes_audio_install_port_hooks();
  snes_set_dma_time_hook(snes_dma_stall_callback);
  snes_set_write_watch_hook(g_snes_runtime_seams.wram_write_watch);
  aot_install_dispatch();
  // One machine per process; a second creation (tests, a bench) replaces the first.
  if (g_snes) {
    snes_destroy(g_snes);
    g_snes = nullptr;
    g_rom = nullptr;
    g_sram = nullptr;
    g_sram_size = 0;
  }
  g_snes = snes_create(g_ram);
  if (!g_snes) return nullptr;

  cpu_state_init(&g_cpu, g_ram);
  // The new machine's guest starts at its reset vector, never where an earlier machine's stopped.
  g_bridge = BridgeState{};
  // Setting resume to 0 makes the first frame fetch the reset vector.
  lle_reset();
  // The cartridge times its accesses from this field, which the frame driver moves forward.
  cart_set_clock_source(g_snes->cart, &g_cpu.access_start_clock);
  g_snes_cpu_regs = g_snes->cpu_regs;
  g_dma = g_snes->dma;
  g_ppu = g_snes->ppu;

  // With no ROM, the machine gets an unknown cart and 2048 bytes of SRAM. It skips coverage, the
  // digest, the timing reset and the register reset.
  if (size == 0) {
    cart_load(g_snes->cart, kCartUnknown, nullptr, 0, (int32_t)kEmptyMachineSramSize);
    if (g_game_info && g_game_info->machine_created) g_game_info->machine_created();
    reset_machine(1);
    g_snes->master_clock = g_cpu.master_clock;
  } else {
    // A null ROM, a negative size or a failed load returns null. The new machine stays in g_snes.
    if (!rom || size < 0 || !snes_load(g_snes, rom, size)) return nullptr;
    Cart* cart = g_snes->cart;
    g_rom = cart->rom;
    install_coverage_callbacks();
    if (g_snes_runtime_seams.cov_reset_for_load) g_snes_runtime_seams.cov_reset_for_load();

    // The identity is the dump as loaded, not the power-of-two mirror built from it.
    uint8_t digest[32];
    // Example: a 1.5 MiB dump mirrored up to 2 MiB has only its 1.5 MiB hashed.
    sha256_digest(cart->rom, cart->loaded_size < cart->rom_size ? cart->loaded_size : cart->rom_size, digest);
    char rom_hex[65];
    digest_to_hex(digest, sizeof digest, rom_hex);
    std::memcpy(g_loaded_rom_sha256, rom_hex, sizeof rom_hex);
    // With no module in force, the identity uses "main" and empty digests.
    const ProgramModule* module = program_module_in_force();
    const char* mapper = cart_type_name(cart->type);
    if (g_snes_runtime_seams.cov_set_identity) {
      g_snes_runtime_seams.cov_set_identity(rom_hex, module ? module->id : "main",
                                            module && module->program_digest ? module->program_digest : "", mapper);
    }
    if (g_snes_runtime_seams.cov_set_generation_digest) {
      g_snes_runtime_seams.cov_set_generation_digest(module && module->generation_digest ? module->generation_digest
                                                                                         : "");
    }
    // The title's hook sees the loaded cart before the machine is reset to power-on.
    if (g_game_info && g_game_info->machine_created) g_game_info->machine_created();
    reset_machine(1);
    snes_reset_timing();
    // The machine clock is lined up with the CPU clock, so the next catch-up starts from there.
    g_snes->master_clock = g_cpu.master_clock;
    snes_reset_cpu_registers();
  }
  g_sram = g_snes->cart->sram;
  // A cart without SRAM leaves g_sram null and its size 0.
  g_sram_size = g_sram ? g_snes->cart->sram_size : 0;
  snes_audio_connect_apu(g_snes->apu);
  return g_snes;
}

// Always returns false. The low 12 bits of input are pad 1 and the next 12 are pad 2. For
// 0x005030, pad 1 is 0x030, which clear_opposites turns into 0, and pad 2 is 0x005.
bool snes_run_frame(uint32_t input) {
  if (!g_game_info || !g_game_info->run_frame) return false;
  // filter_input may rewrite the input. If it returns false, the frame is dropped before anything
  // runs, and the frame counter stays where it is.
  if (g_game_info->filter_input && !g_game_info->filter_input(&input)) return false;
  if (!g_multitap_read) {
    g_multitap_read = true;
    read_multitap_switch();
  }
  const uint16_t pad1 = clear_opposites((uint16_t)(input & 0xFFF));
  const uint16_t pad2 = clear_opposites((uint16_t)((input >> 12) & 0xFFF));
  if (g_snes) {
    g_snes->port1_word = pad1;
    g_snes->port2_word = pad2;
  }
  joypad_set_pad(0, pad1);
  joypad_set_pad(1, pad2);
  snes_apu_frame_start(g_cpu.master_clock, g_frame_counter);

  watchdog_arm();
  watchdog_run_frame(run_title_frame, nullptr);

  if (g_snes_runtime_seams.frame_dump) g_snes_runtime_seams.frame_dump(g_frame_counter, g_ram);
  trace_frame(g_wram_trace, g_ram, 0x2000);
  trace_frame(g_apuram_trace, g_snes && g_snes->apu ? g_snes->apu->aram : nullptr, kApuAramSize);
  // sizeof does not evaluate its operand, so the size is known even when there is no DSP. A null
  // buffer then only skips that trace's write.
  trace_frame(g_dspreg_trace, machine_dsp() ? machine_dsp()->registers : nullptr, sizeof machine_dsp()->registers);
  dump_dsp_output();
  // The counter goes up after the dumps, so frame_dump sees this frame's number, and the APU
  // boundary and later steps see the next one.
  g_frame_counter += 1;
  if (g_snes_runtime_seams.cov_tick) g_snes_runtime_seams.cov_tick();
  if (!g_runahead_active) {
    snes_apu_frame_boundary(g_cpu.master_clock, g_frame_counter);
    if (g_snes_runtime_seams.mods_frame_tick) g_snes_runtime_seams.mods_frame_tick();
  }
  count_fps();
  if (g_game_info->end_frame) g_game_info->end_frame();
  return false;
}

void snes_reset(int32_t flags) {
  g_state_generation += 1;
  restart_clock_accounting();

  // The guest restarts from the reset vector: fresh registers (the clock keeps running, so every
  // catch-up that follows it never sees time go backwards), no half-finished bridge run, and the
  // frame driver back at its first frame.
  const uint64_t cycles = g_cpu.cycles;
  const uint64_t master_clock = g_cpu.master_clock;
  // Before the CPU is first set up, wram falls back to g_ram.
  uint8_t* wram = g_cpu.wram ? g_cpu.wram : g_ram;
  cpu_state_init(&g_cpu, wram);
  g_cpu.cycles = cycles;
  g_cpu.master_clock = master_clock;
  g_cpu.access_start_clock = master_clock;
  g_bridge = BridgeState{};
  callstack_clear();
  lle_reset();
  if (g_game_info && g_game_info->reset) g_game_info->reset();

  if (g_snes) {
    // Order matters: the title's reset hook runs first, then the machine returns to power-on, then
    // the register copy is reset.
    reset_machine(1);
    g_snes->master_clock = g_cpu.master_clock;
  }
  snes_reset_cpu_registers();
  // Bit 0 of flags keeps SRAM. Without it, all of SRAM is zeroed.
  if (!(flags & 1) && g_sram && g_sram_size) std::memset(g_sram, 0, g_sram_size);
  // The audio pump is reset under the emulator lock.
  LockEmulator();
  snes_audio_reset_pump();
  UnlockEmulator();
  g_frame_counter = 0;
  if (g_game_info && g_game_info->on_reset) g_game_info->on_reset();
}

void snes_set_joypad(int32_t pad, uint16_t word) {
  // Seats 0 to 7 are accepted. Only seats 0 and 1 also update the machine's port words, with the
  // value cut to 12 bits after clearing opposites.
  if (pad < 0 || pad > 7) return;
  word = (uint16_t)(clear_opposites(word) & 0xFFF);
  joypad_set_pad(pad, word);
  if (!g_snes) return;
  if (pad == 0) g_snes->port1_word = word;
  if (pad == 1) g_snes->port2_word = word;
}

int32_t snes_input_seat_count(void) { return joypad_pad_count(); }

void snes_set_runahead_active(uint8_t active) { g_runahead_active = active; }

uint64_t snes_state_generation(void) { return g_state_generation; }

const char* snes_game_title_id(void) {
  return g_game_info && g_game_info->title_id ? g_game_info->title_id : "unknown";
}

void snes_set_deferred_host_callback(void (*callback)(void)) { g_audio_pace_hook = callback; }

void snes_run_deferred_host_callback(void) {
  if (!g_audio_pace_hook || g_runahead_active) return;
  if (g_host_hook_running) return;
  g_host_hook_running = true;
  g_audio_pace_hook();
  g_host_hook_running = false;
}

// Closes the files, frees the copies and sets every switch back to unread. The next frame then
// reads the environment again. Each trace's first frame afterwards logs all bytes again.
void snes_runtime_reload_switches(void) {
  g_multitap_read = false;
  g_fps_switch = -1;
  g_fps_second = -1;
  g_fps_count = 0;
  if (g_dspout_file) std::fclose(g_dspout_file);
  g_dspout_file = nullptr;
  g_dspout_state = -1;
  g_dspout_started = false;
  g_dspout_position = 0;
  for (ByteTrace* trace : {&g_wram_trace, &g_apuram_trace, &g_dspreg_trace}) {
    if (trace->file) std::fclose(trace->file);
    std::free(trace->copy);
    trace->file = nullptr;
    trace->copy = nullptr;
    trace->state = -1;
    trace->frames = 0;
    trace->size = 0;
  }
}

// Clears the bridge, the interpreter, the call stack, the frame driver, the compiled-entry tables,
// the guard counts, g_memsel and the switches. The machine and g_cpu stay as they are.
void snes_runtime_reset_state(void) {
  g_bridge = BridgeState{};
  g_in_interpreter = 0;
  g_interp_insn_addr = 0;
  std::memset(&g_interp, 0, sizeof g_interp);
  callstack_clear();
  lle_reset();
  aot_set_tables(nullptr, 0, nullptr, 0);
  ram_guard_reset_counts();
  g_memsel = 0;
  snes_runtime_reload_switches();
}
