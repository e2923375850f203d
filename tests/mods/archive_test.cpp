// The package archive reader and the installation: ZIPs made by python3's zipfile, byte-patched for
// each refusal. After every refusal nothing is left in staging and nothing new exists outside the
// mods root.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "mods/mods.h"
#include "tests/mods/archive_test_support.h"
#include "tests/mods/mods_test_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace mods_archive_test;

namespace {

// Each test gets a fresh temporary base folder that holds the archives. The mods root is a folder
// inside it, which this fixture does not create.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = tw_test::make_temp_dir("mods_archive");
    root_ = base_ / "mods";
  }
  void TearDown() override { fs::remove_all(base_); }

  // Produces the make_zip argument that puts a valid manifest.toml for the given id and version at
  // the archive root.
  std::string Manifest(const std::string& id = "demo.pack", const std::string& version = "1.0.0") {
    return text_entry("manifest.toml", mods_test::manifest(id, version));
  }
  // Builds an archive from make_zip arguments. The forms the tests use are "name=text", "name#N"
  // (N bytes of content), "dir/" for a folder, and the options "--deflate" and "--comment N". A
  // failed build is reported with EXPECT, so the path is still returned.
  fs::path Zip(const std::vector<std::string>& args, const std::string& name = "pack.wendpak") {
    fs::path path = base_ / name;
    EXPECT_TRUE(make_zip(path.string(), args));
    return path;
  }
  std::vector<uint8_t> Bytes(const fs::path& path) { return tw_test::read_file(path.string()); }
  void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(tw_test::write_file(path.string(), bytes));
  }
  // Installs and expects the error; then no staging folder and nothing new outside the mods root.
  void ExpectRefused(const fs::path& archive, const std::string& message) {
    // Listings are taken relative to the base folder. A path is new if it was not in the listing
    // before the install. New paths may appear only under "mods" (rfind at 0 is a prefix test),
    // and even there the packages folder must not exist. No path anywhere may contain ".staging-".
    std::vector<std::string> before = tree_listing(base_);
    std::string id, version, error;
    EXPECT_FALSE(mods_install_package(root_, archive, &id, &version, &error));
    EXPECT_EQ(error, message);
    EXPECT_TRUE(id.empty());
    for (const std::string& path : tree_listing(base_)) {
      EXPECT_EQ(path.find(".staging-"), std::string::npos) << path;
      if (std::find(before.begin(), before.end(), path) == before.end()) {
        EXPECT_EQ(path.rfind("mods", 0), 0u) << "new outside the mods root: " << path;
        EXPECT_FALSE(fs::exists(root_ / "packages")) << path;
      }
    }
  }

  fs::path base_;
  fs::path root_;
};

}  // namespace

// The refusals cover: parent steps that climb out of the root, leading '/' or '\', a drive letter
// with a colon, a final "." or ".." component, the empty name, a trailing separator and embedded
// NUL. Names of 513 characters are refused while 512 is accepted. Steps that stay inside the root
// (such as "a/../x"), "1:x" and ".." inside a component (such as "..x") are accepted.
TEST(ZipNameTest, UnsafeAndSafeNames) {
  for (const char* name : {"../x", "a/../../x", "/x", "\\x", "C:x", "z:", ".", "a/.", "a/..", "..", "a/b/..",
                           "", "a/", "a\\"})
    EXPECT_FALSE(zip_check_entry_name(name)) << name;
  // The string is built with an explicit length of 3 so the NUL stays in the name; a C string
  // would end at it.
  EXPECT_FALSE(zip_check_entry_name(std::string("a\0b", 3)));
  EXPECT_FALSE(zip_check_entry_name(std::string(513, 'n')));
  for (const char* name : {"x", "a/../x", "a//b", "./x", "a/./b", "a\\b", "C", "1:x", "..x", "a/..b"})
    EXPECT_TRUE(zip_check_entry_name(name)) << name;
  EXPECT_TRUE(zip_check_entry_name(std::string(512, 'n')));
}

