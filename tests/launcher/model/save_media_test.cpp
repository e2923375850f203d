// Save media: the battery save's Clear and Import never lose the save, the password record round
// trip, memory card images and Transfer Pak slots.
#include "launcher/model/save_media.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "runtime/startup/rom_saves.h"
#include "tests/launcher/model/model_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 64 KiB LoROM image whose header declares battery RAM of 1 KiB << size_code (0x03: 8 KiB; chips
// 0: none at all).
Bytes RomWithBatteryRam(uint8_t size_code, uint8_t chips = 0x02) {
  Bytes rom(65536, 0x42);
  uint8_t* h = rom.data() + 0x7FC0;
  h[0x15] = 0x20;  // LoROM, slow
  h[0x16] = chips;  // ROM + RAM + battery
  h[0x18] = size_code;
  h[0x19] = 0x01;
  h[0x1C] = 0xFF, h[0x1D] = 0xFF, h[0x1E] = 0x00, h[0x1F] = 0x00;  // checksum and complement agree
  h[0x3C] = 0x00, h[0x3D] = 0x80;  // reset at $8000, where SEI starts the program
  rom[0] = 0x78;
  return rom;
}

class SaveMedia : public ModelTest {
 protected:
  // The selected ROM's battery file, in its own folder beside the plain save (the build here names
  // no expected dump); the folder is there, as after a first game run.
  void SetUp() override {
    ModelTest::SetUp();
    plain_ = dir_ + "/save.srm";
    d.battery_save_path = plain_.c_str();
    d.content_locked = 1;
    rom_ = dir_ + "/game.sfc";
    ASSERT_TRUE(tw_test::write_file(rom_, RomWithBatteryRam(0x03)));
    Init(rom_.c_str());
    char save[1024];
    ASSERT_TRUE(launcher_battery_save_file(&m, save, sizeof save));
    save_ = save;
    ASSERT_EQ(save_, dir_ + "/rom-" + std::string(m.sha256, 16) + "/save.srm");
    ASSERT_EQ(mkdir((dir_ + "/rom-" + std::string(m.sha256, 16)).c_str(), 0700), 0);
  }
  std::string Quiet(void (*action)(LauncherModel*, const char*), const char* argument) {
    testing::internal::CaptureStderr();
    action(&m, argument);
    return testing::internal::GetCapturedStderr();
  }
  std::string plain_, rom_, save_;
  const Bytes kSave = Bytes(8192, 0x5A);
};

TEST_F(SaveMedia, ClearBacksUpThenDeletes) {
  ASSERT_TRUE(tw_test::write_file(save_, kSave));
  ASSERT_TRUE(tw_test::write_file(save_ + ".bak", Bytes{1}));
  launcher_battery_save_clear(&m);
  EXPECT_NE(access(save_.c_str(), F_OK), 0);
  EXPECT_EQ(tw_test::read_file(save_ + ".bak"), kSave);
  EXPECT_STREQ(m.battery_save_error, "");
}

TEST_F(SaveMedia, ClearKeepsTheSaveWhenTheBackupCannotBeWritten) {
  ASSERT_TRUE(tw_test::write_file(save_, kSave));
  ASSERT_EQ(mkdir((save_ + ".bak").c_str(), 0700), 0);  // a folder where the backup goes
  Quiet([](LauncherModel* model, const char*) { launcher_battery_save_clear(model); }, nullptr);
  EXPECT_EQ(tw_test::read_file(save_), kSave);
  EXPECT_NE(std::string(m.battery_save_error).find("Could not back up the battery save"), std::string::npos)
      << m.battery_save_error;
}

TEST_F(SaveMedia, ImportBacksUpAndReplacesTheSave) {
  ASSERT_TRUE(tw_test::write_file(save_, kSave));
  Bytes other(8192, 0x11);
  ASSERT_TRUE(tw_test::write_file(dir_ + "/other.srm", other));
  launcher_battery_save_import(&m, (dir_ + "/other.srm").c_str());
  EXPECT_EQ(tw_test::read_file(save_), other);
  EXPECT_EQ(tw_test::read_file(save_ + ".bak"), kSave);
  EXPECT_STREQ(m.battery_save_error, "");
}

