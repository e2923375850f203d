// The patch appliers on byte-built patches (IPS edge cases, IPS32 bounds, BPS with every command and
// its checks), the patched-ROM cache before PLAY (copier headers, names, a failed publish) and the
// MSU-1 patched copy.
#include "launcher/model/rom_patch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/model/content.h"
#include "launcher/model/launcher_digests.h"
#include "launcher/model/launcher_model.h"
#include "tests/launcher/model/model_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fills `size` bytes with i * 13 + seed, wrapping at 256; Pattern(4, 1) gives 1, 14, 27, 40, so a
// shifted or misplaced byte shows up as a mismatch.
Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = (uint8_t)(i * 13 + seed);
  return bytes;
}

// An IPS (or IPS32) patch from records; `end` false leaves the end marker out.
struct IpsRecord {
  // MakeIps writes only the low 3 bytes of this offset for IPS and 4 for IPS32, so larger values
  // are cut for plain IPS.
  uint32_t offset;
  Bytes data;          // empty: a run of `count` copies of `fill`
  uint16_t count = 0;
  uint8_t fill = 0;
};
// Offsets and lengths are written big-endian after the magic; {1040, {1, 2, 3, 4}} becomes
// "PATCH", 00 04 10, 00 04, 01 02 03 04, then "EOF".
Bytes MakeIps(const std::vector<IpsRecord>& records, bool ips32 = false, bool end = true) {
  const int width = ips32 ? 4 : 3;
  Bytes patch;
  for (char c : std::string(ips32 ? "IPS32" : "PATCH")) patch.push_back((uint8_t)c);
  for (const IpsRecord& r : records) {
    for (int i = width - 1; i >= 0; --i) patch.push_back((uint8_t)(r.offset >> (8 * i)));
    uint16_t size = (uint16_t)r.data.size();
    patch.push_back((uint8_t)(size >> 8));
    patch.push_back((uint8_t)size);
    // A zero length marks a run record: a 2-byte count and one fill byte follow instead of data.
    if (size) {
      patch.insert(patch.end(), r.data.begin(), r.data.end());
    } else {
      patch.push_back((uint8_t)(r.count >> 8));
      patch.push_back((uint8_t)r.count);
      patch.push_back(r.fill);
    }
  }
  if (end)
    for (char c : std::string(ips32 ? "EEOF" : "EOF")) patch.push_back((uint8_t)c);
  return patch;
}

// Runs one applier and copies its heap output into `out`, then frees it, so every call checks the
// contract that a failure leaves the output pointer null.
bool Apply(bool (*applier)(const uint8_t*, size_t, const uint8_t*, size_t, uint8_t**, size_t*), const Bytes& source,
           const Bytes& patch, Bytes* out) {
  uint8_t* data = nullptr;
  size_t size = 0;
  bool ok = applier(source.data(), source.size(), patch.data(), patch.size(), &data, &size);
  if (ok) {
    out->assign(data, data + size);
  } else {
    EXPECT_EQ(data, nullptr);
  }
  std::free(data);
  return ok;
}

TEST(IpsApply, EdgeCases) {
  Bytes source = Pattern(1024, 1), out;
  // An empty patch must return the source unchanged.
  ASSERT_TRUE(Apply(ips_apply, source, MakeIps({}), &out));
  EXPECT_EQ(out, source);

  // A record at 1040 lies past the 1024-byte source, so the output grows to 1044 and the 16-byte
  // gap is zero-filled.
  ASSERT_TRUE(Apply(ips_apply, source, MakeIps({{1040, {1, 2, 3, 4}}}), &out));
  ASSERT_EQ(out.size(), 1044u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 1024), source);
  EXPECT_EQ(Bytes(out.begin() + 1024, out.begin() + 1040), Bytes(16, 0));
  EXPECT_EQ(Bytes(out.begin() + 1040, out.end()), (Bytes{1, 2, 3, 4}));

  // With no end marker the records are still applied; the run covers 100 to 104, so 105 keeps the
  // source byte and the size stays 1024.
  ASSERT_TRUE(Apply(ips_apply, source, MakeIps({{8, {9, 9}}, {100, {}, 5, 0x77}}, false, false), &out));
  EXPECT_EQ(out[8], 9);
  EXPECT_EQ(out[104], 0x77);
  EXPECT_EQ(out[105], source[105]);
  EXPECT_EQ(out.size(), 1024u);

  // Bytes after the end marker are ignored.
  Bytes trailing = MakeIps({{0, {5}}});
  trailing.insert(trailing.end(), {0, 0, 1});
  ASSERT_TRUE(Apply(ips_apply, source, trailing, &out));
  EXPECT_EQ(out.size(), 1024u);

  // Even an empty source can be patched; writing at 2 zero-fills offsets 0 and 1.
  ASSERT_TRUE(Apply(ips_apply, Bytes{}, MakeIps({{2, {7}}}), &out));
  EXPECT_EQ(out, (Bytes{0, 0, 7}));

  // ips_apply also takes the IPS32 form, with its 4-byte offsets and "EEOF" marker.
  ASSERT_TRUE(Apply(ips_apply, source, MakeIps({{0, {1, 2}}}, true), &out));
  EXPECT_EQ(out[1], 2);
}

