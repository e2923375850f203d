/*
 * Checks how ROM images are identified: rom_identify hashes a buffer, matches it against rows of
 * known dumps and an expected SHA-256, and writes a status, a result and a message, while
 * rom_check_file does the same for a path on disk. The helpers build the inputs: fixture loads the
 * 32 KiB test cartridge, headered and patched derive other copies from it, and identify wraps the
 * call so each test can compare status, result and message. A non-null title gives the long
 * message ending in the hint; a null title gives the short form.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "services/digests.h"
#include "runtime/startup/rom_identity.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The long-form messages end with this hint, so the tests append it to their expected text.
const char kTitle[] = "Thornwake Saga";
const char kHint[] = "Headered and headerless copies both work.";

using tw_test::sha256_hex;

// The size check pins the fixture at 0x8000 bytes, which the header tests rely on: the checksum
// sits at 0x7FDE and the header candidate at 0x7FC0.
Bytes fixture() {
  Bytes rom = tw_test::read_file(tw_test::fixture_path("minimal_lorom"));
  EXPECT_EQ(rom.size(), 0x8000u);
  return rom;
}

// 0x8000 + 512 = 0x8200, which is 512 modulo 1024, so identification treats the first 512 zero
// bytes as a copier header and skips them.
Bytes headered(const Bytes& rom) {
  Bytes out(512 + rom.size(), 0);
  std::copy(rom.begin(), rom.end(), out.begin() + 512);
  return out;
}

// The same cartridge with one code byte changed: another dump whose header checksum is now stale.
Bytes patched(Bytes rom) {
  // XOR with 0xFF changes the byte whatever its value, so the SHA-256 is guaranteed to differ.
  rom[0x10] ^= 0xFF;
  return rom;
}

// Keeps a copy of the message, because the buffer it was written into is local to identify.
struct Identified {
  RomCheckStatus status;
  RomCheckResult result;
  std::string message;
};

Identified identify(const Bytes& data, const std::vector<RomIdentity>& rows, const char* expected, const char* title,
                    const char* hint = kHint) {
  Identified out;
  // 1536 bytes is the buffer size used throughout these tests and by the fuzzer, which fits the
  // longest message built here.
  char message[1536];
  out.status = rom_identify(data.data(), data.size(), rows.data(), (int32_t)rows.size(), expected, title, hint,
                            &out.result, message, sizeof message);
  out.message = message;
  return out;
}

TEST(RomIdentify, HeaderedAndHeaderlessCopiesOfTheDumpBothVerify) {
  Bytes rom = fixture();
  std::string sha = sha256_hex(rom);
  std::vector<RomIdentity> rows = {{"Thornwake Saga (ESP)", sha.c_str(), nullptr, nullptr, nullptr}};
  for (const Bytes& copy : {rom, headered(rom)}) {
    Identified id = identify(copy, rows, sha.c_str(), kTitle);
    EXPECT_EQ(id.status, kRomCheckVerified);
    EXPECT_EQ(id.result.index, 0);
    EXPECT_EQ(std::string(id.result.sha256), sha);
    EXPECT_EQ(id.message, "");
  }
  // The CRC-32 of the headerless image must equal the one reported for the headered copy, which
  // shows the CRC is also taken after skipping the header.
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", (unsigned)crc32_compute(rom.data(), rom.size()));
  EXPECT_EQ(std::string(identify(headered(rom), rows, sha.c_str(), kTitle).result.crc32), crc);
  // With no rows, an expected hash in upper case still verifies the lower-case digest, so the
  // comparison ignores case.
  std::string upper = sha;
  for (char& c : upper) c = (char)toupper(c);
  EXPECT_EQ(identify(rom, {}, upper.c_str(), kTitle).status, kRomCheckVerified);
}

TEST(RomIdentify, AKnownOtherDumpIsTheWrongDump) {
  Bytes rom = fixture();
  Bytes other = patched(rom);
  std::string sha = sha256_hex(rom), other_sha = sha256_hex(other);
  std::vector<RomIdentity> rows = {
      {"Thornwake Saga (USA)", other_sha.c_str(), nullptr, nullptr, "Use the Spanish release."},
      {"Thornwake Saga (ESP)", sha.c_str(), nullptr, nullptr, nullptr}};
  // The first row matches the patched dump, so index is 0, and the message names both that row and
  // the expected row, then adds the matched row's advice and then kHint.
  Identified id = identify(other, rows, sha.c_str(), kTitle);
  EXPECT_EQ(id.status, kRomCheckWrongDump);
  EXPECT_EQ(id.result.index, 0);
  EXPECT_EQ(id.message, "This is Thornwake Saga (USA). Thornwake Saga needs Thornwake Saga (ESP) (SHA-256 " + sha +
                            "). Use the Spanish release. " + kHint);
  // With no title the short form leaves out both the row's advice and the hint.
  Identified short_form = identify(headered(other), rows, sha.c_str(), nullptr);
  EXPECT_EQ(short_form.status, kRomCheckWrongDump);
  EXPECT_EQ(short_form.message,
            "Wrong ROM: this is Thornwake Saga (USA). Select Thornwake Saga (ESP) (SHA-256 " + sha + ").");
  // An empty label is treated as having no name and reads as "a different ROM".
  rows[0].label = "";
  EXPECT_EQ(identify(other, rows, sha.c_str(), nullptr).message,
            "Wrong ROM: this is a different ROM. Select Thornwake Saga (ESP) (SHA-256 " + sha + ").");
}

TEST(RomIdentify, AnUnknownDumpIsNotRecognisedAndItsHeaderDescribed) {
  Bytes rom = fixture();
  Bytes other = patched(rom);
  std::string sha = sha256_hex(rom), other_sha = sha256_hex(other);
  // kRomExpectedUnknown makes the message say "SHA-256 unknown" instead of a digest, and the
  // header description comes first.
  Identified plain = identify(rom, {}, kRomExpectedUnknown, kTitle);
  EXPECT_EQ(plain.status, kRomCheckNotRecognised);
  EXPECT_EQ(plain.message, "Its header reads \"THORNWAKE FIXTURE\" v1.0 (North America). This file does not match any "
                           "known dump (its SHA-256 is " + sha + "). It may be another revision or region, a hack, a "
                           "translation or a bad dump. Thornwake Saga needs the original ROM (SHA-256 unknown). " +
                               kHint);
  // The patched byte leaves the stored header checksum stale, and the short form reports that as
  // "checksum mismatch".
  Identified stale = identify(other, {}, sha.c_str(), nullptr);
  EXPECT_EQ(stale.status, kRomCheckNotRecognised);
  EXPECT_EQ(stale.message, "Not a known dump (header \"THORNWAKE FIXTURE\" v1.0, North America, checksum mismatch). "
                           "Select the original ROM (SHA-256 " + sha + ").");
  // 4096 bytes of 0x11 hold no header this code accepts, so the message has no header part at all.
  Bytes noise(4096, 0x11);
  EXPECT_EQ(identify(noise, {}, sha.c_str(), nullptr).message,
            "Not a known dump. Select the original ROM (SHA-256 " + sha + ").");
  char description[320];
  // A return of 1 means a header was found and described.
  ASSERT_EQ(rom_describe_header_text(other.data(), other.size(), description, sizeof description), 1);
  EXPECT_EQ(std::string(description), "Its header reads \"THORNWAKE FIXTURE\" v1.0 (North America), but its checksum "
                                      "no longer matches, so it has been patched or is a bad dump.");
}

TEST(RomIdentify, ArchivesAreNamed) {
  struct Case {
    Bytes magic;
    const char* kind;
  };
  const std::vector<Case> cases = {{{'P', 'K', 3, 4}, "ZIP"},
                                   {{'P', 'K', 5, 6}, "ZIP"},
                                   {{'P', 'K', 7, 8}, "ZIP"},
                                   {{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}, "7-Zip"},
                                   {{'R', 'a', 'r', '!', 0x1A, 0x07}, "RAR"},
                                   {{0x1F, 0x8B}, "gzip"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // 1536 bytes: a size that would otherwise lose a copier header, so the magic must be read whole.
    Bytes data = c.magic;
    data.resize(1536, 0);
    Identified titled = identify(data, {}, "ab", kTitle);
    EXPECT_EQ(titled.status, kRomCheckArchive);
    EXPECT_STREQ(titled.result.archive_kind, c.kind);
    EXPECT_EQ(titled.message, std::string("This is a ") + c.kind +
                                  " archive, not a ROM. Extract it first, then select the .sfc or .smc file that "
                                  "was inside.");
    EXPECT_EQ(identify(data, {}, "ab", nullptr).message,
              std::string("This is a ") + c.kind + " archive: extract the ROM from it first.");
  }
  // Three bytes are shorter than every ZIP magic listed above, so the file is not named an
  // archive.
  EXPECT_EQ(identify(Bytes{'P', 'K', 3}, {}, "ab", nullptr).status, kRomCheckNotRecognised);
}

TEST(RomIdentify, EmptyImagesAndMissingExpectedHash) {
  // An empty buffer is Unreadable rather than NotRecognised, and no hash is compared.
  Identified empty = identify(Bytes{}, {}, "ab", kTitle);
  EXPECT_EQ(empty.status, kRomCheckUnreadable);
  EXPECT_EQ(empty.message, "This file is empty.");
  EXPECT_EQ(identify(Bytes{}, {}, "ab", nullptr).message, "Cannot read this file (it is empty).");
  // A null expected hash verifies any image.
  EXPECT_EQ(identify(fixture(), {}, nullptr, kTitle).status, kRomCheckVerified);
}

TEST(RomIdentify, CopierHeaderIsSkippedOnlyForSizesOf512ModuloAKiB) {
  // 1048576 + 512 is 512 modulo 1024, so the SHA-256 is taken over the body alone; 1048577 is 1
  // modulo 1024, so the whole buffer is hashed.
  Bytes big(1048576 + 512, 0x5A);
  for (size_t i = 0; i < 512; ++i) big[i] = 0;
  Bytes body(big.begin() + 512, big.end());
  EXPECT_EQ(std::string(identify(big, {}, "x", nullptr).result.sha256), sha256_hex(body));
  Bytes odd(1048577, 0x5A);
  EXPECT_EQ(std::string(identify(odd, {}, "x", nullptr).result.sha256), sha256_hex(odd));
}

TEST(RomIdentify, KnownDumpRowsMatchOnEveryGivenHash) {
  // A row matches only if every hash it gives matches; a null or empty string counts as not given,
  // so a row that gives none never matches, and hex case does not matter.
  RomIdentity crc_only = {"crc", nullptr, nullptr, "0a1b2c3d", nullptr};
  EXPECT_TRUE(rom_known_dump_matches(&crc_only, "ff", "ee", "0A1B2C3D"));
  RomIdentity none = {"none", "", nullptr, "", nullptr};
  EXPECT_FALSE(rom_known_dump_matches(&none, "ff", "ee", "0A1B2C3D"));
  RomIdentity both = {"both", "AB", nullptr, "0A1B2C3D", nullptr};
  EXPECT_TRUE(rom_known_dump_matches(&both, "ab", "ee", "0a1b2c3d"));
  EXPECT_FALSE(rom_known_dump_matches(&both, "ab", "ee", "00000000"));
  // rom_find_known_dump looks only at SHA-256 and returns the first matching index: row 1, even
  // though row 2 also matches. It returns -1 when no row matches.
  RomIdentity rows[] = {none, both, {"again", "ab", nullptr, nullptr, nullptr}};
  EXPECT_EQ(rom_find_known_dump(rows, 3, "AB"), 1);
  EXPECT_EQ(rom_find_known_dump(rows, 3, "cd"), -1);
}

TEST(RomHeader, ChecksumMirrorsTheTailAboveAPowerOfTwo) {
  Bytes image(6, 0);
  for (size_t i = 0; i < image.size(); ++i) image[i] = (uint8_t)(i + 1);
  // 1+2+3+4, then bytes 5 and 6 repeated over another four bytes.
  EXPECT_EQ(rom_header_checksum(image.data(), image.size()), 10 + 5 + 6 + 5 + 6);
  Bytes one = {0x7F};
  EXPECT_EQ(rom_header_checksum(one.data(), 1), 0x7F);
  Bytes rom = fixture();
  // The fixture stores its checksum little-endian at 0x7FDE.
  EXPECT_EQ(rom_header_checksum(rom.data(), rom.size()), rom[0x7FDE] | (rom[0x7FDF] << 8));
  // 0xFFC0 lies beyond a 32 KiB image and scores -1; the real header at 0x7FC0 scores 9.
  EXPECT_EQ(rom_score_header(rom.data(), rom.size(), 0xFFC0), -1);
  EXPECT_EQ(rom_score_header(rom.data(), rom.size(), 0x7FC0), 6 + 2 + 1);
}

// Each test gets its own temporary folder; check passes no rows and no hint.
class RomCheckFile : public testing::Test {
 protected:
  std::string dir = tw_test::make_temp_dir("romcheck");
  std::string write(const char* name, const Bytes& bytes) {
    std::string path = dir + "/" + name;
    tw_test::write_file(path, bytes);
    return path;
  }
  Identified check(const std::string& path, const char* expected, const char* title) {
    Identified out;
    char message[1536];
    out.status = rom_check_file(path.c_str(), nullptr, 0, expected, title, nullptr, &out.result, message,
                                sizeof message);
    out.message = message;
    return out;
  }
};

TEST_F(RomCheckFile, ReadsVerifiesAndReportsUnreadableFiles) {
  Bytes rom = fixture();
  std::string sha = sha256_hex(rom);
  EXPECT_EQ(check(write("game.smc", headered(rom)), sha.c_str(), kTitle).status, kRomCheckVerified);
  Identified missing = check(dir + "/missing.sfc", sha.c_str(), kTitle);
  EXPECT_EQ(missing.status, kRomCheckUnreadable);
  EXPECT_EQ(missing.message, "This file could not be read. It may have been moved or deleted.");
  EXPECT_EQ(check(dir + "/missing.sfc", sha.c_str(), nullptr).message, "Cannot read this file.");
  // A folder, a pipe or a device is not a file (and never read: a pipe would wait, a device not end).
  std::string fifo = dir + "/pipe.sfc";
  // mkfifo must succeed for the pipe case to be tested at all.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string& path : {dir, fifo, std::string("/dev/zero")}) {
    Identified other = check(path, sha.c_str(), kTitle);
    EXPECT_EQ(other.status, kRomCheckUnreadable) << path;
    EXPECT_EQ(other.message, "This is not a file but a folder, a pipe or a device. Select the ROM file itself.");
    EXPECT_EQ(check(path, sha.c_str(), nullptr).message, "Cannot read this: it is not a file.");
  }
  EXPECT_EQ(check(write("empty.sfc", {}), sha.c_str(), kTitle).message, "This file is empty.");
  // Without an expected hash nothing is read, not even a missing file.
  EXPECT_EQ(check(dir + "/missing.sfc", "", kTitle).status, kRomCheckVerified);
}

// Seeking to kRomMaxFileSize and writing one byte makes a file of kRomMaxFileSize + 1 bytes
// without writing the data between.
TEST_F(RomCheckFile, RefusesFilesTooLargeForACartridgeWithoutReadingThem) {
  std::string path = dir + "/huge.sfc";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("not an archive", f);
  ASSERT_EQ(std::fseek(f, (long)kRomMaxFileSize, SEEK_SET), 0);
  std::fputc(0, f);  // a sparse file one byte over the limit
  std::fclose(f);
  Identified huge = check(path, "ab", kTitle);
  EXPECT_EQ(huge.status, kRomCheckUnreadable);
  EXPECT_EQ(huge.message, "This file is too large to be a SNES ROM (more than 16 MiB).");
  // The file is refused before it is read, so no digest is filled in.
  EXPECT_EQ(huge.result.sha256[0], '\0');

  std::string zip = dir + "/huge.zip";
  f = std::fopen(zip.c_str(), "wb");
  std::fwrite("PK\3\4", 1, 4, f);
  std::fseek(f, (long)kRomMaxFileSize + 4096, SEEK_SET);
  std::fputc(0, f);
  std::fclose(f);
  // Even at this size the ZIP magic is still reported, so the archive check comes before the size
  // refusal.
  Identified archive = check(zip, "ab", nullptr);
  EXPECT_EQ(archive.status, kRomCheckArchive);
  EXPECT_EQ(archive.message, "This is a ZIP archive: extract the ROM from it first.");

  // Exactly at the limit is still read.
  std::string edge = dir + "/edge.smc";
  // A file of exactly kRomMaxFileSize zero bytes is read and hashed, and it ends as NotRecognised
  // because "ab" cannot match.
  f = std::fopen(edge.c_str(), "wb");
  std::fseek(f, (long)kRomMaxFileSize - 1, SEEK_SET);
  std::fputc(0, f);
  std::fclose(f);
  EXPECT_EQ(check(edge, "ab", nullptr).status, kRomCheckNotRecognised);
}

}  // namespace