TEST_F(SaveMedia, ImportingTheSaveOntoItselfLeavesItAsItWas) {
  ASSERT_TRUE(tw_test::write_file(save_, kSave));
  ASSERT_EQ(link(save_.c_str(), (dir_ + "/second-name.srm").c_str()), 0);
  ASSERT_EQ(symlink(save_.c_str(), (dir_ + "/alias.srm").c_str()), 0);
  const std::string folder = save_.substr(0, save_.rfind('/'));
  for (std::string chosen : {save_, folder + "/./save.srm", dir_ + "/second-name.srm", dir_ + "/alias.srm"}) {
    Quiet(launcher_battery_save_import, chosen.c_str());
    EXPECT_EQ(tw_test::read_file(save_), kSave) << chosen;
    EXPECT_NE(std::string(m.battery_save_error).find("battery save itself"), std::string::npos) << chosen;
  }
  Quiet(launcher_battery_save_import, (dir_ + "/missing.srm").c_str());
  EXPECT_EQ(tw_test::read_file(save_), kSave);
}

// The battery file follows the runtime's rule: the expected dump keeps the plain path, every
// other ROM its own folder; without a chosen ROM there is none, and Import and Clear do nothing.
TEST_F(SaveMedia, TheSaveIsTheSelectedRomsByTheRuntimesRule) {
  uint8_t digest[32];
  for (int i = 0; i < 32; ++i) digest[i] = (uint8_t)std::strtoul(std::string(m.sha256 + 2 * i, 2).c_str(), nullptr, 16);
  d.rom_sha256_bytes = digest;
  d.has_rom_sha256 = 1;
  Init(rom_.c_str());
  char save[1024];
  ASSERT_TRUE(launcher_battery_save_file(&m, save, sizeof save));
  EXPECT_EQ(std::string(save), plain_);  // the expected dump
  char runtime[1024];
  rom_battery_save_path("saves/save.srm", m.sha256, "", runtime, sizeof runtime);
  EXPECT_EQ(std::string(runtime), "saves/rom-" + std::string(m.sha256, 16) + "/save.srm");

  ASSERT_TRUE(tw_test::write_file(plain_, kSave));
  d.content_locked = 0;
  Init();  // no ROM chosen
  EXPECT_FALSE(launcher_battery_save_file(&m, save, sizeof save));
  ASSERT_TRUE(tw_test::write_file(dir_ + "/other.srm", Bytes(8192, 0x11)));
  launcher_battery_save_import(&m, (dir_ + "/other.srm").c_str());
  launcher_battery_save_clear(&m);
  EXPECT_EQ(tw_test::read_file(plain_), kSave);
  EXPECT_NE(access((plain_ + ".bak").c_str(), F_OK), 0);
}

// Before the first game run neither saves/ nor the ROM's folder exists: Import makes them.
TEST_F(SaveMedia, ImportBeforeTheFirstRunMakesTheSavesFolder) {
  const std::string saves = dir_ + "/saves";
  plain_ = saves + "/save.srm";
  d.battery_save_path = plain_.c_str();
  Init(rom_.c_str());
  Bytes imported(8192, 0x33);
  ASSERT_TRUE(tw_test::write_file(dir_ + "/other.srm", imported));
  launcher_battery_save_import(&m, (dir_ + "/other.srm").c_str());
  EXPECT_STREQ(m.battery_save_error, "");
  EXPECT_EQ(tw_test::read_file(saves + "/rom-" + std::string(m.sha256, 16) + "/save.srm"), imported);
}