TEST(IpsApply, RejectsWhatItCannotTrust) {
  Bytes source = Pattern(256, 2), out;
  // Dropping the last data byte leaves a record that claims 4 bytes but has only 3.
  Bytes cut = MakeIps({{4, {1, 2, 3, 4}}}, false, false);
  cut.pop_back();  // the record runs past the end
  Bytes wrong_magic = MakeIps({});
  wrong_magic[0] = 'X';
  // The three short byte lists are a bare magic, a magic with a cut offset, and a cut IPS32 end
  // marker.
  const Bytes rejected[] = {
      cut,
      wrong_magic,
      Bytes{'P', 'A', 'T', 'C', 'H'},
      Bytes{'P', 'A', 'T', 'C', 'H', 0, 0},
      Bytes{'I', 'P', 'S', '3', '2', 'E', 'E', 'O'},
      MakeIps({{0xFFFFFF00u, {1}}}, true),           // far past the largest ROM
      MakeIps({{0xFFFF00u, {}, 0xFFFF, 1}}),        // an RLE run past it too
  };
  // The patch size is attached to each failure so the failing case can be told apart.
  for (const Bytes& patch : rejected) EXPECT_FALSE(Apply(ips_apply, source, patch, &out)) << patch.size();
  uint8_t* data = nullptr;
  size_t size = 0;
  Bytes patch = MakeIps({});
  // A null source with a nonzero size and a null output pointer must both be refused.
  EXPECT_FALSE(ips_apply(nullptr, 5, patch.data(), patch.size(), &data, &size));
  EXPECT_FALSE(ips_apply(source.data(), source.size(), patch.data(), patch.size(), nullptr, &size));
}

// A BPS patch built from commands, with its footer's three CRCs.
struct BpsBuilder {
  Bytes patch{'B', 'P', 'S', '1'};
  // Writes 7 bits per byte, lowest first, with 0x80 on the last byte only; 30 becomes 0x9E, and
  // 128 becomes 00 80.
  void Number(uint64_t value) {
    for (;;) {
      uint8_t x = value & 0x7F;
      value >>= 7;
      if (value == 0) {
        patch.push_back(0x80 | x);
        return;
      }
      patch.push_back(x);
      // Each continuation byte implies one more unit at the next 7-bit weight, so one is
      // subtracted here; without it 128 would encode as 00 81.
      --value;
    }
  }
  // The magnitude is shifted left one bit and the low bit holds the sign: +2 gives Number(4), +15
  // gives Number(30), and -1 gives Number(3).
  void Signed(int64_t offset) { Number((uint64_t)((offset < 0 ? -offset : offset) << 1) | (offset < 0 ? 1 : 0)); }
  // Length 8 with action 0 encodes as (7 << 2) | 0 = 28, a single byte 0x9C.
  void Command(int action, uint64_t length) { Number((length - 1) << 2 | (uint64_t)action); }
  // The footer holds three little-endian CRC-32s: source, target, and the patch so far;
  // `source_crc_xor` flips bits of the first to fake a wrong source.
  Bytes Finish(const Bytes& source, const Bytes& target, uint32_t source_crc_xor = 0) {
    Bytes out = patch;
    auto put32 = [&out](uint32_t v) {
      for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
    };
    put32(launcher_crc32(source.data(), source.size()) ^ source_crc_xor);
    put32(launcher_crc32(target.data(), target.size()));
    // This CRC covers all earlier bytes, including the two CRCs just written, so any later change
    // to the patch breaks it.
    put32(launcher_crc32(out.data(), out.size()));
    return out;
  }
};

