// Choosing and identifying the content: hashes of byte-built images checked against sha256sum and
// sha1sum, the seven verdicts and their texts, bounded reads, disc sets, the readiness questions
// and the remembered-path files.
#include "launcher/model/content.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "runtime/startup/rom_identity.h"
#include "tests/launcher/model/model_fixture.h"

namespace {

// The digest tool's hex answer for a file, after skipping `skip` bytes.
std::string ToolDigest(const char* tool, const std::string& path, size_t skip) {
  // tail -c +N starts output at byte N, counting from 1, so skip + 1 drops exactly skip bytes. For
  // example, skip 512 gives "tail -c +513", which hashes from the 513th byte. The single quotes
  // keep a path with spaces as one argument.
  std::string command = "tail -c +" + std::to_string(skip + 1) + " '" + path + "' | " + tool;
  FILE* pipe = popen(command.c_str(), "r");
  // With no pipe the result is empty; callers that need a digest assert its length afterwards.
  if (!pipe) return "";
  char line[256] = "";
  // If the tool printed nothing, the line stays empty instead of keeping stale bytes.
  if (!std::fgets(line, sizeof line, pipe)) line[0] = '\0';
  pclose(pipe);
  std::string text = line;
  // The tool prints the hex digest followed by a space and the input name; only the part before
  // the first space is kept.
  return text.substr(0, text.find(' '));
}

std::vector<uint8_t> HexBytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  // The text is read two hex digits at a time, and a trailing odd digit is ignored. For example, a
  // 64-digit SHA-256 gives 32 bytes.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  // i * 7 repeats every 256 bytes, and the i >> 9 term shifts the sequence by one every 512 bytes
  // so blocks differ. For example, with seed 3, byte 0 is 3 and byte 512 is (3584 + 3 + 1) mod 256
  // = 4. The seed keeps separate files apart.
  for (size_t i = 0; i < size; ++i) bytes[i] = (uint8_t)(i * 7 + seed + (i >> 9));
  return bytes;
}

size_t Count(const std::string& text, const std::string& word) {
  size_t count = 0;
  // The search resumes one byte after each hit, so overlapping occurrences are counted too.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

// This fixture works on ModelTest's descriptor d and model m, with every file written under the
// per-test directory dir_.
class Content : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    d.title = "Thornwake Saga";
    d.content_locked = 1;  // exactly the path the test gives, never a remembered one
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_ + "/" + name;
    EXPECT_TRUE(tw_test::write_file(path, bytes));
    return path;
  }
  void Select(const std::string& path) {
    // Init runs again on every Select, so changes made to d between two Select calls reach the
    // model; rom_locked is then cleared before the path is chosen.
    Init();
    m.rom_locked = 0;
    launcher_select_rom(&m, path.c_str());
  }
};

// Without an expected dump nothing is verified; a file that cannot be a cartridge says so.
TEST_F(Content, AFileThatCannotBeASnesRomIsToldBeforePlay) {
  d.platform_name = "SUPER NINTENDO";
  // 35 bytes is below the 32 KiB minimum, so the advice names the byte count.
  std::string text = Write("notes.sfc", std::vector<uint8_t>(35, 'x'));
  Select(text);
  EXPECT_EQ(m.verdict, kRomVerdictUnverified);
  EXPECT_EQ(std::string(m.advice),
            "not a SNES ROM: the file holds 35 bytes, fewer than the 32 KiB of the smallest cartridge");
  // A zero-filled 64 KiB file is large enough, but it has no header, so it gets a different
  // refusal.
  Select(Write("blank.sfc", std::vector<uint8_t>(65536, 0)));
  EXPECT_NE(std::string(m.advice).find("not a SNES ROM: no cartridge header"), std::string::npos) << m.advice;
  std::vector<uint8_t> lorom(32768, 0);  // a LoROM header: its name and map mode $20 at $7FC0
  const char name[] = "THORNWAKE TEST       ";
  // Only the 21 name characters are copied; the array's terminating zero is left out.
  std::copy(name, name + 21, lorom.begin() + 0x7FC0);
  lorom[0x7FD5] = 0x20;
  Select(Write("game.sfc", lorom));
  EXPECT_EQ(m.verdict, kRomVerdictUnverified);
  // A plausible header leaves the advice empty, but with no expected dump the verdict stays
  // Unverified.
  EXPECT_STREQ(m.advice, "");
}

