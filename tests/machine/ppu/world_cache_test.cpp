// Widescreen world cache: the per-frame copy of the visible tilemap (narrow and wide maps, the
// partial column), VRAM writes placed by the camera and its direction, the map's bounds, lookups
// beyond the screen edges, clearing, and positions outside the 4096 x 512 world.
#include <gtest/gtest.h>

#include "machine/ppu/ppu.h"
#include "machine/ppu/world_cache.h"

namespace {

constexpr uint16_t kMapBase = 0x0400;
constexpr uint16_t kMiss = 0xBEEF;  // the VRAM entry a lookup falls back to

class WorldCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ppu = ppu_create();
    ASSERT_NE(ppu, nullptr);
    ppu->regs.bgmode = 0x01;
    ppu->regs.bgsc[0] = (uint8_t)(kMapBase >> 8);
    fill_map(0);
    ws_world_clear();
  }
  void TearDown() override {
    ws_world_clear();
    ppu_destroy(ppu);
  }
  // Each map entry names its tilemap column and row, plus a generation tag.
  void fill_map(int tag) {
    for (int c = 0; c < 64; ++c)
      for (int r = 0; r < 32; ++r) ppu->vram[map_address(c, r)] = entry(c, r, tag);
  }
  static uint16_t entry(int c, int r, int tag) { return (uint16_t)(tag << 12 | r << 6 | c); }
  static uint16_t map_address(int c, int r) { return (uint16_t)(kMapBase + (c >= 32 ? 0x400 : 0) + r * 32 + (c & 31)); }
  // One frame of the title glue: camera, the BG1 scroll equal to it, the update.
  void frame(int32_t camera_x, int32_t camera_y) {
    ws_world_enable_layer(0, camera_x, camera_y);
    ws_world_set_scroll(0, camera_x & 0x3FF, camera_y & 0x3FF);
    ws_world_update(ppu);
  }
  // The entry drawn at screen x on screen line 0 (camera Y as the scroll).
  uint16_t at(int32_t screen_x) { return ws_world_lookup_tile(0, screen_x, ws_world_scroll_y(0), 0, 0, kMiss); }

  Ppu* ppu = nullptr;
};

TEST_F(WorldCacheTest, CameraAt256FillsWorldColumns32To63) {
  frame(256, 0);
  EXPECT_TRUE(ws_world_layer_active(0));
  EXPECT_FALSE(ws_world_layer_active(1));
  EXPECT_EQ(at(-8), kMiss);  // world column 31 was never on screen
  fill_map(1);
  frame(512, 0);
  // Columns 32-63 keep what the map showed while the camera stood at 256.
  EXPECT_EQ(at(-256), entry(0, 0, 0));
  EXPECT_EQ(at(-8), entry(31, 0, 0));
  EXPECT_EQ(at(-264), kMiss);
  EXPECT_EQ(at(256), kMiss);
}

TEST_F(WorldCacheTest, TilesOnScreenAlwaysComeFromVram) {
  frame(256, 0);
  fill_map(1);
  frame(256, 0);
  for (int x : {0, 8, 120, 248}) EXPECT_EQ(at(x), kMiss) << x;
  // A tile reaching past the right edge is looked up (world column 32 + 31 at camera 256).
  EXPECT_EQ(at(250), entry(31, 0, 1));
}

TEST_F(WorldCacheTest, ClearForgetsEverythingAndTurnsLayersOff) {
  frame(256, 0);
  frame(512, 0);
  ASSERT_EQ(at(-8), entry(31, 0, 0));
  ws_world_clear();
  EXPECT_FALSE(ws_world_layer_active(0));
  EXPECT_EQ(at(-8), kMiss);
  frame(512, 0);
  EXPECT_EQ(at(-8), kMiss);
  EXPECT_EQ(at(-256), kMiss);
}

TEST_F(WorldCacheTest, VramWritesLandByCameraAndOnlyInsideTheLayersMap) {
  ppu->regs.bgsc[0] = (uint8_t)((kMapBase >> 8) | 1);  // 64 tiles wide
  frame(0, 0);
  frame(8, 0);  // moving right: a write to the other half belongs to the next page
  // Tilemap column 33 (right half), row 2 is world column 33, just past the right edge.
  ws_world_store_tile(map_address(33, 2), 0x1234);
  EXPECT_EQ(ws_world_lookup_tile(0, 256, 16, 0, 0, kMiss), 0x1234);
  // Writes past either end of the map are not the layer's: had they been taken, they would
  // have landed on world (row 0, column 0) and (row 31, column 63).
  ws_world_store_tile((uint16_t)(kMapBase + 0x800), 0x5555);
  ws_world_store_tile((uint16_t)(kMapBase - 1), 0x6666);
  EXPECT_EQ(ws_world_lookup_tile(0, -8, 0, 0, 0, kMiss), entry(0, 0, 0));
  EXPECT_EQ(ws_world_lookup_tile(0, 63 * 8 - 8, 31 * 8, 0, 0, kMiss), kMiss);
}

// A wide map with the camera moving left at column 0: a write to the other half belongs to page
// -1, a negative world column. It must be dropped, not stored one row up or before the cells.
TEST_F(WorldCacheTest, NegativeWorldColumnsAreDropped) {
  ppu->regs.bgsc[0] = (uint8_t)((kMapBase >> 8) | 1);
  frame(8, 8);
  frame(0, 8);
  ws_world_store_tile(map_address(32, 1), 0x4321);  // world (row 1, column -32)
  frame(8, 0);
  frame(0, 0);
  ws_world_store_tile(map_address(32, 0), 0x4321);  // world (row 0, column -32): before the cells
  // Row 1 column -32 would have been row 0 column 4064 in the linear cell index.
  frame(4065 * 8, 0);
  EXPECT_EQ(at(-8), kMiss);
}