// Target: source[0..7] via SourceRead, 4 patch bytes, source[2..5] via SourceCopy, then a run of the
// last written byte via TargetCopy (overlapping itself), 16 + 4 + 4 + 6 = 30 bytes.
Bytes BuildTarget(const Bytes& source, BpsBuilder* b, int64_t target_copy_offset = 15) {
  // The header holds the source size, the target size 30 and a metadata size of 0; SourceRead
  // copies source bytes at the current output position, here 0 to 7.
  Bytes target(source.begin(), source.begin() + 8);
  b->Number(source.size());
  b->Number(30);
  b->Number(0);
  b->Command(0, 8);
  b->Command(1, 4);
  for (uint8_t x : {0xA1, 0xA2, 0xA3, 0xA4}) {
    b->patch.push_back(x);
    target.push_back(x);
  }
  b->Command(2, 4);
  // The SourceCopy offset is relative to a cursor starting at 0, so +2 reads source[2..5] for
  // output 12 to 15.
  b->Signed(2);
  for (int i = 2; i < 6; ++i) target.push_back(source[i]);
  b->Command(0, 8);  // SourceRead at the output position 16
  for (int i = 16; i < 24; ++i) target.push_back(source[i]);
  b->Command(3, 6);
  // The TargetCopy offset counts from 0 in the output; 15 reads outputs 15 to 20, all written
  // before position 24, while 24 reads bytes not yet produced.
  b->Signed(target_copy_offset);
  for (int i = 0; i < 6; ++i) target.push_back(target[15 + i]);
  return target;
}

TEST(BpsApply, AppliesEveryCommand) {
  Bytes source = Pattern(64, 3), out;
  BpsBuilder b;
  Bytes target = BuildTarget(source, &b);
  Bytes patch = b.Finish(source, target);
  ASSERT_TRUE(Apply(bps_apply, source, patch, &out));
  EXPECT_EQ(out, target);
  // rom_patch_apply must give the same result on the BPS bytes.
  ASSERT_TRUE(Apply(rom_patch_apply, source, patch, &out));
  EXPECT_EQ(out, target);
}

TEST(BpsApply, RefusesBeforeAnyOutput) {
  Bytes source = Pattern(64, 3), out;
  BpsBuilder good;
  Bytes target = BuildTarget(source, &good);
  Bytes other_size = source;
  other_size.push_back(0);
  // The footer's source CRC is of the 64-byte source, so a 65-byte source must be refused.
  EXPECT_FALSE(Apply(bps_apply, other_size, good.Finish(source, target), &out));
  Bytes other_bytes = source;
  other_bytes[5] ^= 0xFF;
  EXPECT_FALSE(Apply(bps_apply, other_bytes, good.Finish(source, target), &out));
  // Only the recorded source CRC is wrong here; the patch CRC is recomputed over it and still
  // holds.
  EXPECT_FALSE(Apply(bps_apply, source, good.Finish(source, target, 1), &out));  // footer's source CRC

  Bytes corrupt = good.Finish(source, target);
  // Byte 6 is the metadata-size number (after 'BPS1', 0xC0 and 0x9E); flipping it leaves the
  // stored patch CRC stale.
  corrupt[6] ^= 1;  // the patch CRC no longer holds
  EXPECT_FALSE(Apply(bps_apply, source, corrupt, &out));

  BpsBuilder at_position;  // TargetCopy reading at the output position itself
  Bytes wrong = BuildTarget(source, &at_position, 24);
  EXPECT_FALSE(Apply(bps_apply, source, at_position.Finish(source, wrong), &out));

  BpsBuilder huge;  // a target larger than any ROM
  huge.Number(source.size());
  // A 64 MiB target size must be refused from the header alone, before any output buffer is made.
  huge.Number(64ull << 20);
  huge.Number(0);
  EXPECT_FALSE(Apply(bps_apply, source, huge.Finish(source, Bytes{}), &out));

  BpsBuilder endless;  // a number that never ends
  // Twelve bytes without the 0x80 end bit already give 84 bits, more than a 64-bit number holds.
  for (int i = 0; i < 12; ++i) endless.patch.push_back(0x00);
  EXPECT_FALSE(Apply(bps_apply, source, endless.Finish(source, Bytes{}), &out));
  // Five bytes cannot hold the 12-byte footer.
  EXPECT_FALSE(Apply(bps_apply, source, Bytes{'B', 'P', 'S', '1', 0x80}, &out));
}