TEST_F(Content, HeaderedImageHashesWithoutItsHeader) {
  // A 512-byte header of 0xAA comes before a 1 MiB body: 1048576 + 512 = 1049088 bytes.
  std::vector<uint8_t> image(512, 0xAA);
  std::vector<uint8_t> body = Pattern(1048576, 3);
  image.insert(image.end(), body.begin(), body.end());
  ASSERT_EQ(image.size(), 1049088u);
  std::string path = Write("game.smc", image);
  // Both digests are taken with the first 512 bytes skipped. Verified then shows the model hashed
  // the body alone.
  std::string sha256 = ToolDigest("sha256sum", path, 512);
  std::string sha1 = ToolDigest("sha1sum", path, 512);
  ASSERT_EQ(sha256.size(), 64u);
  std::vector<uint8_t> digest = HexBytes(sha256);
  // The descriptor only points into digest, so the vector must outlive the Select below.
  d.rom_sha256_bytes = digest.data();
  d.has_rom_sha256 = 1;
  Select(path);
  EXPECT_EQ(m.verdict, kRomVerdictVerified);
  EXPECT_EQ(std::string(m.sha256), sha256);
  EXPECT_EQ(std::string(m.sha1), sha1);
  // The size is the body's: 1048576 bytes is 1.00 MB, and times 8 bits that is 8 Mbit.
  EXPECT_STREQ(m.size_text, "1.00 MB (8 Mbit)");
  EXPECT_STREQ(m.file_name, "game.smc");
  EXPECT_TRUE(launcher_rom_verified(&m));
  char status[64];
  launcher_rom_status_text(&m, status, sizeof status);
  EXPECT_STREQ(status, "ROM verified");

  // The same bytes without the header verify too; with a changed byte they do not.
  Select(Write("game.sfc", body));
  EXPECT_EQ(m.verdict, kRomVerdictVerified);
  // Flipping one bit changes every digest, so the configured identity no longer matches and the
  // verdict is Unknown.
  body[100] ^= 1;
  Select(Write("bad.sfc", body));
  EXPECT_EQ(m.verdict, kRomVerdictUnknown);
}

TEST_F(Content, AnInesHeaderIsSixteenBytes) {
  std::vector<uint8_t> image = {'N', 'E', 'S', 0x1A};
  // The four signature bytes are padded with zeros to the 16-byte header; the SHA-1 must equal the
  // tool's digest with those 16 bytes skipped.
  image.resize(16, 0);
  std::vector<uint8_t> body = Pattern(40960, 9);
  image.insert(image.end(), body.begin(), body.end());
  std::string path = Write("game.nes", image);
  Select(path);
  EXPECT_EQ(std::string(m.sha1), ToolDigest("sha1sum", path, 16));
}

struct ArchiveCase {
  const char* kind;
  std::vector<uint8_t> start;
};

TEST_F(Content, ArchivesEndIdentification) {
  // Each row pairs the kind name expected in the advice with that archive's leading bytes.
  const ArchiveCase cases[] = {
      {"ZIP", {'P', 'K', 3, 4}},
      {"7-Zip", {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}},
      {"RAR", {'R', 'a', 'r', '!', 0x1A, 0x07}},
      {"gzip", {0x1F, 0x8B}},
  };
  // This arbitrary digest is unmatchable; even with it configured the verdict is Archive.
  static const uint8_t kDigest[32] = {1, 2, 3};
  static const LauncherRomIdentity kRows[] = {{"Thornwake (USA)", "00ff", "", "", 1, ""}};
  for (const ArchiveCase& c : cases) {
    for (int configured = 0; configured < 2; ++configured) {
      // The whole descriptor is reset so the previous iteration's catalog cannot leak into this
      // one.
      d = LauncherDescriptor{};
      d.title = "Thornwake Saga";
      d.content_locked = 1;
      d.media_noun = "cartridge";
      if (configured) {
        d.rom_sha256_bytes = kDigest;
        d.has_rom_sha256 = 1;
        d.rom_identity_valid = 1;
        d.rom_catalog = kRows;
        d.rom_catalog_count = 1;
      }
      std::vector<uint8_t> bytes = c.start;
      // Padding with 0x41 brings every sample to 300 bytes after its signature.
      bytes.resize(300, 0x41);
      Select(Write("archive.bin", bytes));
      EXPECT_EQ(m.verdict, kRomVerdictArchive) << c.kind << " configured " << configured;
      std::string advice = m.advice;
      // The advice names the archive kind once and the media noun twice, whether or not an
      // identity is configured.
      EXPECT_EQ(Count(advice, c.kind), 1u) << advice;
      EXPECT_EQ(Count(advice, "cartridge"), 2u) << advice;
      EXPECT_FALSE(launcher_content_ready(&m));
    }
  }
}

