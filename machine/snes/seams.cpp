// Default slots of the device and runtime seams, and the tables in force.
#include "machine/snes/seams.h"

#include "machine/snes/snes.h"

// PPU defaults: there is no device object, so snes_create stores a null ppu and snes_destroy skips
// ppu_destroy. Reads answer 0, and every write, log and state call does nothing.
static Ppu* default_ppu_create(Snes*) { return nullptr; }
static void default_ppu_destroy(Ppu*) {}
static void default_ppu_reset(Ppu*) {}
static uint8_t default_ppu_read(Ppu*, uint16_t) { return 0; }
static void default_ppu_write(Ppu*, uint16_t, uint8_t) {}
static void default_ppu_serialize(Ppu*, StateStream*) {}
static void default_ppu_replay_snapshot(void) {}
static void default_ppu_replay_disarm(void) {}
static void default_ppu_reg_log_append(uint16_t, uint8_t) {}
static void default_ppu_replay_log(uint16_t, uint16_t, uint8_t) {}
static void default_ppu_set_write_source(uint8_t) {}
static uint16_t default_ppu_vram_address(Ppu*) { return 0; }
// Looks up ppu_write in the table in force at each call, so a table that installs only ppu_write
// still gets general-DMA runs byte by byte. Example: regs {0x18,0x19,0x18,0x19}, phase 1, count 3
// writes $2119, $2118, $2119. A negative stride walks the bytes backwards.
static void default_ppu_write_run(Ppu* ppu, const uint8_t regs[4], uint32_t phase, const uint8_t* bytes,
                                  int32_t stride, uint32_t count) {
  const SnesDeviceHooks* hooks = snes_device_hooks();
  for (uint32_t i = 0; i < count; ++i, bytes += stride)
    hooks->ppu_write(ppu, (uint16_t)(0x2100 + regs[(phase + i) & 3]), *bytes);
}
// APU defaults follow the PPU ones: a null device, port reads of 0 and port writes dropped.
static Apu* default_apu_create(Snes*) { return nullptr; }
static void default_apu_destroy(Apu*) {}
static void default_apu_reset(Apu*) {}
static uint8_t default_apu_read_port(Apu*, uint8_t) { return 0; }
static void default_apu_write_port(Apu*, uint8_t, uint8_t) {}
// Without an audio unit there is nobody to owe cycles to.
static uint32_t default_apu_run_owed_cycles(Apu*, double* owed) {
  *owed = 0;
  return 0;
}
static void default_apu_serialize(Apu*, StateStream*) {}

// Positional, so the entries must stay in the field order of SnesDeviceHooks. A new slot needs an
// entry here and a TW_FILL_SLOT in snes_set_device_hooks.
static const SnesDeviceHooks kDefaultDeviceHooks = {
    default_ppu_create,       default_ppu_destroy,          default_ppu_reset,
    default_ppu_read,         default_ppu_write,            default_ppu_serialize,
    default_ppu_replay_snapshot, default_ppu_replay_disarm, default_ppu_reg_log_append,
    default_ppu_replay_log,   default_ppu_set_write_source, default_ppu_vram_address,
    default_ppu_write_run,
    default_apu_create,       default_apu_destroy,          default_apu_reset,
    default_apu_read_port,    default_apu_write_port,       default_apu_run_owed_cycles,
    default_apu_serialize,
};

static void default_lock(void) {}
static void default_unlock(void) {}
static void default_apu_port_sync(Snes*) {}
static uint8_t default_apu_port_read_hooks(uint8_t, uint8_t value) { return value; }
static void default_audio_diag_port_read(uint8_t, uint8_t) {}
// Keeps only the low two address bits as the port, so $2140 and $2144 both reach port 0. It goes
// through the device table in force, so an installed apu_write_port receives the byte.
static void default_apu_port_write(Snes* snes, uint16_t address, uint8_t value) {
  snes_device_hooks()->apu_write_port(snes->apu, (uint8_t)(address & 3), value);
}
static int default_in_interpreter(void) { return 0; }
static void default_set_hdmaen_latch(uint8_t) {}
static int32_t default_synthetic_sram_size(void) { return 0; }
static void default_set_open_bus(uint8_t) {}
static void default_note_coprocessor_cost(uint8_t, uint32_t, uint8_t, uint8_t, uint32_t) {}