TEST_F(ArchiveTest, InstallsAPackageNamedFromItsManifest) {
  TW_REQUIRE_PYTHON3();
  // "data\\level.bin" is installed as data/level.bin, "a/../top.txt" lands as top.txt, and
  // "empty=" becomes a zero-byte file. The archive's own file name plays no part: the folder comes
  // from the manifest's id and version.
  fs::path archive = Zip({"--deflate", Manifest(), "data/", "data\\level.bin#70000", "a/../top.txt=top", "empty="},
                         "whatever-it-is-called.wendpak");
  std::string id, version, error;
  ASSERT_TRUE(mods_install_package(root_, archive, &id, &version, &error)) << error;
  EXPECT_EQ(id, "demo.pack");
  EXPECT_EQ(version, "1.0.0");
  fs::path dir = root_ / "packages" / "demo.pack" / "1.0.0";
  EXPECT_EQ(tree_listing(dir), (std::vector<std::string>{"data", "data/level.bin", "empty", "manifest.toml",
                                                         "top.txt"}));
  EXPECT_EQ(fs::file_size(dir / "data" / "level.bin"), 70000u);
  EXPECT_EQ(tw_test::read_text((dir / "top.txt").string()), "top");
  // The full listing of the mods root holds only the installed package, with no staging folder
  // left beside it.
  EXPECT_EQ(tree_listing(root_), (std::vector<std::string>{"packages", "packages/demo.pack",
                                                           "packages/demo.pack/1.0.0", "packages/demo.pack/1.0.0/data",
                                                           "packages/demo.pack/1.0.0/data/level.bin",
                                                           "packages/demo.pack/1.0.0/empty",
                                                           "packages/demo.pack/1.0.0/manifest.toml",
                                                           "packages/demo.pack/1.0.0/top.txt"}));

  // The same id and version again; a new version beside the first.
  ExpectRefused(archive, "demo.pack 1.0.0 is already installed");
  // A second version of the same id installs into its own folder and leaves 1.0.0 in place.
  fs::path second = Zip({Manifest("demo.pack", "1.1.0")}, "second.wendpak");
  ASSERT_TRUE(mods_install_package(root_, second, &id, &version, &error)) << error;
  EXPECT_TRUE(fs::is_regular_file(root_ / "packages" / "demo.pack" / "1.1.0" / "manifest.toml"));
  EXPECT_TRUE(fs::is_regular_file(dir / "manifest.toml"));
}