TEST_F(Content, ACrcOnlyConfigurationVerifies) {
  std::vector<uint8_t> body = Pattern(65536, 1);
  d.rom_identity_valid = 1;
  d.rom_crc32_value = 0;
  std::string path = Write("crc.sfc", body);
  // This first pass only reads back the CRC the model computed; m.crc32 is hex text, parsed in
  // base 16.
  Select(path);
  uint32_t crc = (uint32_t)std::stoul(m.crc32, nullptr, 16);
  d.rom_crc32_value = crc;
  Select(path);
  // With only a CRC configured, a match is enough to verify, and crc_match records it.
  EXPECT_EQ(m.verdict, kRomVerdictVerified);
  EXPECT_EQ(m.crc_match, 1);
  EXPECT_TRUE(launcher_content_ready(&m));
}

TEST_F(Content, TwoStrictRowsGiveTheRequiredText) {
  static const LauncherRomIdentity kRows[] = {
      {"Thornwake (USA)", "aa11", nullptr, nullptr, 1, nullptr},
      {"Other (Beta)", "", "bb22", "", 0, nullptr},
      {"Thornwake (Rev 1)", "", "cc33", "", 1, nullptr},
  };
  d.rom_catalog = kRows;
  d.rom_catalog_count = 3;
  Init();
  char required[512];
  launcher_required_rom_text(&m, required, sizeof required);
  // Only rows whose strict field is 1 are listed, joined by " or ". Each row shows the hash it
  // carries; an empty SHA-256 string counts as absent, so the third row falls back to its SHA-1.
  EXPECT_STREQ(required, "Thornwake (USA) (SHA-256 aa11) or Thornwake (Rev 1) (SHA-1 cc33)");
}

TEST_F(Content, RequiredTextWithoutStrictRowsNamesTheBuildsDump) {
  static const uint8_t kDigest[32] = {0xAB, 0xCD};
  static const char* const kSha1[] = {"1234abcd"};
  d.rom_sha256_bytes = kDigest;
  d.has_rom_sha256 = 1;
  Init();
  char required[512];
  launcher_required_rom_text(&m, required, sizeof required);
  // The 32 digest bytes print as 64 lowercase hex digits: ab and cd, then 30 zero bytes give 60
  // zeros.
  EXPECT_EQ(std::string(required),
            "the ROM it was built from (SHA-256 abcd" + std::string(60, '0') + ")");
  // d is reset before each source so that only one source is present at a time.
  d = LauncherDescriptor{};
  d.accepted_sha1 = kSha1;
  d.accepted_sha1_count = 1;
  Init();
  launcher_required_rom_text(&m, required, sizeof required);
  EXPECT_STREQ(required, "the ROM it was built from (SHA-1 1234abcd)");
  d = LauncherDescriptor{};
  d.rom_identity_valid = 1;
  d.rom_crc32_value = 0xBEEF;
  Init();
  launcher_required_rom_text(&m, required, sizeof required);
  // The CRC prints as eight uppercase hex digits: 0xBEEF becomes 0000BEEF.
  EXPECT_STREQ(required, "the ROM it was built from (CRC32 0000BEEF)");
}

// This stands in as the host's header describer: it writes the image size into out and returns 1
// to say it produced text.
int32_t Explain(void*, const uint8_t*, size_t size, char* out, size_t out_size) {
  std::snprintf(out, out_size, "A %zu-byte image.", size);
  return 1;
}