// Follows the same positional rule as the device table, against the field order of
// SnesRuntimeHooks.
static const SnesRuntimeHooks kDefaultRuntimeHooks = {
    default_lock,
    default_unlock,
    default_apu_port_sync,
    default_apu_port_read_hooks,
    default_audio_diag_port_read,
    default_apu_port_write,
    default_in_interpreter,
    default_set_hdmaen_latch,
    default_synthetic_sram_size,
    default_set_open_bus,
    default_note_coprocessor_cost,
};

// The tables in force start as full copies of the defaults, so lookups before any install never
// meet a null slot. Both tables are process-wide and shared by every Snes.
static SnesDeviceHooks g_device_hooks = kDefaultDeviceHooks;
static SnesRuntimeHooks g_runtime_hooks = kDefaultRuntimeHooks;

// Expands to a bare if that reads the locals out and defaults, so it works only inside the two
// setters below.
#define TW_FILL_SLOT(slot) \
  if (!out.slot) out.slot = defaults.slot;

// Fills every slot in a local copy before assigning it, so g_device_hooks never holds a null slot
// and the caller's table is not referenced after the call.
void snes_set_device_hooks(const SnesDeviceHooks* hooks) {
  const SnesDeviceHooks& defaults = kDefaultDeviceHooks;
  SnesDeviceHooks out = hooks ? *hooks : defaults;
  TW_FILL_SLOT(ppu_create) TW_FILL_SLOT(ppu_destroy) TW_FILL_SLOT(ppu_reset) TW_FILL_SLOT(ppu_read)
  TW_FILL_SLOT(ppu_write) TW_FILL_SLOT(ppu_serialize) TW_FILL_SLOT(ppu_replay_snapshot)
  TW_FILL_SLOT(ppu_replay_disarm) TW_FILL_SLOT(ppu_reg_log_append) TW_FILL_SLOT(ppu_replay_log)
  TW_FILL_SLOT(ppu_set_write_source) TW_FILL_SLOT(ppu_vram_address) TW_FILL_SLOT(ppu_write_run)
  TW_FILL_SLOT(apu_create)
  TW_FILL_SLOT(apu_destroy) TW_FILL_SLOT(apu_reset) TW_FILL_SLOT(apu_read_port) TW_FILL_SLOT(apu_write_port)
  TW_FILL_SLOT(apu_run_owed_cycles) TW_FILL_SLOT(apu_serialize)
  g_device_hooks = out;
}

// Follows the same steps as snes_set_device_hooks, over all eleven runtime slots.
void snes_set_runtime_hooks(const SnesRuntimeHooks* hooks) {
  const SnesRuntimeHooks& defaults = kDefaultRuntimeHooks;
  SnesRuntimeHooks out = hooks ? *hooks : defaults;
  TW_FILL_SLOT(lock_emulator) TW_FILL_SLOT(unlock_emulator) TW_FILL_SLOT(apu_port_sync)
  TW_FILL_SLOT(apu_port_read_hooks) TW_FILL_SLOT(audio_diag_port_read)
  TW_FILL_SLOT(apu_port_write) TW_FILL_SLOT(in_interpreter) TW_FILL_SLOT(set_hdmaen_latch)
  TW_FILL_SLOT(synthetic_sram_size) TW_FILL_SLOT(set_open_bus) TW_FILL_SLOT(note_coprocessor_cost)
  g_runtime_hooks = out;
}

#undef TW_FILL_SLOT

// The pointer never changes, so callers that keep it see later installs. Devices already built by
// snes_create stay those of the table that was in force at creation.
const SnesDeviceHooks* snes_device_hooks(void) { return &g_device_hooks; }
const SnesRuntimeHooks* snes_runtime_hooks(void) { return &g_runtime_hooks; }
