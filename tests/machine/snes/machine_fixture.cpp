/*
 * Provides a fake PPU and APU, installed as device hooks, that log register accesses, port writes,
 * snapshots and disarms into the shared g_recorder. Alongside them are helpers that reset every
 * global seam, save and load machine state through memory streams, and program a DMA channel
 * through its registers. The hooks are process-wide, so SetUp installs the defaults before the
 * recording devices, then creates and hard-resets the machine and clears the logged events.
 * TearDown destroys the machine before restoring the defaults.
 */
#include "tests/machine/snes/machine_fixture.h"

#include "machine/cart/cart.h"
#include "machine/joypad/joypad.h"
#include "services/state_stream.h"
#include "tests/support/state_bytes.h"

namespace machine_test {

Recorder g_recorder;

// The fakes never dereference these; they only give the device handles distinct non-null
// addresses.
static char g_fake_ppu_object;
static char g_fake_apu_object;

static Ppu* ppu_create(Snes*) { return reinterpret_cast<Ppu*>(&g_fake_ppu_object); }
static void ppu_destroy(Ppu*) {}
// Registers are kept by address & $3F, so addresses that share the low six bits share a slot.
static uint8_t ppu_read(Ppu*, uint16_t address) {
  if (address == 0x2137) g_recorder.ppu_reads_2137++;
  return g_recorder.ppu_registers[address & 0x3F];
}
static void ppu_write(Ppu*, uint16_t address, uint8_t value) {
  g_recorder.ppu_registers[address & 0x3F] = value;
  // Each write is logged with the source last set through ppu_set_write_source.
  g_recorder.events.push_back({'P', address, value, g_recorder.write_source});
}
static void ppu_serialize(Ppu*, StateStream* stream) {
  // A fixed tag and size precede the payload, so the section's length depends only on ppu_payload.
  uint32_t tag = 0x30555050, size = 66656;
  state_transfer_u32(stream, &tag);
  state_transfer_u32(stream, &size);
  state_transfer(stream, g_recorder.ppu_payload.data(), g_recorder.ppu_payload.size());
}
static void ppu_replay_snapshot(void) { g_recorder.snapshots++; }
static void ppu_replay_disarm(void) { g_recorder.disarms++; }
static void ppu_reg_log_append(uint16_t reg, uint8_t value) { g_recorder.reg_log.push_back({reg, value}); }
static void ppu_set_write_source(uint8_t source) { g_recorder.write_source = source; }
static Apu* apu_create(Snes*) { return reinterpret_cast<Apu*>(&g_fake_apu_object); }
static void apu_destroy(Apu*) {}
// Answers $40 + port, so tests can tell which port was read.
static uint8_t apu_read_port(Apu*, uint8_t port) { return (uint8_t)(0x40 + port); }
static void apu_write_port(Apu*, uint8_t port, uint8_t value) {
  g_recorder.events.push_back({'A', port, value, g_recorder.write_source});
}
// The stand-in takes what it is owed and leaves a quarter cycle, so the test sees both directions.
static uint32_t apu_run_owed_cycles(Apu*, double* owed) {
  g_recorder.apu_owed_seen.push_back(*owed);
  *owed = 0.25;
  return 0;
}

void install_recording_devices() {
  // Replacing the recorder gives each test fresh counters and logs.
  g_recorder = Recorder();
  SnesDeviceHooks hooks = {};
  hooks.ppu_create = ppu_create;
  hooks.ppu_destroy = ppu_destroy;
  hooks.ppu_read = ppu_read;
  hooks.ppu_write = ppu_write;
  hooks.ppu_serialize = ppu_serialize;
  hooks.ppu_replay_snapshot = ppu_replay_snapshot;
  hooks.ppu_replay_disarm = ppu_replay_disarm;
  hooks.ppu_reg_log_append = ppu_reg_log_append;
  hooks.ppu_set_write_source = ppu_set_write_source;
  hooks.apu_create = apu_create;
  hooks.apu_destroy = apu_destroy;
  hooks.apu_read_port = apu_read_port;
  hooks.apu_write_port = apu_write_port;
  hooks.apu_run_owed_cycles = apu_run_owed_cycles;
  snes_set_device_hooks(&hooks);
}

void install_default_seams() {
  snes_set_device_hooks(nullptr);
  snes_set_runtime_hooks(nullptr);
  snes_set_dma_time_hook(nullptr);
  snes_set_write_watch_hook(nullptr);
  snes_set_timer_irqs_enabled(1);
  snes_set_state_version(10);
  // Removes the coprocessor ops of every cartridge type from kCartSuperFx up to the count.
  for (CartType type = kCartSuperFx; type < kCartTypeCount; ++type) cart_set_coprocessor_ops(type, nullptr);
  joypad_set_multitap(0, 0);
  joypad_set_multitap(1, 0);
}

std::vector<uint8_t> save_state(Snes* snes) {
  uint8_t error = 0;
  std::vector<uint8_t> bytes =
      tw_test::serialize_to_bytes([snes](StateStream* stream) { snes_serialize(snes, stream); }, &error);
  EXPECT_EQ(error, 0);
  return bytes;
}

bool load_state(Snes* snes, const std::vector<uint8_t>& bytes, int version) {
  // The version holds only for this read and is set back to 10 afterwards; the result reports
  // whether the stream finished without error.
  snes_set_state_version(version);
  StateStream in = state_stream_memory_reader(bytes.data(), bytes.size());
  snes_serialize(snes, &in);
  snes_set_state_version(10);
  return in.error == 0;
}

void set_dma_channel(Snes* snes, int ch, uint8_t dmap, uint8_t b_address, uint8_t bank, uint16_t address,
                     uint16_t count) {
  // Channel ch's registers start at $43x0, 16 apart: DMAP, B address, A address low/high, bank,
  // count low/high.
  uint32_t base = 0x004300 + ch * 0x10;
  snes_write(snes, base + 0, dmap);
  snes_write(snes, base + 1, b_address);
  snes_write(snes, base + 2, (uint8_t)address);
  snes_write(snes, base + 3, (uint8_t)(address >> 8));
  snes_write(snes, base + 4, bank);
  snes_write(snes, base + 5, (uint8_t)count);
  snes_write(snes, base + 6, (uint8_t)(count >> 8));
}

}  // namespace machine_test

void MachineTest::SetUp() {
  machine_test::install_default_seams();
  machine_test::install_recording_devices();
  snes_ = snes_create(wram_.data());
  ASSERT_NE(snes_, nullptr);
  snes_reset_machine(snes_, 1);
  // Drops the events from creation and reset, so tests see only their own.
  machine_test::g_recorder.events.clear();
}

void MachineTest::TearDown() {
  snes_destroy(snes_);
  // Restores the defaults so hooks set in this test do not reach the next one.
  machine_test::install_default_seams();
}