TEST_F(Content, VerdictsAndTheirAdvice) {
  std::vector<uint8_t> body = Pattern(4096, 5);
  std::string path = Write("dump.sfc", body);
  Select(path);
  EXPECT_EQ(m.verdict, kRomVerdictUnverified);  // nothing expected, no rows
  // The computed SHA-1 is kept so the catalog rows below can be made to match this file.
  std::string sha1 = m.sha1;

  // A known but wrong dump: the row's label and advice, then the hint.
  LauncherRomIdentity rows[] = {{"Thornwake (Beta)", nullptr, sha1.c_str(), nullptr, 0, "Betas crash in chapter 2."},
                                {"Thornwake (USA)", "ffff", nullptr, nullptr, 1, nullptr}};
  d.rom_catalog = rows;
  d.rom_catalog_count = 2;
  d.rom_hint = "Use your own cartridge.";
  Select(path);
  EXPECT_EQ(m.verdict, kRomVerdictWrong);
  EXPECT_STREQ(m.identified_as, "Thornwake (Beta)");
  // The advice is built as "This is <label>. <title> needs <required text>." followed by the row's
  // own advice and then the descriptor's hint.
  EXPECT_STREQ(m.advice,
               "This is Thornwake (Beta). Thornwake Saga needs Thornwake (USA) (SHA-256 ffff). Betas crash in "
               "chapter 2. Use your own cartridge.");

  // A strict row that matches wins over an earlier one.
  rows[1].sha256 = nullptr;
  // Now both rows match. The strict second row decides the verdict, even though the non-strict
  // first row comes earlier.
  rows[1].sha1 = sha1.c_str();
  Select(path);
  EXPECT_EQ(m.verdict, kRomVerdictVerified);
  EXPECT_STREQ(m.identified_as, "Thornwake (USA)");

  // No row matches: the host's explanation when it has one.
  rows[0].sha1 = "0000";
  rows[1].sha1 = "0000";
  // The hint is cleared so it is not appended to the advice checked next.
  d.rom_hint = nullptr;
  d.describe_rom_header = Explain;
  Select(path);
  EXPECT_EQ(m.verdict, kRomVerdictUnknown);
  // The describer's text follows the first sentence, and the required text still names the strict
  // row, now by its SHA-1 "0000".
  EXPECT_STREQ(m.advice,
               "This file matches no known dump. A 4096-byte image. Thornwake Saga needs Thornwake (USA) (SHA-1 0000).");
  d.describe_rom_header = nullptr;
  Select(path);
  EXPECT_STREQ(m.advice,
               "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad "
               "dump. Thornwake Saga needs Thornwake (USA) (SHA-1 0000).");
}