TEST_F(ArchiveTest, InstallationRefusals) {
  TW_REQUIRE_PYTHON3();
  struct Case {
    const char* what;
    std::vector<std::string> entries;  // "MANIFEST" stands for a valid manifest
    std::string file_name;
    std::string message;
  };
  // The three extension cases show that the match is case-sensitive and that a bare ".wendpak"
  // with no name before it is refused.
  const Case cases[] = {
      {"capital extension", {"MANIFEST"}, "pack.WENDPAK", "SNES mod archives must use the .wendpak extension"},
      {"only the extension", {"MANIFEST"}, ".wendpak", "SNES mod archives must use the .wendpak extension"},
      {"other extension", {"MANIFEST"}, "pack.zip", "SNES mod archives must use the .wendpak extension"},
      {"manifest in a subfolder", {"sub/manifest.toml=x"}, "pack.wendpak", "archive has no root manifest.toml"},
      {"manifest as a folder", {"manifest.toml/"}, "pack.wendpak", "archive has no root manifest.toml"},
      {"invalid manifest", {"manifest.toml=format_version = 1"}, "pack.wendpak", "manifest is missing required package fields"},
      {"version ../x", {"VERSION ../x"}, "pack.wendpak", "manifest has an invalid package version"},
      {"engine-owned id", {"ID korvane.diagnostics.coverage"}, "pack.wendpak",
       "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
      {"unsafe name", {"MANIFEST", "../x=evil"}, "pack.wendpak", "unsafe ZIP path: ../x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args;
    for (const std::string& entry : c.entries) {
      // "VERSION x" and "ID x" entries expand to a valid manifest with that version or id; any
      // other entry is passed to make_zip unchanged.
      if (entry == "MANIFEST") args.push_back(Manifest());
      else if (entry.rfind("VERSION ", 0) == 0) args.push_back(Manifest("demo.pack", entry.substr(8)));
      else if (entry.rfind("ID ", 0) == 0) args.push_back(Manifest(entry.substr(3)));
      else args.push_back(entry);
    }
    ExpectRefused(Zip(args, c.file_name), c.message);
    // The archive is removed so that the next case's "before" listing does not contain it.
    fs::remove(base_ / c.file_name);
  }
}

TEST_F(ArchiveTest, UnsafeNamesAreRefusedBeforeAnythingIsWritten) {
  TW_REQUIRE_PYTHON3();
  // Each pair holds the name written into the archive and the name the error shows. The entry
  // "\\x" is shown as "/x" because backslashes become '/' before the check.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"../x", "../x"}, {"a/../../x", "a/../../x"}, {"/x", "/x"}, {"\\x", "/x"},
      {"C:x", "C:x"},   {".", "."},                 {"a/./", "a/./"}, {std::string(513, 'n'), std::string(513, 'n')},
  };
  for (const auto& [name, shown] : names) {
    SCOPED_TRACE(name.substr(0, 20));
    // Names ending in '/' are folder entries. Every other name gets the content "x".
    std::string entry = name.back() == '/' ? name : name + "=x";
    ExpectRefused(Zip({Manifest(), entry}), "unsafe ZIP path: " + shown);
  }
}

// The patches use the standard ZIP field offsets. In a central header: +8 flags, +10 method, +16
// CRC-32, +20 compressed size, +24 uncompressed size, +28 name length and +42 local header offset.
// In the end record: +10 total entry count and +12 directory size.
TEST_F(ArchiveTest, BytePatchedArchives) {
  TW_REQUIRE_PYTHON3();
  using Patch = std::function<void(std::vector<uint8_t>&)>;
  struct Case {
    const char* what;
    bool deflate;
    Patch patch;
    std::string message;
  };
  // Entry 1 is "data.bin" (after the manifest).
  auto central = [](std::vector<uint8_t>& b) { return central_header(b, 1); };
  const Case cases[] = {
      {"bad CRC", false, [&](auto& b) { put32(b, central(b) + 16, get32(b, central(b) + 16) ^ 1); },
       "ZIP entry checksum failed: data.bin"},
      {"flag bit 0 and method 12", false,
       [&](auto& b) { put16(b, central(b) + 8, 1), put16(b, central(b) + 10, 12); },
       "encrypted ZIP entries are not supported"},
      {"method 12", false, [&](auto& b) { put16(b, central(b) + 10, 12); }, "ZIP compression method is not supported"},
      {"0xFFFF entries", false, [](auto& b) { put16(b, end_record(b) + 10, 0xFFFF); },
       "ZIP central directory is invalid"},
      {"4097 entries", false, [](auto& b) { put16(b, end_record(b) + 10, 4097); }, "ZIP central directory is invalid"},
      {"directory past the end", false, [](auto& b) { put32(b, end_record(b) + 12, get32(b, end_record(b) + 12) + 23); },
       "ZIP central directory is invalid"},
      {"more entries than headers", false, [](auto& b) { put16(b, end_record(b) + 10, 3); },
       "ZIP entry record is invalid"},
      {"name past the end", false, [&](auto& b) { put16(b, central(b) + 28, 0xFFFF); }, "ZIP entry name is truncated"},
      {"expanded size", false,
       [&](auto& b) { put32(b, central(b) + 24, 0x10000000), put32(b, central_header(b, 0) + 24, 0x10); },
       "expanded archive exceeds the size limit"},
      {"stored sizes differ", false, [&](auto& b) { put32(b, central(b) + 24, get32(b, central(b) + 24) + 1); },
       "stored ZIP entry has inconsistent size"},
      {"local signature", false, [&](auto& b) { b[get32(b, central(b) + 42)] ^= 0xFF; }, "ZIP local entry is invalid"},
      {"local offset past the end", false, [&](auto& b) { put32(b, central(b) + 42, (uint32_t)b.size() - 10); },
       "ZIP local entry is invalid"},
      {"payload past the end", false,
       [&](auto& b) {
         // Both sizes get the same value so the stored-size check passes; the payload then runs
         // past the end of the file.
         put32(b, central(b) + 20, 0x7FFFFFF);
         put32(b, central(b) + 24, 0x7FFFFFF);
       },
       "ZIP entry payload is invalid"},
      {"deflated one byte more", true, [&](auto& b) { put32(b, central(b) + 24, get32(b, central(b) + 24) + 1); },
       "cannot inflate ZIP entry: data.bin"},
      {"deflated one byte less", true, [&](auto& b) { put32(b, central(b) + 24, get32(b, central(b) + 24) - 1); },
       "cannot inflate ZIP entry: data.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 5,000-byte data.bin gives the deflate cases enough data to compress. "--deflate" is
    // inserted first because it is an option, not an entry.
    std::vector<std::string> args{Manifest(), "data.bin#5000"};
    if (c.deflate) args.insert(args.begin(), "--deflate");
    fs::path archive = Zip(args);
    std::vector<uint8_t> bytes = Bytes(archive);
    c.patch(bytes);
    Write(archive, bytes);
    ExpectRefused(archive, c.message);
  }
}

TEST_F(ArchiveTest, EndRecordSearchAndEmptyArchives) {
  TW_REQUIRE_PYTHON3();
  std::vector<ZipEntry> entries;
  std::string error;
  // A comment of 65,535 bytes is within reach; one byte more and the record is out of it.
  fs::path commented = Zip({"--comment", "65535", "a.txt=hi"});
  std::vector<uint8_t> bytes = Bytes(commented);
  ASSERT_TRUE(zip_read_central_directory(bytes, entries, &error)) << error;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "a.txt");
  bytes.push_back(0);
  EXPECT_FALSE(zip_read_central_directory(bytes, entries, &error));
  EXPECT_EQ(error, "ZIP end record is missing");

  fs::path empty = Zip({});
  bytes = Bytes(empty);
  // An archive with no entries is only its 22-byte end record. The entry list is seeded with one
  // item to show that a successful read replaces the list, leaving it empty here.
  ASSERT_EQ(bytes.size(), 22u);
  entries.push_back(ZipEntry());
  EXPECT_TRUE(zip_read_central_directory(bytes, entries, &error));
  EXPECT_TRUE(entries.empty());
  ExpectRefused(empty, "archive has no root manifest.toml");

  // 21 bytes are too short to hold an end record at all. 22 zero bytes are long enough but carry
  // no signature, so that case gets the other message.
  EXPECT_FALSE(zip_read_central_directory(std::vector<uint8_t>(21, 0), entries, &error));
  EXPECT_EQ(error, "not a ZIP archive");
  EXPECT_FALSE(zip_read_central_directory(std::vector<uint8_t>(22, 0), entries, &error));
  EXPECT_EQ(error, "ZIP end record is missing");
}

TEST_F(ArchiveTest, BackslashNamesBecomeFoldersAndDirectoriesAreNotChecksummed) {
  TW_REQUIRE_PYTHON3();
  fs::path archive = Zip({"dir\\sub\\file.txt=nested", "folder\\", "a/../x=landed"});
  std::vector<uint8_t> bytes = Bytes(archive);
  // A directory entry with a wrong CRC-32 is still fine.
  put32(bytes, central_header(bytes, 1) + 16, 0xDEADBEEF);
  std::vector<ZipEntry> entries;
  std::string error;
  ASSERT_TRUE(zip_read_central_directory(bytes, entries, &error)) << error;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "dir/sub/file.txt");
  EXPECT_EQ(entries[1].name, "folder/");
  EXPECT_TRUE(entries[1].is_directory);
  fs::path out = root_ / "out";
  ASSERT_TRUE(zip_extract_archive(bytes, entries, out, &error)) << error;
  EXPECT_EQ(tw_test::read_text((out / "dir" / "sub" / "file.txt").string()), "nested");
  EXPECT_TRUE(fs::is_directory(out / "folder"));
  // "a/../x" stays inside the destination and is written as x.
  EXPECT_EQ(tw_test::read_text((out / "x").string()), "landed");
}

