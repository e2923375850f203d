// Serial reads, the latch, the automatic read and the multitap slot tables.
#include "machine/joypad/joypad.h"

#include "services/state_stream.h"
#include "tests/machine/snes/machine_fixture.h"

namespace {

// JoypadWord bits, B upward.
constexpr uint16_t kB = 1 << 0, kY = 1 << 1, kSelect = 1 << 2, kStart = 1 << 3, kUp = 1 << 4, kDown = 1 << 5,
                   kLeft = 1 << 6, kRight = 1 << 7, kA = 1 << 8, kX = 1 << 9, kL = 1 << 10, kR = 1 << 11;

class JoypadTest : public MachineTest {
 protected:
  void strobe() {
    snes_write(snes_, 0x004016, 1);
    snes_write(snes_, 0x004016, 0);
  }
  void set_multitaps(int port1, int port2) {
    joypad_set_multitap(0, port1);
    joypad_set_multitap(1, port2);
  }
};

TEST_F(JoypadTest, AutoReadRegistersWithoutMultitap) {
  snes_->port1_word = kB;
  EXPECT_EQ(snes_read(snes_, 0x004219), 0x80);
  EXPECT_EQ(snes_read(snes_, 0x004218), 0x00);
  snes_->port1_word = kA | kR;
  EXPECT_EQ(snes_read(snes_, 0x004218), 0x90);
  snes_->port2_word = kY | kRight | kX;
  EXPECT_EQ(snes_read(snes_, 0x00421B), 0x41);
  EXPECT_EQ(snes_read(snes_, 0x00421A), 0x40);
  EXPECT_EQ(snes_read(snes_, 0x00421C), 0x00);
  EXPECT_EQ(joypad_reversed_byte(kB | kR, 0x4219), 0x80);
  EXPECT_EQ(joypad_reversed_byte(kB | kR, 0x4218), 0x10);
}

TEST_F(JoypadTest, SixteenSerialReadsThenOnes) {
  const uint16_t order[12] = {kB, kY, kSelect, kStart, kUp, kDown, kLeft, kRight, kA, kX, kL, kR};
  snes_->port1_word = kB | kStart | kLeft | kA | kR;
  strobe();
  for (int i = 0; i < 16; ++i) {
    uint8_t want = i < 12 ? ((snes_->port1_word & order[i]) ? 1 : 0) : 0;
    EXPECT_EQ(snes_read(snes_, 0x004016), want) << "read " << i;
  }
  EXPECT_EQ(snes_->serial_read_count[0], 16);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(snes_read(snes_, 0x004016), 1);
  EXPECT_EQ(snes_->serial_read_count[0], 16);
  // Port 2 is latched at the same time and reads on $4017.
  snes_->port2_word = kY;
  strobe();
  EXPECT_EQ(snes_read(snes_, 0x004017), 0);
  EXPECT_EQ(snes_read(snes_, 0x004017), 1);
}

TEST_F(JoypadTest, LatchHoldsWhileStrobeHighFollowsThePad) {
  snes_->port1_word = kB;
  snes_write(snes_, 0x004016, 1);
  EXPECT_EQ(snes_read(snes_, 0x004016), 1);  // strobe high: live B
  snes_->port1_word = 0;
  EXPECT_EQ(snes_read(snes_, 0x004016), 0);
  snes_->port1_word = kY;
  snes_write(snes_, 0x004016, 0);  // the falling edge latches once more
  snes_->port1_word = 0;
  EXPECT_EQ(snes_read(snes_, 0x004016), 0);
  EXPECT_EQ(snes_read(snes_, 0x004016), 1);
  EXPECT_EQ(snes_->latched_port_word[0], kY);
}

struct SlotCase {
  int port1, port2;
  int select1, select2;
  int want[2][2];  // [port][line]
  int pads;
};

TEST_F(JoypadTest, SlotTablesForTwoFiveAndEightPads) {
  const SlotCase cases[] = {
      {0, 0, 1, 1, {{0, -1}, {1, -1}}, 2},
      {0, 0, 0, 0, {{0, -1}, {1, -1}}, 2},
      {1, 0, 1, 1, {{0, 1}, {4, -1}}, 5},
      {1, 0, 0, 0, {{2, 3}, {4, -1}}, 5},
      {0, 1, 1, 1, {{0, -1}, {1, 2}}, 5},
      {0, 1, 0, 0, {{0, -1}, {3, 4}}, 5},
      {1, 1, 1, 1, {{0, 1}, {4, 5}}, 8},
      {1, 1, 0, 0, {{2, 3}, {6, 7}}, 8},
      {1, 1, 0, 1, {{2, 3}, {4, 5}}, 8},
  };
  for (const SlotCase& c : cases) {
    set_multitaps(c.port1, c.port2);
    snes_write(snes_, 0x004201, (uint8_t)(c.select1 << 6 | c.select2 << 7));
    EXPECT_EQ(joypad_pad_count(), c.pads);
    for (int port = 0; port < 2; ++port)
      for (int line = 0; line < 2; ++line)
        EXPECT_EQ(joypad_slot_for_line(port, line), c.want[port][line])
            << "taps " << c.port1 << c.port2 << " selects " << c.select1 << c.select2 << " port " << port << " line " << line;
  }
  EXPECT_EQ(joypad_slot_for_line(2, 0), -1);
}

TEST_F(JoypadTest, MultitapOnPortTwoServesSlotsOneToFour) {
  set_multitaps(0, 1);
  EXPECT_EQ(joypad_pad_count(), 5);
  joypad_set_pad(1, kB);
  joypad_set_pad(2, kY);
  joypad_set_pad(3, kB | kSelect);
  joypad_set_pad(4, kY | kSelect);
  snes_write(snes_, 0x004201, 0x00);  // WRIO bit 7 low: slots 3 and 4
  strobe();
  EXPECT_EQ(snes_read(snes_, 0x004017), 0x01);  // B: slot 3 on d0, slot 4 on d1
  EXPECT_EQ(snes_read(snes_, 0x004017), 0x02);  // Y
  EXPECT_EQ(snes_read(snes_, 0x004017), 0x03);  // Select
  snes_write(snes_, 0x004201, 0x80);  // select high: slots 1 and 2, with their own counter
  EXPECT_EQ(snes_read(snes_, 0x004017), 0x01);
  EXPECT_EQ(snes_read(snes_, 0x004017), 0x02);
  for (int i = 2; i < 16; ++i) snes_read(snes_, 0x004017);
  EXPECT_EQ(snes_read(snes_, 0x004017), 0x03);  // read 17: the present flags of slots 1 and 2
  EXPECT_EQ(snes_read(snes_, 0x004017), 0x03);  // then ones
  EXPECT_EQ(snes_->serial_read_count[1], 0);    // a multitap port does not count
}

TEST_F(JoypadTest, MultitapReadsAndAutoRead) {
  set_multitaps(1, 0);
  snes_write(snes_, 0x004016, 1);
  EXPECT_EQ(snes_read(snes_, 0x004016), 0x02);  // strobe high on a multitap port
  snes_write(snes_, 0x004016, 0);
  EXPECT_EQ(snes_read(snes_, 0x00421C), 0x00);  // no automatic read yet

  for (int slot = 0; slot < 8; ++slot) joypad_set_pad(slot, (uint16_t)(kB << slot));
  snes_->port2_word = kA;  // ignored: with a multitap the slots keep what was set
  snes_write(snes_, 0x004201, 0xC0);
  joypad_auto_read(snes_);
  EXPECT_EQ(snes_read(snes_, 0x004219), 0x80);  // JOY1 = slot 0 (B)
  EXPECT_EQ(snes_read(snes_, 0x00421D), 0x40);  // JOY3 = slot 1 (Y)
  EXPECT_EQ(snes_read(snes_, 0x00421B), 0x08);  // JOY2 = slot 4 (Up, bit 4 -> reversed bit 11)
  EXPECT_EQ(snes_read(snes_, 0x00421A), 0x00);
  EXPECT_EQ(joypad_block()->auto_result[1], 1 << 11);
  EXPECT_EQ(snes_read(snes_, 0x00421E), 0x00);  // JOY4: port 2 has no multitap
  snes_write(snes_, 0x004201, 0x00);
  joypad_auto_read(snes_);
  EXPECT_EQ(joypad_block()->auto_result[0], 1 << 13);  // slot 2 (Select)
  EXPECT_EQ(joypad_block()->auto_result[2], 1 << 12);  // slot 3 (Start)
  EXPECT_EQ(snes_->serial_read_count[0], 16);
  EXPECT_EQ(snes_read(snes_, 0x004016), 0x03);  // counter 16: present flags of slots 2 and 3
}

TEST_F(JoypadTest, EightPadsThroughTwoMultitaps) {
  set_multitaps(1, 1);
  EXPECT_EQ(joypad_pad_count(), 8);
  for (int slot = 0; slot < 8; ++slot) joypad_set_pad(slot, (uint16_t)(1u << slot));
  snes_write(snes_, 0x004201, 0x00);
  strobe();
  // Bit i of every read on port 2 with select low: d0 = slot 6, d1 = slot 7.
  for (int i = 0; i < 8; ++i) {
    uint8_t want = (uint8_t)((i == 6 ? 1 : 0) | (i == 7 ? 2 : 0));
    EXPECT_EQ(snes_read(snes_, 0x004017), want) << "bit " << i;
  }
}

TEST_F(JoypadTest, SwitchingAMultitapOffKeepsSlotsPresent) {
  set_multitaps(1, 1);
  set_multitaps(0, 0);
  for (int slot = 0; slot < 8; ++slot) EXPECT_EQ(joypad_block()->present[slot], 1);
  EXPECT_EQ(joypad_pad_count(), 2);
  snes_reset_machine(snes_, 0);  // reset marks only the first pad-count slots
  EXPECT_EQ(joypad_block()->present[2], 0);
  joypad_set_pad(9, 0xFFFF);  // ignored
  joypad_set_pad(0, 0xFFFF);
  EXPECT_EQ(joypad_block()->pad[0], 0x0FFF);
}

TEST_F(JoypadTest, SectionRoundTripsAndMasksOnLoad) {
  set_multitaps(1, 0);
  joypad_set_pad(3, kL);
  std::vector<uint8_t> bytes(58);
  StateStream out = state_stream_memory_writer(bytes.data(), bytes.size());
  joypad_serialize(&out);
  ASSERT_EQ(out.position, 58u);
  EXPECT_EQ(bytes[6] | bytes[7] << 8, kL);
  EXPECT_EQ(bytes[24], 1);
  bytes[6] = 0xFF;
  bytes[7] = 0xFF;  // slot 3 word beyond 12 bits
  bytes[25] = 7;    // multitap flag
  StateStream in = state_stream_memory_reader(bytes.data(), bytes.size());
  joypad_serialize(&in);
  EXPECT_EQ(joypad_block()->pad[3], 0x0FFF);
  EXPECT_EQ(joypad_block()->multitap[1], 1);
  EXPECT_EQ(joypad_pad_count(), 8);
  StateStream truncated = state_stream_memory_reader(bytes.data(), 20);
  joypad_set_pad(3, 0);
  joypad_serialize(&truncated);
  EXPECT_EQ(joypad_block()->pad[3], 0);
}

TEST_F(JoypadTest, NullMachineOrBadPortReadsOne) {
  EXPECT_EQ(joypad_read_serial(nullptr, 0), 1);
  EXPECT_EQ(joypad_read_serial(snes_, 2), 1);
}

}  // namespace