TEST_F(Content, UnreadableFilesAreNeverReadWhole) {
  // One byte above the limit: refused by its size (a sparse file, nothing is written).
  std::string big = dir_ + "/big.sfc";
  // The file is created empty here and only given a size by truncate below.
  FILE* file = std::fopen(big.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  // truncate extends the file to one byte past kRomMaxFileSize without writing any data.
  ASSERT_EQ(truncate(big.c_str(), (off_t)kRomMaxFileSize + 1), 0);
  Select(big);
  EXPECT_EQ(m.verdict, kRomVerdictUnreadable);
  EXPECT_STREQ(m.advice, "This file is too large to be a ROM.");
  // Even a refused file gets a size text, taken from its length.
  EXPECT_STREQ(m.size_text, "16.00 MB (128 Mbit)");

  std::string fifo = dir_ + "/pipe.sfc";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Select(fifo);  // no writer: a read would wait for ever
  EXPECT_EQ(m.verdict, kRomVerdictUnreadable);
  // A FIFO has no size to show, so the size text is "--".
  EXPECT_STREQ(m.size_text, "--");

  Select(Write("empty.sfc", {}));
  EXPECT_EQ(m.verdict, kRomVerdictUnreadable);
  EXPECT_STREQ(m.advice, "This file is empty.");
  // A path that does not exist gives the could-not-be-opened advice, and its status line reads
  // "ROM unreadable".
  Select(dir_ + "/gone.sfc");
  EXPECT_STREQ(m.advice, "This file could not be opened. It may have been moved or deleted.");
  char status[64];
  launcher_rom_status_text(&m, status, sizeof status);
  EXPECT_STREQ(status, "ROM unreadable");
}

TEST_F(Content, StatusLinesAndDetails) {
  struct Case {
    int32_t verdict;
    bool selected;
    const char* status;
  };
  // With nothing selected the line is "No <noun> loaded" whatever the verdict. Otherwise each
  // verdict number has its own line, built around the media noun.
  const Case cases[] = {{0, false, "No Disc loaded"}, {0, true, "Disc not recognized"}, {2, true, "Disc not verified"},
                        {3, true, "Wrong Disc"},      {5, true, "Archive, not a Disc"}};
  d.media_noun = "Disc";
  Init();
  for (const Case& c : cases) {
    m.verdict = c.verdict;
    m.rom_selected = c.selected;
    char status[64];
    launcher_rom_status_text(&m, status, sizeof status);
    EXPECT_STREQ(status, c.status);
  }

  d = LauncherDescriptor{};
  d.title = "Thornwake Saga";
  d.content_locked = 1;
  // SHA-1 "00" never matches the file, so the details report "not recognized".
  static const char* const kSha1[] = {"00"};
  d.accepted_sha1 = kSha1;
  d.accepted_sha1_count = 1;
  std::string path = Write("x.sfc", Pattern(1024, 0));
  Select(path);
  char details[4096];
  size_t length = launcher_rom_details_text(&m, details, sizeof details);
  // The details are a title line, then File, SHA-256, SHA-1, CRC32 and Required lines, then the
  // advice, each ending in a newline.
  std::string expected = "Thornwake Saga: ROM not recognized\nFile: " + path + "\nSHA-256: " + m.sha256 +
                         "\nSHA-1: " + m.sha1 + "\nCRC32: " + m.crc32 +
                         "\nRequired: the ROM it was built from (SHA-1 00)\n" + m.advice + "\n";
  EXPECT_EQ(std::string(details), expected);
  // The return value is the length of the text written.
  EXPECT_EQ(length, expected.size());
}

struct VariantCase {
  const char* source;
  const char* token;
  bool blank;
  int32_t from, to;
  const char* expected;
  int32_t replacements;
};

// The token is matched without regard to case, and blank demands a space between it and the
// number. Only a whole number equal to from is replaced: "Disc 10" is left alone when from is 1.
// Every occurrence is replaced, folder names included, and the count returned. An output buffer
// too small for the result gives 0.
TEST(DiscNames, VariantsReplaceTheNumberAfterTheToken) {
  const VariantCase cases[] = {
      {"/g/Game (Disc 1).cue", "disc", true, 1, 2, "/g/Game (Disc 2).cue", 1},
      {"/g/Game (DISC1).cue", "disc", false, 1, 3, "/g/Game (DISC3).cue", 1},
      {"/g/Game (Disc 10).cue", "disc", true, 1, 2, "/g/Game (Disc 10).cue", 0},
      {"/disc 1/Game Disc 1.cue", "disc", true, 1, 2, "/disc 2/Game Disc 2.cue", 2},
      {"/g/Game CD1.bin", "cd", false, 1, 2, "/g/Game CD2.bin", 1},
      {"/g/Game CD1.bin", "cd", true, 1, 2, "/g/Game CD1.bin", 0},
  };
  for (const VariantCase& c : cases) {
    char out[512];
    EXPECT_EQ(launcher_disc_name_variant(c.source, c.token, c.blank, c.from, c.to, out, sizeof out), c.replacements)
        << c.source;
    // out is only checked when something was replaced.
    if (c.replacements) {
      EXPECT_STREQ(out, c.expected);
    }
  }
  char small[8];
  EXPECT_EQ(launcher_disc_name_variant("Disc 1 long name", "disc", true, 1, 2, small, sizeof small), 0);
}

TEST_F(Content, DiscSetsLocateTheirMissingDiscs) {
  ASSERT_TRUE(tw_test::write_text(dir_ + "/Saga (Disc 1).cue", "one"));
  ASSERT_TRUE(tw_test::write_text(dir_ + "/Saga (Disc 2).cue", "two"));
  std::string first = dir_ + "/Saga (Disc 1).cue";
  std::string missing = dir_ + "/elsewhere/two.cue";
  // Each row gives a disc number, an optional label and a path. The second disc's path points into
  // a folder that does not exist.
  LauncherDiscRow discs[] = {{1, nullptr, first.c_str()}, {2, "Second", missing.c_str()}};
  d.platform_name = "PLAYSTATION";
  d.discs = discs;
  d.disc_count = 2;
  Init(first.c_str());
  EXPECT_EQ(m.disc_count, 2);
  // A row without a label is named "Disc <number>"; the file name is the path's last part.
  EXPECT_STREQ(launcher_disc_label(&m, 0), "Disc 1");
  EXPECT_STREQ(launcher_disc_label(&m, 1), "Second");
  EXPECT_STREQ(launcher_disc_file_name(&m, 1), "two.cue");
  EXPECT_EQ(launcher_discs_present_count(&m), 1);
  // Autolocate looks beside the first disc and finds "Saga (Disc 2).cue" from the first path,
  // returning 1 for the one disc it found.
  EXPECT_EQ(launcher_discs_autolocate(&m), 1);
  EXPECT_EQ(std::string(launcher_disc_path(&m, 1)), dir_ + "/Saga (Disc 2).cue");
  EXPECT_EQ(launcher_discs_present_count(&m), 2);
  // settings.disc_number counts from 1 while disc indices count from 0, so index 0 shows as 1 and
  // index 1 as 2.
  EXPECT_EQ(m.settings.disc_number, 1);
  // The fallback identification of a host without one.
  EXPECT_EQ(m.disc_verdict, 1);
  m.rom_locked = 0;
  launcher_select_disc(&m, 1);
  EXPECT_EQ(m.selected_disc, 1);
  EXPECT_EQ(m.settings.disc_number, 2);
  EXPECT_EQ(std::string(m.rom_path), dir_ + "/Saga (Disc 2).cue");
}

// RefuseDisc always fails identification; AttachSbi copies the disc path into out and reports
// success.
int32_t RefuseDisc(const char*, LauncherDiscIdentity*) { return 0; }
int32_t AttachSbi(const char* disc, const char*, char* out, size_t out_size, char*, size_t) {
  std::snprintf(out, out_size, "%s", disc);
  return 1;
}

TEST_F(Content, DiscIdentificationAndSbiFiles) {
  std::string disc = dir_ + "/game.cue";
  ASSERT_TRUE(tw_test::write_text(disc, "cue"));
  d.platform_name = "PLAYSTATION";
  d.identify_disc = RefuseDisc;
  Init(disc.c_str());
  m.rom_locked = 0;
  EXPECT_EQ(m.disc_verdict, 0);  // a failed identification is no verified disc
  EXPECT_FALSE(launcher_content_ready(&m));
  // Without an attach hook the SBI file is refused: error is set and rom_path still names the
  // disc. The extension is matched in any case.
  launcher_select_rom(&m, "/x/game.SBI");
  EXPECT_STREQ(m.error, "Select a supported disc first, then select its matching SBI file.");
  EXPECT_EQ(std::string(m.rom_path), disc);
  m.attach_sbi = AttachSbi;
  // Once attach_sbi is set, the same kind of file is accepted, the error is cleared, and rom_path
  // still names the disc.
  launcher_select_rom(&m, "/x/game.sbi");
  EXPECT_STREQ(m.error, "");
  EXPECT_EQ(std::string(m.rom_path), disc);
}

struct ReadyCase {
  const char* name;
  void (*setup)(LauncherModel&);
  bool ready;
};

TEST_F(Content, ContentReadiness) {
  std::string path = Write("ready.sfc", Pattern(2048, 2));
  // Captureless lambdas convert to the plain function pointer in ReadyCase. Each case starts from
  // a fresh, ready selection and changes one thing that must block play.
  const ReadyCase cases[] = {
      {"plain", [](LauncherModel&) {}, true},
      {"job running", [](LauncherModel& m) { m.job_running = 1; }, false},
      {"patch without file", [](LauncherModel& m) { m.rom_patches_offered = 1; m.settings.rom_patch_enabled = 1; },
       false},
      {"expected identity unmet", [](LauncherModel& m) { m.has_expected_crc32 = 1; }, false},
      {"bios unusable", [](LauncherModel& m) { m.needs_bios = 1; m.bios_usable = 0; }, false},
      {"nothing selected", [](LauncherModel& m) { launcher_select_rom(&m, nullptr); }, false},
  };
  for (const ReadyCase& c : cases) {
    Select(path);
    c.setup(m);
    EXPECT_EQ(launcher_content_ready(&m), c.ready) << c.name;
  }
  Select(path);
  EXPECT_TRUE(launcher_setup_complete(&m));
  m.setup_required = 1;
  // setup_required alone is enough to make setup incomplete.
  EXPECT_FALSE(launcher_setup_complete(&m));
  EXPECT_TRUE(launcher_mods_page_allowed(&m));
  EXPECT_EQ(launcher_netplay_max_players(&m, 0), 2);
}

class RememberedPaths : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    char exe[1024];
    ASSERT_TRUE(launcher_exe_dir(exe, sizeof exe));
    exe_dir_ = exe;
    // The process id goes into the file name so that runs at the same time do not overwrite each
    // other's file beside the executable; TearDown removes it.
    name_ = "tw_rom_" + std::to_string(getpid()) + ".cfg";
  }
  void TearDown() override {
    std::remove((exe_dir_ + "/" + name_).c_str());
    ModelTest::TearDown();
  }
  std::string exe_dir_;
  std::string name_;
};

