// Where a ROM's saves live: the expected dump in the plain place, every other ROM in a folder of
// its own named by its SHA-256, for the runtime and the launcher alike.
#include "runtime/startup/rom_saves.h"

#include <string>

#include <gtest/gtest.h>

namespace {

const char kRom[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const char kOther[] = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

TEST(RomSaves, TheExpectedDumpKeepsThePlainPlaceAndEveryOtherRomItsOwn) {
  struct Case {
    const char* plain;
    const char* rom;
    const char* expected;
    const char* battery;
  } cases[] = {
      {"saves/save.srm", kRom, "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF", "saves/save.srm"},
      {"saves/save.srm", kRom, "", "saves/rom-0123456789abcdef/save.srm"},
      {"saves/save.srm", kRom, kOther, "saves/rom-0123456789abcdef/save.srm"},
      {"saves/save.srm", "", kOther, "saves/save.srm"},  // no digest known: the plain place
      {"save.srm", kRom, "", "rom-0123456789abcdef/save.srm"},
      {"/save.srm", kRom, "", "/rom-0123456789abcdef/save.srm"},
      {"C:\\saves\\save.srm", kRom, "", "C:\\saves/rom-0123456789abcdef/save.srm"},
  };
  for (const Case& c : cases) {
    char out[256];
    rom_battery_save_path(c.plain, c.rom, c.expected, out, sizeof out);
    EXPECT_EQ(std::string(out), c.battery) << c.plain << " " << c.expected;
  }
  char folder[64];
  rom_saves_folder("saves", kRom, "", folder, sizeof folder);
  EXPECT_STREQ(folder, "saves/rom-0123456789abcdef");
}

}  // namespace