// A failure is told on the save row too, not only on stderr; and only there: the model's error
// line (under the ROM's browse button) is the ROM choice's.
TEST_F(SaveMedia, AFailedImportOrClearLeavesItsReasonForTheSaveRow) {
  ASSERT_TRUE(tw_test::write_file(save_, kSave));
  ASSERT_EQ(mkdir((save_ + ".bak").c_str(), 0700), 0);
  Quiet([](LauncherModel* model, const char*) { launcher_battery_save_clear(model); }, nullptr);
  EXPECT_NE(std::string(m.battery_save_error).find("Could not back up the battery save"), std::string::npos);
  EXPECT_STREQ(m.error, "");
  Quiet(launcher_battery_save_import, (dir_ + "/missing.srm").c_str());
  EXPECT_NE(std::string(m.battery_save_error).find("Could not read"), std::string::npos);
  EXPECT_STREQ(m.error, "");
}

// The save row tells a name Import holds an older file under only where an entry stands there,
// never where the name cannot be looked at: beside a save whose own name the file system takes,
// the held name may be too long for it, and nothing can stand there.
TEST_F(SaveMedia, TheRowTellsAHeldNameOnlyWhereOneStands) {
  struct Case {
    const char* name;
    size_t name_length;  // of the battery file's name
    bool planted;        // a file stands at "<save>.bak.held"
  } cases[] = {
      {"a file at the held name", 8, true},
      {"no file at the held name", 8, false},
      {"a held name too long to be looked at", 250, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plain = dir_ + "/" + std::string(c.name_length, 's');
    m.battery_save_path = plain.c_str();
    char save[1024];
    ASSERT_TRUE(launcher_battery_save_file(&m, save, sizeof save));
    if (c.planted) {
      ASSERT_TRUE(tw_test::write_file(std::string(save) + ".bak.held", kSave));
    }
    LauncherBatterySaveCheck check;
    launcher_battery_save_check(&m, &check);
    EXPECT_EQ(check.status, kBatteryFileMissing);
    EXPECT_EQ(std::string(check.held), c.planted ? std::string(save) + ".bak.held" : "");
    char note[1024];
    launcher_battery_save_note(&check, note, sizeof note);
    EXPECT_EQ(std::string(note).find("stands beside the save") != std::string::npos, c.planted) << note;
    std::remove((std::string(save) + ".bak.held").c_str());
  }
}

TEST_F(SaveMedia, PasswordRecordRoundTrip) {
  std::string record = dir_ + "/game.dat";
  d.password_record_path = record.c_str();
  d.password_record_offset = 4000;
  d.password_record_min_size = 0;
  Init();
  launcher_password_save(&m, " 1234-5678\t1234\n");
  EXPECT_STREQ(m.password, "1234-5678-1234");
  Bytes bytes = tw_test::read_file(record);
  ASSERT_EQ(bytes.size(), 4022u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4000), Bytes(4000, 0));
  EXPECT_EQ(std::memcmp(bytes.data() + 4000, "KVHPASS", 8), 0);

  for (const char* refused : {"1234-5678-1239", "0234-5678-1234", "1234-5678-1234-1", "1234", "12a4-5678-1234", ""}) {
    launcher_password_save(&m, refused);
    EXPECT_STREQ(m.password, "1234-5678-1234") << refused;
    EXPECT_EQ(tw_test::read_file(record), bytes) << refused;
  }
  // A damaged checksum reads back as no password.
  bytes[4021] ^= 1;
  ASSERT_TRUE(tw_test::write_file(record, bytes));
  launcher_password_load(&m);
  EXPECT_STREQ(m.password, "");
}

TEST_F(SaveMedia, PasswordRecordKeepsTheBytesAroundIt) {
  std::string record = dir_ + "/game.dat";
  Bytes existing(3000, 0x33);
  ASSERT_TRUE(tw_test::write_file(record, existing));
  d.password_record_path = record.c_str();
  d.password_record_offset = 16;
  Init();
  EXPECT_EQ(m.password_record_min_size, 2048);
  launcher_password_save(&m, "888877776666");
  Bytes bytes = tw_test::read_file(record);
  ASSERT_EQ(bytes.size(), 3000u);
  EXPECT_EQ(bytes[15], 0x33);
  EXPECT_EQ(bytes[38], 0x33);
  EXPECT_STREQ(m.password, "8888-7777-6666");
}

