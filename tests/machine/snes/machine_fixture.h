// A machine with recording stand-ins behind the device seam, for the machine's own tests.
// The stand-in PPU keeps 64 register bytes and logs every write with the write-source tag in
// force; its state section is the real section's frame ("PPU0", 66,656, then that many bytes).
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "machine/snes/snes.h"

namespace machine_test {

struct BusEvent {
  char kind;  // 'P' PPU register write, 'A' APU port write
  uint16_t address;
  uint8_t value;
  uint8_t source;  // the write-source tag at the time of the write

  bool operator==(const BusEvent& other) const {
    return kind == other.kind && address == other.address && value == other.value && source == other.source;
  }
};

struct Recorder {
  std::vector<BusEvent> events;
  uint8_t write_source = 0;
  int snapshots = 0;
  int disarms = 0;
  int ppu_reads_2137 = 0;
  std::vector<std::pair<uint16_t, uint8_t>> reg_log;
  uint8_t ppu_registers[0x40] = {};
  std::vector<uint8_t> ppu_payload = std::vector<uint8_t>(66656, 0);
  std::vector<double> apu_owed_seen;
};

extern Recorder g_recorder;

void install_recording_devices();
void install_default_seams();

// Saves the machine into a fresh buffer (current layout).
std::vector<uint8_t> save_state(Snes* snes);
// Loads bytes at the given version; true when the stream ended without error.
bool load_state(Snes* snes, const std::vector<uint8_t>& bytes, int version = 10);

// Writes DMA channel ch's registers $43x0-$43x6 through the bus: DMAP, the B address, the A
// address and bank, and the byte count.
void set_dma_channel(Snes* snes, int ch, uint8_t dmap, uint8_t b_address, uint8_t bank, uint16_t address,
                     uint16_t count);

}  // namespace machine_test

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::vector<uint8_t> wram_ = std::vector<uint8_t>(kSnesWramSize, 0);
  Snes* snes_ = nullptr;
};