// TargetCopy reads only output already produced. The footer here holds the checksum of what
// reading at the output position itself would give (bytes nobody wrote are zero), so only that
// rule refuses it.
TEST(BpsApply, TargetCopyAtTheOutputPositionIsRefusedThoughTheChecksumHolds) {
  Bytes source = Pattern(64, 3), out;
  BpsBuilder at_position;
  Bytes unread = BuildTarget(source, &at_position, 24);
  // Zeroing outputs 24 onward gives the CRC that reading unwritten output would produce.
  std::fill(unread.begin() + 24, unread.end(), 0);
  EXPECT_FALSE(Apply(bps_apply, source, at_position.Finish(source, unread), &out));
}

class RomPatchPlay : public ModelTest {
 protected:
  // Each test gets a fresh, empty cache folder under the fixture's directory; mkdir fails if the
  // folder is already there.
  void SetUp() override {
    ModelTest::SetUp();
    cache_ = dir_ + "/cache";
    ASSERT_EQ(mkdir(cache_.c_str(), 0700), 0);
    d.rom_patches_capability = 1;
    d.patched_rom_cache_dir = cache_.c_str();
    d.content_locked = 1;
  }
  // The rename hook is global, so it is reset here; otherwise a stub from one test would stay in
  // place for the next.
  void TearDown() override {
    g_launcher_publish_rename = nullptr;
    ModelTest::TearDown();
  }
  // Selects a verified ROM (its headerless bytes are the expected dump) with the patch file set.
  void Prepare(const Bytes& rom_file, const Bytes& body, const Bytes& patch) {
    // The expected digest is of the headerless `body`, so a file with a 512-byte copier header
    // must still verify, as the assert below requires.
    uint8_t digest[32];
    launcher_sha256_digest(body.data(), body.size(), digest);
    std::memcpy(expected_, digest, 32);
    d.rom_sha256_bytes = expected_;
    d.has_rom_sha256 = 1;
    rom_ = dir_ + "/Saga.v1/game.sfc";
    mkdir((dir_ + "/Saga.v1").c_str(), 0700);
    ASSERT_TRUE(tw_test::write_file(rom_, rom_file));
    ASSERT_TRUE(tw_test::write_file(dir_ + "/fix.ips", patch));
    Init(rom_.c_str());
    ASSERT_EQ(m.verdict, kRomVerdictVerified);
    m.rom_locked = 0;
    launcher_rom_patch_file_set(&m, (dir_ + "/fix.ips").c_str());
  }
  // A headered ROM whose headerless bytes are `body`, offered the MSU-1 patch (it writes "MSU").
  void PrepareMsu1Offer(const Bytes& body) {
    // The 512 bytes of 0xEE act as a copier header; the CRC given is of `body` alone.
    Bytes headered(512, 0xEE);
    headered.insert(headered.end(), body.begin(), body.end());
    Bytes patch = MakeIps({{0, {'M', 'S', 'U'}}});
    msu1_ = dir_ + "/msu1.ips";
    ASSERT_TRUE(tw_test::write_file(msu1_, patch));
    d.msu1_supported = 1;
    d.msu1_patch_path = msu1_.c_str();
    d.rom_identity_valid = 1;
    d.rom_crc32_value = launcher_crc32(body.data(), body.size());
    Prepare(headered, body, patch);
    ASSERT_EQ(m.msu1_offer_pending, 1);
  }
  std::string cache_, rom_, msu1_;
  uint8_t expected_[32];
};