TEST_F(SaveMedia, PasswordTextFile) {
  std::string text = dir_ + "/password.txt";
  d.password_text_path = text.c_str();
  Init();
  launcher_password_save(&m, "SECRET 42");
  EXPECT_EQ(tw_test::read_text(text), "SECRET 42\n");
  EXPECT_STREQ(m.password, "SECRET 42");
}

TEST(Memcard, FormattedImage) {
  std::vector<uint8_t> image(kMemcardImageSize);
  psx_memcard_format(image.data());
  EXPECT_EQ(image[0], 'M');
  EXPECT_EQ(image[1], 'C');
  EXPECT_EQ(image[127], 0x0E);
  EXPECT_EQ(std::memcmp(image.data(), image.data() + 63 * 128, 128), 0);
  EXPECT_EQ(image[128], 0xA0);
  EXPECT_EQ(image[128 + 8], 0xFF);
  EXPECT_EQ(image[128 + 127], 0xA0 ^ 0xFF ^ 0xFF);
  EXPECT_EQ(image[16 * 128 + 3], 0xFF);
  EXPECT_EQ(image[36 * 128], 0);
  EXPECT_EQ(image[8192], 0xFF);
  EXPECT_EQ(image[kMemcardImageSize - 1], 0xFF);
}

TEST_F(SaveMedia, MemcardCreationNeverOverwrites) {
  std::string card = dir_ + "/card1.mcd";
  ASSERT_EQ(psx_memcard_create(card.c_str()), 0);
  struct stat info;
  ASSERT_EQ(stat(card.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, kMemcardImageSize);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_TRUE(tw_test::write_text(card, "keep me"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(psx_memcard_create(card.c_str()), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(tw_test::read_text(card), "keep me");

  launcher_memcard_create(&m, 1, (dir_ + "/card2.mcd").c_str());
  EXPECT_EQ(std::string(m.settings.memory_card_path[1]), dir_ + "/card2.mcd");
  EXPECT_EQ(m.memcard_new[1], 1);
  EXPECT_EQ(launcher_memcard_usage_mask(&m, 1), 0);
  EXPECT_EQ(launcher_memcard_usage_mask(&m, 0), 0x25);  // a preview until a scan can tell
  launcher_memcard_path_set(&m, 1, "other.mcd");
  EXPECT_EQ(launcher_memcard_usage_mask(&m, 1), 0x09);
}

int32_t ScanCard(const char*, LauncherMemcardScan* result) {
  result->formatted = 1;
  result->block_used[0] = 1;
  result->block_used[14] = 1;
  return 1;
}

TEST_F(SaveMedia, MemcardScanGivesTheUsageMask) {
  d.scan_memory_card = ScanCard;
  std::strcpy(s.memory_card_path[0], "card.mcd");
  Init();
  EXPECT_EQ(m.memcard_scanned[0], 1);
  EXPECT_EQ(m.memcard_formatted[0], 1);
  EXPECT_EQ(launcher_memcard_usage_mask(&m, 0), 0x4001);
  EXPECT_EQ(launcher_memcard_usage_mask(&m, 1), 0);  // not scanned, but the host can scan
  launcher_memcard_enable_toggle(&m, 0);
  EXPECT_EQ(m.settings.memory_card_enabled[0], 0);
}

int32_t ScanPak(const char* rom, const char* save, LauncherTransferPakInfo* info) {
  info->bytes[0] = (uint8_t)std::strlen(rom);
  info->bytes[1] = save ? 1 : 0;
  return 1;
}

TEST_F(SaveMedia, TransferPaksOnTheControllersThatHaveThem) {
  d.platform_name = "NINTENDO 64";
  d.max_players = 4;
  d.scan_transfer_pak = ScanPak;
  Init();
  launcher_tpak_rom_set(&m, 3, "pokemon.gb");
  EXPECT_TRUE(launcher_pak_state(&m, 3));
  EXPECT_EQ(m.settings.transfer_pak_state[3], 1);
  EXPECT_EQ(m.tpak_valid[3], 1);
  EXPECT_EQ(m.tpak_info[3].bytes[1], 0);
  launcher_tpak_save_set(&m, 3, "pokemon.sav");
  EXPECT_EQ(m.tpak_info[3].bytes[1], 1);
  launcher_pak_toggle(&m, 3);
  EXPECT_EQ(m.settings.transfer_pak_state[3], -1);
  EXPECT_FALSE(launcher_pak_state(&m, 3));
  launcher_tpak_remove(&m, 3);
  EXPECT_EQ(m.tpak_valid[3], 0);
  EXPECT_EQ(m.settings.transfer_pak_state[3], 0);
  std::strcpy(m.settings.transfer_pak_rom[2], "zelda.gb");
  launcher_pak_toggle(&m, 2);  // state 0 with a ROM counts as inserted
  EXPECT_EQ(m.settings.transfer_pak_state[2], -1);

  d.platform_name = "SUPER NINTENDO";
  Init();
  launcher_tpak_rom_set(&m, 0, "x.gb");
  EXPECT_STREQ(m.settings.transfer_pak_rom[0], "");
}

// Import takes exactly what the game's battery load takes: a file of the ROM's battery RAM size
// (by its header, with or without a copier header in front). Any other size is refused with the
// reason on the save row, and the save and its backup stay as they were.
TEST_F(SaveMedia, ImportTakesOnlyAFileOfTheRomsBatteryRamSize) {
  ASSERT_TRUE(tw_test::write_file(save_, kSave));
  const std::string chosen = dir_ + "/other.srm";
  for (size_t size : {size_t(0), size_t(4096), size_t(8191), size_t(8193), size_t(100000)}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(tw_test::write_file(chosen, Bytes(size, 0x11)));
    Quiet(launcher_battery_save_import, chosen.c_str());
    EXPECT_EQ(tw_test::read_file(save_), kSave);
    EXPECT_NE(access((save_ + ".bak").c_str(), F_OK), 0);
    const std::string reason = m.battery_save_error;
    EXPECT_NE(reason.find("other.srm " + (size < 8192 ? "holds " + std::to_string(size) + " bytes, not the 8192"
                                                      : std::string("is larger than the 8192 bytes"))),
              std::string::npos)
        << reason;
    EXPECT_NE(reason.find("The save was not replaced."), std::string::npos) << reason;
  }
  // The same dump behind a copier header: the same battery RAM, and a file of its size is taken.
  Bytes copier(512, 0);
  Bytes rom = RomWithBatteryRam(0x03);
  copier.insert(copier.end(), rom.begin(), rom.end());
  ASSERT_TRUE(tw_test::write_file(rom_, copier));
  ASSERT_TRUE(tw_test::write_file(chosen, Bytes(8192, 0x22)));
  launcher_battery_save_import(&m, chosen.c_str());
  EXPECT_STREQ(m.battery_save_error, "");
  EXPECT_EQ(tw_test::read_file(save_), Bytes(8192, 0x22));
  EXPECT_EQ(tw_test::read_file(save_ + ".bak"), kSave);
}

// A ROM without battery RAM: the game reads no battery save, so nothing is imported.
TEST_F(SaveMedia, ImportRefusesWhenTheRomHasNoBatteryRam) {
  ASSERT_TRUE(tw_test::write_file(rom_, RomWithBatteryRam(0x03, 0x00)));
  ASSERT_TRUE(tw_test::write_file(dir_ + "/other.srm", kSave));
  Quiet(launcher_battery_save_import, (dir_ + "/other.srm").c_str());
  EXPECT_NE(access(save_.c_str(), F_OK), 0);
  EXPECT_NE(std::string(m.battery_save_error).find("This ROM has no battery RAM"), std::string::npos)
      << m.battery_save_error;
}

}  // namespace