TEST_F(RememberedPaths, ADeletedRomFallsThroughBesideTheExecutableThenToDiscCfg) {
  ASSERT_TRUE(tw_test::write_text(dir_ + "/a.sfc", "a"));
  ASSERT_TRUE(tw_test::write_text(dir_ + "/b.sfc", "b"));
  // The copy in dir_ names a file that was deleted, so it is passed over in favour of the one
  // beside the executable.
  ASSERT_TRUE(tw_test::write_text(dir_ + "/" + name_, dir_ + "/deleted.sfc\n"));
  ASSERT_TRUE(tw_test::write_text(exe_dir_ + "/" + name_, dir_ + "/a.sfc\n"));
  // disc.cfg ends with CRLF, and the returned path must come back without it.
  ASSERT_TRUE(tw_test::write_text(dir_ + "/disc.cfg", dir_ + "/b.sfc\r\n"));
  d.rom_path_file = name_.c_str();
  char out[1024];
  ASSERT_EQ(launcher_remembered_rom_path(&d, nullptr, out, sizeof out), 1);
  EXPECT_EQ(std::string(out), dir_ + "/a.sfc");
  std::remove((exe_dir_ + "/" + name_).c_str());
  // When the given current path does not exist, the lookup falls back to disc.cfg; when it names
  // an existing file, the call returns 0.
  ASSERT_EQ(launcher_remembered_rom_path(&d, "missing.sfc", out, sizeof out), 1);
  EXPECT_EQ(std::string(out), dir_ + "/b.sfc");
  EXPECT_EQ(launcher_remembered_rom_path(&d, (dir_ + "/a.sfc").c_str(), out, sizeof out), 0);
  std::remove((dir_ + "/disc.cfg").c_str());
  // With every source gone the call returns 0.
  EXPECT_EQ(launcher_remembered_rom_path(&d, nullptr, out, sizeof out), 0);
}