TEST_F(RomPatchPlay, AHeaderedRomIsPatchedAsItsVerifiedBytes) {
  Bytes body = Pattern(32768, 5);
  // 0x7FC0 lies inside the 32 KiB body, so the patched size equals the body size.
  Bytes patch = MakeIps({{0x7FC0, {'T', 'W'}}});
  Prepare(body, body, patch);
  ASSERT_TRUE(launcher_rom_patch_apply(&m));
  EXPECT_STREQ(m.patch_status, "Patch prepared and checksum-verified.");
  Bytes plain = tw_test::read_file(m.patched_rom_path);
  std::string plain_path = m.patched_rom_path;

  Bytes headered(512, 0);
  headered.insert(headered.end(), body.begin(), body.end());
  // The same body, now behind a zeroed copier header, must give identical bytes at the same cache
  // path, because the header is not part of what is patched.
  Prepare(headered, body, patch);
  ASSERT_TRUE(launcher_rom_patch_apply(&m));
  EXPECT_EQ(tw_test::read_file(m.patched_rom_path), plain);
  EXPECT_EQ(std::string(m.patched_rom_path), plain_path);  // same source identity, same cache entry
  EXPECT_EQ(plain[0x7FC0], 'T');
  EXPECT_EQ(plain.size(), body.size());
  EXPECT_STREQ(launcher_chosen_rom_path(&m), m.patched_rom_path);
  // The CRC-32 is stored as 8 characters.
  EXPECT_EQ(std::strlen(m.settings.patched_rom_crc32), 8u);
  EXPECT_STREQ(m.settings.patched_rom_sha1, m.patched_rom_sha1);
  EXPECT_EQ(std::string(m.settings.rom_patch_source), rom_);
}

TEST_F(RomPatchPlay, AFailedPublishKeepsTheOldCache) {
  Bytes body = Pattern(4096, 6);
  Prepare(body, body, MakeIps({{10, {1}}}));
  ASSERT_TRUE(launcher_rom_patch_apply(&m));
  std::string cache_file = m.patched_rom_path;
  Bytes old = tw_test::read_file(cache_file);
  // Replacing the cache content with "old" shows whether a failed publish overwrote it.
  ASSERT_TRUE(tw_test::write_file(cache_file, Bytes{'o', 'l', 'd'}));
  // The stub makes every rename fail with EXDEV, so the finished temporary file cannot be moved
  // into place.
  g_launcher_publish_rename = [](const char*, const char*) {
    errno = EXDEV;
    return -1;
  };
  EXPECT_FALSE(launcher_rom_patch_apply(&m));
  EXPECT_STREQ(m.patch_status, "Could not publish the patched-ROM cache.");
  EXPECT_EQ(tw_test::read_file(cache_file), (Bytes{'o', 'l', 'd'}));
  // After the failure no ".tmp" file may stay behind.
  EXPECT_NE(access((cache_file + ".tmp").c_str(), F_OK), 0);
}

TEST_F(RomPatchPlay, RefusalsAndTheirTexts) {
  Bytes body = Pattern(4096, 7);
  // "NOPE!" has no known patch magic.
  Prepare(body, body, Bytes{'N', 'O', 'P', 'E', '!'});
  EXPECT_FALSE(launcher_rom_patch_apply(&m));
  EXPECT_STREQ(m.patch_status, "Patch rejected: wrong source, invalid data, or checksum failure.");

  Prepare(body, body, MakeIps({{1, {2}}}));
  d.patched_rom_sha1 = "0000000000000000000000000000000000000000";
  Init(rom_.c_str());
  launcher_rom_patch_file_set(&m, (dir_ + "/fix.ips").c_str());
  EXPECT_FALSE(launcher_rom_patch_apply(&m));
  EXPECT_STREQ(m.patch_status, "This executable was built for a different patch release.");

  // Even with a good patch, an unverified source is refused.
  m.verdict = kRomVerdictUnknown;
  EXPECT_FALSE(launcher_rom_patch_apply(&m));
  EXPECT_STREQ(m.patch_status, "The source ROM must verify before applying a patch.");

  // With patching off, apply succeeds and records the ROM itself as the source.
  launcher_rom_patch_toggle(&m);  // off: PLAY goes on with the ROM itself
  EXPECT_TRUE(launcher_rom_patch_apply(&m));
  EXPECT_EQ(std::string(m.settings.rom_patch_source), rom_);
  launcher_rom_patch_clear(&m);
  EXPECT_STREQ(m.settings.rom_patch_file, "");
  // Turning patching on with no file set fails, and the status text says why.
  launcher_rom_patch_toggle(&m);
  EXPECT_STREQ(m.patch_status, "Select a patch file first.");
  EXPECT_EQ(m.settings.rom_patch_enabled, 0);
}