TEST_F(WorldCacheTest, PositionsBeyondTheWorldAreDropped) {
  frame(4088 * 8, 0);  // columns 4088-4119: the last 24 do not exist
  EXPECT_EQ(at(-8), kMiss);
  frame(4090 * 8, 0);
  EXPECT_EQ(at(-16), entry(4088 & 31, 0, 0));
  EXPECT_EQ(at(64), kMiss);  // on screen
  EXPECT_EQ(at(6 * 8 + 256), kMiss);  // column 4096 + 32: outside
  frame(0, 500 * 8);  // rows 500-528: the last 17 do not exist
  ws_world_store_tile(map_address(3, 0), 0x7777);  // world row 512
  frame(-64, -64);  // a negative camera puts every copied tile outside
  EXPECT_EQ(at(-8), kMiss);
}

// A narrow map: a write to the column just left of the screen while the camera moves left is
// that column; moving right, the same tilemap column is the one at the right edge.
TEST_F(WorldCacheTest, NarrowMapWritesFollowTheCameraDirection) {
  frame(256, 0);
  frame(248, 0);  // moving left: tilemap column 30 is world column 30, just past the left edge
  ws_world_store_tile(map_address(30, 0), 0x1111);
  EXPECT_EQ(at(-8), 0x1111);
  ws_world_clear();
  frame(240, 0);
  frame(248, 0);  // moving right: the same column is world column 62, on screen
  ws_world_store_tile(map_address(30, 0), 0x2222);
  EXPECT_EQ(at(-8), entry(30, 0, 0));  // as the update at camera 240 saw it
  frame(504, 0);
  EXPECT_EQ(at(-8), 0x2222);
}

// A wide map: the other half of the map is the page before the camera's while it moves left and
// the page after it while it moves right.
TEST_F(WorldCacheTest, WideMapWritesToTheOtherHalfFollowTheCameraDirection) {
  ppu->regs.bgsc[0] = (uint8_t)((kMapBase >> 8) | 1);
  frame(520, 0);
  frame(512, 0);  // page 2 in the left half; moving left, the right half is page 1
  ws_world_store_tile(map_address(63, 0), 0x3333);
  EXPECT_EQ(at(-8), 0x3333);  // world column 63
  ws_world_clear();
  frame(504, 0);
  frame(512, 0);  // moving right: the right half is page 3
  ws_world_store_tile(map_address(63, 0), 0x4444);
  EXPECT_EQ(at(-8), entry(63, 0, 0));  // as the update at camera 504 saw it
  EXPECT_EQ(at(504), 0x4444);  // world column 127
}

// The update of a wide map reads the scrolled columns from both halves of the map.
TEST_F(WorldCacheTest, WideMapUpdateCopiesTheRightHalf) {
  ppu->regs.bgsc[0] = (uint8_t)((kMapBase >> 8) | 1);
  frame(256, 0);  // H scroll 256: tilemap columns 32-63 at world columns 32-63
  fill_map(1);
  frame(512, 0);  // H scroll 512: back to tilemap columns 0-31
  EXPECT_EQ(at(-256), entry(32, 0, 0));
  EXPECT_EQ(at(-8), entry(63, 0, 0));
  EXPECT_EQ(ws_world_lookup_tile(0, -8, 28 * 8, 0, 0, kMiss), entry(63, 28, 0));
}

// A narrow map ends $400 words after its base: the next word belongs to another map.
TEST_F(WorldCacheTest, NarrowMapEndsAfter400Words) {
  frame(16, 0);
  frame(8, 0);  // moving left: tilemap column 0 is world column 0, left of the screen
  ws_world_store_tile(map_address(0, 0), 0x5151);
  ASSERT_EQ(at(-8), 0x5151);
  ws_world_store_tile((uint16_t)(kMapBase + 0x3E0), 0x5252);  // column 0, row 31: still the map
  EXPECT_EQ(ws_world_lookup_tile(0, -8, 31 * 8, 0, 0, kMiss), 0x5252);
  ws_world_store_tile((uint16_t)(kMapBase + 0x400), 0x5353);  // would be column 0, row 0
  EXPECT_EQ(at(-8), 0x5151);
}

// A camera between tile edges shows one more column: 16x16 tiles copy 17 columns, 8x8 tiles no
// more than the 32 a narrow map has.
TEST_F(WorldCacheTest, PartialColumnIsCopiedUpTo32Columns) {
  ppu->regs.bgmode = 0x11;  // BG1 16x16
  frame(8, 0);  // world columns 0-16; column 16 starts at screen x 248
  EXPECT_EQ(ws_world_tile_shift(0), 4);
  EXPECT_EQ(at(248), entry(16, 0, 0));
  frame(32, 0);  // a whole-tile camera: 16 columns, 2-17
  EXPECT_EQ(at(256), kMiss);  // world column 18

  ws_world_clear();
  ppu->regs.bgmode = 0x01;
  frame(4, 0);  // world columns 0-31: the 33rd would repeat tilemap column 0
  EXPECT_EQ(at(-4), entry(0, 0, 0));
  EXPECT_EQ(at(252), kMiss);  // world column 32
}

}  // namespace