// Each paths_chosen call is recorded as "rom|bios|discs".
std::vector<std::string> g_told;
void PathsChosen(void*, const char* rom, const char* bios, int32_t discs) {
  g_told.push_back(std::string(rom) + "|" + bios + "|" + std::to_string(discs));
}

TEST_F(RememberedPaths, NothingSelectedDeletesTheThreeFilesWhereItWrites) {
  std::string build = dir_ + "/build";
  ASSERT_EQ(mkdir(build.c_str(), 0700), 0);
  for (const std::string& folder : {dir_, build})
    for (const char* name : {"rom.cfg", "disc.cfg", "bios.cfg"}) ASSERT_TRUE(tw_test::write_text(folder + "/" + name, "x\n"));
  d.paths_chosen = PathsChosen;
  Init();
  // The build path's folder is the second place the three files are deleted.
  launcher_copy_text(m.last_build_path, sizeof m.last_build_path, (build + "/thornwake").c_str());
  g_told.clear();
  // With nothing selected, the three files are deleted in both folders, and the host is told of
  // empty paths and zero discs.
  launcher_remember_paths(&m);
  for (const std::string& folder : {dir_, build})
    for (const char* name : {"rom.cfg", "disc.cfg", "bios.cfg"})
      EXPECT_NE(access((folder + "/" + name).c_str(), F_OK), 0) << folder << "/" << name;
  EXPECT_EQ(g_told, (std::vector<std::string>{"||0"}));
}