TEST_F(ArchiveTest, WholeFileReader) {
  std::vector<uint8_t> bytes;
  std::string error;
  // ftruncate makes a file of 0x10000001 bytes, one past 0x10000000, without writing any data. The
  // reader refuses it on size alone and leaves the output buffer empty. This test does not build a
  // ZIP, so it does not need python3.
  fs::path big = base_ / "big.wendpak";
  int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 0x10000001), 0);
  ::close(fd);
  EXPECT_FALSE(mods_read_file(big, bytes, &error));
  EXPECT_EQ(error, "archive is too large");
  EXPECT_TRUE(bytes.empty());
  ExpectRefused(big, "archive is too large");
  // A file that does not exist is refused with its full path in the message.
  ExpectRefused(base_ / "absent.wendpak", "cannot open " + (base_ / "absent.wendpak").string());
}

TEST_F(ArchiveTest, NothingIsWrittenThroughALinkLeftInTheDestination) {
  TW_REQUIRE_PYTHON3();
  // Extraction writes plain files: a link where a file should go is not followed.
  fs::path archive = Zip({"x=inside"});
  std::vector<uint8_t> bytes = Bytes(archive);
  std::vector<ZipEntry> entries;
  // zip_read_central_directory is called here without an error pointer.
  ASSERT_TRUE(zip_read_central_directory(bytes, entries));
  fs::path out = root_ / "out";
  fs::create_directories(out);
  fs::path outside = base_ / "outside.txt";
  ASSERT_TRUE(tw_test::write_text(outside.string(), "untouched"));
  // The link sits exactly where entry x would be written. Extraction fails with that entry's name,
  // and the file the link points to keeps its text.
  fs::create_symlink(outside, out / "x");
  std::string error;
  EXPECT_FALSE(zip_extract_archive(bytes, entries, out, &error));
  EXPECT_EQ(error, "cannot extract archive entry: x");
  EXPECT_EQ(tw_test::read_text(outside.string()), "untouched");
}