struct CacheNameCase {
  const char* dir;
  const char* source;
  const char* expected;
};

TEST(RomPatchCache, NamesKeepTheSourceExtension) {
  // The name is dir + "S-P" + the source's extension; a missing separator is added, a present one
  // (either slash) is not doubled, and a missing or very long extension becomes ".rom".
  const CacheNameCase cases[] = {
      {"/c", "/roms/Saga.v1/game.sfc", "/c/S-P.sfc"},
      {"/c/", "/roms/Saga.v1/game", "/c/S-P.rom"},
      {"C:\\cache\\", "C:\\roms\\game.smc", "C:\\cache\\S-P.smc"},
      {"/c", "/roms/game.averyverylongext", "/c/S-P.rom"},
  };
  for (const CacheNameCase& c : cases) {
    char out[512];
    ASSERT_TRUE(launcher_patched_rom_cache_name(c.dir, c.source, "S", "P", out, sizeof out));
    EXPECT_STREQ(out, c.expected);
  }
  char small[8];
  // "/cache/S-P.sfc" needs 15 bytes with its terminator, so an 8-byte buffer is refused.
  EXPECT_FALSE(launcher_patched_rom_cache_name("/cache", "/g.sfc", "S", "P", small, sizeof small));
}

TEST_F(RomPatchPlay, Msu1PatchedCopyIsWrittenOnceBesideTheRom) {
  Bytes body = Pattern(8192, 8);
  PrepareMsu1Offer(body);
  // stderr is captured because the log line must name the written path.
  testing::internal::CaptureStderr();
  launcher_write_msu1_patched_rom(&m);
  std::string log = testing::internal::GetCapturedStderr();
  std::string written = dir_ + "/Saga.v1/game.msu1.sfc";
  EXPECT_NE(log.find("launcher: wrote MSU-1 patched ROM: " + written), std::string::npos) << log;
  Bytes copy = tw_test::read_file(written);
  ASSERT_EQ(copy.size(), body.size());
  EXPECT_EQ(copy[0], 'M');
  // The copy is the headerless body with "MSU" written at 0, so byte 5 is unchanged.
  EXPECT_EQ(copy[5], body[5]);
  EXPECT_EQ(std::string(m.rom_path), written);
  EXPECT_EQ(m.msu1_offer_pending, 0);
  EXPECT_EQ(m.msu1_patched_written, 1);

  // Init offers the MSU-1 patch again; after a skip, selecting the same ROM must not bring the
  // offer back.
  Init(rom_.c_str());
  ASSERT_EQ(m.msu1_offer_pending, 1);
  launcher_msu1_patch_skip(&m);
  EXPECT_EQ(m.msu1_offer_pending, 0);
  m.rom_locked = 0;
  launcher_select_rom(&m, rom_.c_str());
  EXPECT_EQ(m.msu1_offer_pending, 0);  // not offered again in this run
}

TEST_F(RomPatchPlay, Msu1PatchedCopyNamesTheTemporaryFileItCannotMake) {
  Bytes body = Pattern(8192, 8);
  PrepareMsu1Offer(body);
  const std::string written = dir_ + "/Saga.v1/game.msu1.sfc";
  // A folder at the temporary name makes the temporary file impossible to create, so nothing is
  // written and the log names that path.
  ASSERT_TRUE(std::filesystem::create_directory(written + ".tmp"));
  testing::internal::CaptureStderr();
  launcher_write_msu1_patched_rom(&m);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("launcher: cannot create " + written + ".tmp"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(written));
  EXPECT_EQ(m.msu1_patched_written, 0);
}

}  // namespace