// Closing the launcher remembers only the verified dump: it is known to load. Any other file
// (an unverified ROM, or anything at all while the build names no dump) waits until the game
// loaded it, so a file that is no ROM never comes back at the next start.
TEST_F(RememberedPaths, TheLauncherClosingRemembersOnlyTheVerifiedDump) {
  const std::string rom = dir_ + "/game.sfc", other = dir_ + "/other.sfc", remembered = dir_ + "/" + name_;
  ASSERT_TRUE(tw_test::write_file(rom, Pattern(65536, 1)));
  ASSERT_TRUE(tw_test::write_file(other, Pattern(65536, 2)));
  // This digest is of the whole file, because the plain image has no header to strip.
  std::vector<uint8_t> expected = HexBytes(ToolDigest("sha256sum", rom, 0));
  ASSERT_EQ(expected.size(), 32u);
  d.rom_path_file = remembered.c_str();
  d.content_locked = 1;
  struct Case {
    bool expected_identity;
    std::string chosen;
    bool written;
  } cases[] = {{true, rom, true}, {true, other, false}, {false, rom, false}};
  for (const Case& c : cases) {
    std::remove(remembered.c_str());
    d.rom_sha256_bytes = c.expected_identity ? expected.data() : nullptr;
    d.has_rom_sha256 = c.expected_identity ? 1 : 0;
    Init(c.chosen.c_str());
    // Storing the settings is what writes the remembered file, or leaves it absent.
    launcher_model_store_settings(&m, &s);
    EXPECT_EQ(access(remembered.c_str(), F_OK) == 0, c.written) << c.chosen << " identity " << c.expected_identity;
    if (c.written) {
      EXPECT_EQ(tw_test::read_text(remembered), c.chosen + "\n");
    }
  }
  std::remove(remembered.c_str());
}

TEST_F(RememberedPaths, APathWithALineBreakIsNotRemembered) {
  // The path is written followed by one newline.
  launcher_write_path_file(dir_.c_str(), "rom.cfg", "/x/a.sfc");
  EXPECT_EQ(tw_test::read_text(dir_ + "/rom.cfg"), "/x/a.sfc\n");
  testing::internal::CaptureStderr();
  // A value with a line break leaves the earlier content as it was. The stderr message is captured
  // only to keep the test output quiet.
  launcher_write_path_file(dir_.c_str(), "rom.cfg", "/x/a.sfc\n/etc/passwd");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(tw_test::read_text(dir_ + "/rom.cfg"), "/x/a.sfc\n");
  // A null path deletes the file; the trailing slash on the folder does no harm.
  launcher_write_path_file((dir_ + "/").c_str(), "rom.cfg", nullptr);
  EXPECT_NE(access((dir_ + "/rom.cfg").c_str(), F_OK), 0);
}

TEST_F(Content, WholeFilesAndCopies) {
  uint8_t* data = nullptr;
  size_t size = 7;
  std::string empty = Write("empty.bin", {});
  // An empty file still succeeds, with a non-null buffer and a size of 0.
  ASSERT_TRUE(launcher_read_whole_file(empty.c_str(), &data, &size));
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(size, 0u);
  // The buffer is released with std::free.
  std::free(data);
  // A directory cannot be read whole, so the read fails.
  EXPECT_FALSE(launcher_read_whole_file(dir_.c_str(), &data, &size));
  std::vector<uint8_t> bytes = Pattern(20000, 4);
  std::string from = Write("from.bin", bytes);
  ASSERT_TRUE(launcher_copy_file(from.c_str(), (dir_ + "/to.bin").c_str()));
  EXPECT_EQ(tw_test::read_file(dir_ + "/to.bin"), bytes);
  // Copying fails when the source does not exist.
  EXPECT_FALSE(launcher_copy_file((dir_ + "/none").c_str(), (dir_ + "/to2.bin").c_str()));
}

}  // namespace
