// Installing and updating the toolchain against a loopback HTTP server serving zips the test
// built, and the archive checks that keep a pack inside the cache.
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "services/digests.h"
#include "tests/launcher/jobs/codegen_fixture.h"

namespace {

using codegen_test::CodegenTest;
using codegen_test::MakeZip;
using codegen_test::PackEntries;
using codegen_test::WriteScript;

// `python3 -m http.server` on a free loopback port (it reports the port it got), serving `folder`.
class LoopbackServer {
 public:
  // Port 0 lets the OS pick a free port. -u unbuffers Python's output, so the "Serving HTTP" line
  // reaches the pipe at once. If spawning or parsing fails, port_ stays 0, which the tests check
  // with ASSERT_GT.
  explicit LoopbackServer(const std::string& folder) {
    const char* argv[] = {codegen_test::Python().c_str(), "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                          folder.c_str(), nullptr};
    PlatformSpawnOptions options = {};
    options.stdout_pipe = true;
    if (!platform_spawn_process_with(argv[0], argv, &options, &pid_, &fd_, nullptr, 0)) return;
    // "Serving HTTP on 127.0.0.1 port N (...)".
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos && platform_read_pipe(fd_, &c, 1) == 1) line += c;
    size_t at = line.find(" port ");
    // 6 is the length of " port ", so atoi starts at the first digit and stops at the following
    // space.
    if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + 6);
  }
  ~LoopbackServer() {
    if (pid_ > 0) {
      // SIGTERM and then a wait, so the server is reaped before the served folder is torn down.
      kill((pid_t)pid_, SIGTERM);
      platform_wait_process(pid_);
    }
    platform_close_pipe(fd_);
  }
  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }
  int port() const { return port_; }

 private:
  int64_t pid_ = -1;
  int fd_ = -1;
  int port_ = 0;
};

struct ProgressLog {
  std::vector<std::string> messages;
};
void RecordProgress(void* job, float, const char* message) {
  // Only message texts are kept, in call order. Fractions and null messages are dropped.
  if (message) static_cast<ProgressLog*>(job)->messages.emplace_back(message);
}

// Every file below `folder` (links included) as paths relative to `base`.
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code code;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, code);
       it != std::filesystem::recursive_directory_iterator(); it.increment(code))
    out.push_back(it->path().string());
  return out;
}

// The SHA-256 of a file, lower-case hex.
std::string FileSha256(const std::string& path) {
  std::vector<uint8_t> bytes = tw_test::read_file(path);
  uint8_t digest[32];
  // 64 hex digits plus the terminating NUL.
  char hex[65];
  sha256_digest(bytes.data(), bytes.size(), digest);
  digest_to_hex(digest, sizeof digest, hex);
  return hex;
}

std::string Upper(std::string text) {
  // The cast to unsigned char keeps bytes above 127 valid for toupper.
  for (char& c : text) c = (char)std::toupper((unsigned char)c);
  return text;
}

class ToolchainTest : public CodegenTest {
 protected:
  void SetUp() override {
    CodegenTest::SetUp();
    served_ = base_ + "/served";
    std::filesystem::create_directories(served_);
    IsolatePath();
  }
  // Puts a curl that only records being called first in PATH; the file it touches.
  std::string RecordingCurl() {
    std::string bin = base_ + "/bin";
    std::string marker = base_ + "/curl-called";
    WriteScript(bin + "/curl", "#!/bin/sh\ntouch '" + marker + "'\nexit 7\n");
    SetVariable("PATH", bin + ":" + std::string(codegen_env_lookup(env_, "PATH")));
    return marker;
  }
  std::string served_;
};

TEST_F(ToolchainTest, DownloadInstallsThePackWithExecutableBits) {
  ASSERT_TRUE(MakeZip(served_ + "/pack.zip", PackEntries("", "1.2")));
  LoopbackServer server(served_);
  ASSERT_GT(server.port(), 0);
  // The zip address, an empty release-info address, and the served zip's own digest.
  codegen_set_release_addresses(server.Url("pack.zip").c_str(), "", FileSha256(served_ + "/pack.zip").c_str());
  ASSERT_TRUE(Install());
  char error[256] = "";
  ProgressLog log;
  // Mode 1 with no zip path downloads into cache/latest.
  ASSERT_EQ(codegen_install_toolchain(1, nullptr, error, sizeof error, RecordProgress, &log), 1) << error;
  std::string pack = cache_ + "/latest";
  struct stat st;
  ASSERT_EQ(stat((pack + "/bin/cmake").c_str(), &st), 0);
  // 0100 is the owner-execute bit: the zip's executable mode survives unpacking, while README.txt
  // gets no execute bit at all (0111).
  EXPECT_NE(st.st_mode & 0100, 0u);
  ASSERT_EQ(stat((pack + "/README.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);
  EXPECT_EQ(codegen_cmake_path(), pack + "/bin/cmake");
  EXPECT_FALSE(std::filesystem::exists(cache_ + "/dl/cmake-clang-v1-linux-x64.zip"));  // deleted after unpacking
  ASSERT_FALSE(log.messages.empty());
  EXPECT_EQ(log.messages.back(), "Toolchain ready");
  // The tool runs.
  int code = -1;
  EXPECT_EQ(codegen_test::Run({pack + "/bin/cmake"}, &code), "cmake-stub\n");
}

// The working pack is installed first. Then each bad update, run in mode 2, must fail with a
// message while the pack in latest still passes the tool check and no latest.staging is left.
TEST_F(ToolchainTest, BrokenOrCutUpdateKeepsTheWorkingPack) {
  ASSERT_TRUE(MakeZip(served_ + "/good.zip", PackEntries("", "1.2")));
  ASSERT_TRUE(MakeZip(served_ + "/nopack.zip", {{"docs/readme.txt", "no tools here", "100644"}}));
  std::vector<uint8_t> whole = tw_test::read_file(served_ + "/good.zip");
  // The first half of a valid zip stands for a cut download.
  ASSERT_TRUE(tw_test::write_file(served_ + "/cut.zip", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2)));
  ASSERT_TRUE(tw_test::write_text(served_ + "/junk.zip", "this is not a zip"));
  LoopbackServer server(served_);
  ASSERT_GT(server.port(), 0);
  std::string good_digest = FileSha256(served_ + "/good.zip");
  codegen_set_release_addresses(server.Url("good.zip").c_str(), "", good_digest.c_str());
  ASSERT_TRUE(Install());
  char error[256] = "";
  ASSERT_EQ(codegen_install_toolchain(1, nullptr, error, sizeof error, nullptr, nullptr), 1) << error;
  for (const char* bad : {"cut.zip", "junk.zip", "nopack.zip", "missing.zip"}) {
    SCOPED_TRACE(bad);
    // Each bad zip carries its own digest, so it is the unpacking that has to refuse it.
    std::string digest = std::filesystem::exists(served_ + "/" + bad) ? FileSha256(served_ + "/" + bad) : good_digest;
    codegen_set_release_addresses(server.Url(bad).c_str(), "", digest.c_str());
    error[0] = '\0';
    EXPECT_EQ(codegen_install_toolchain(2, nullptr, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_NE(error[0], '\0');
    // The old pack is still there and usable.
    char tools_error[256] = "";
    EXPECT_TRUE(codegen_find_tools(tools_error, sizeof tools_error)) << tools_error;
    EXPECT_EQ(codegen_cmake_path(), cache_ + "/latest/bin/cmake");
    EXPECT_FALSE(std::filesystem::exists(cache_ + "/latest.staging"));
  }
}

// The digest is compared without regard to case. A well-formed but wrong digest gives the mismatch
// text, while a malformed one (not hex, or 63 digits) is treated as no checksum at all.
TEST_F(ToolchainTest, DownloadIsInstalledOnlyWhenItsDigestMatches) {
  ASSERT_TRUE(MakeZip(served_ + "/old.zip", PackEntries("", "1.0")));
  ASSERT_TRUE(MakeZip(served_ + "/new.zip", PackEntries("", "2.0")));
  LoopbackServer server(served_);
  ASSERT_GT(server.port(), 0);
  // The digest may be written in capitals.
  codegen_set_release_addresses(server.Url("old.zip").c_str(), "", Upper(FileSha256(served_ + "/old.zip")).c_str());
  ASSERT_TRUE(Install());
  char error[256] = "";
  ASSERT_EQ(codegen_install_toolchain(1, nullptr, error, sizeof error, nullptr, nullptr), 1) << error;
  std::string version = cache_ + "/latest/dunmark-toolchain.json";
  ASSERT_NE(tw_test::read_text(version).find("\"1.0\""), std::string::npos);
  const std::string kMismatch =
      "The downloaded toolchain zip does not match the checksum this build expects, so it was not installed. Try "
      "again later, or pick a cmake-clang-v1 zip you downloaded.";
  const std::string kNoChecksum =
      "Automatic toolchain download is off: this build has no checksum for the toolchain zip. Pick a cmake-clang-v1 "
      "zip you downloaded, or set DUNMARK_TOOLCHAIN_DIR.";
  std::string good = FileSha256(served_ + "/new.zip");
  std::string off_by_one = good;
  // Flips the last hex digit, '0' to '1' and anything else to '0', so the digest always differs in
  // exactly one place.
  off_by_one[63] = off_by_one[63] == '0' ? '1' : '0';
  struct Case {
    const char* label;
    std::string digest;
    // A reference is enough: both constants outlive the cases array.
    const std::string& message;
  } cases[] = {
      {"other zip's digest", FileSha256(served_ + "/old.zip"), kMismatch},
      {"one digit off", off_by_one, kMismatch},
      {"not hex", std::string(64, 'g'), kNoChecksum},
      {"too short", good.substr(0, 63), kNoChecksum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    codegen_set_release_addresses(server.Url("new.zip").c_str(), "", c.digest.c_str());
    error[0] = '\0';
    EXPECT_EQ(codegen_install_toolchain(2, nullptr, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_EQ(error, c.message);
    // The old pack stays, untouched and usable; nothing is left half-unpacked.
    EXPECT_NE(tw_test::read_text(version).find("\"1.0\""), std::string::npos);
    char tools_error[256] = "";
    EXPECT_TRUE(codegen_find_tools(tools_error, sizeof tools_error)) << tools_error;
    EXPECT_FALSE(std::filesystem::exists(cache_ + "/latest.staging"));
    EXPECT_FALSE(std::filesystem::exists(cache_ + "/dl/cmake-clang-v1-linux-x64.zip"));
  }
  // The matching digest installs the update.
  codegen_set_release_addresses(server.Url("new.zip").c_str(), "", good.c_str());
  ASSERT_EQ(codegen_install_toolchain(2, nullptr, error, sizeof error, nullptr, nullptr), 1) << error;
  EXPECT_NE(tw_test::read_text(version).find("\"2.0\""), std::string::npos);
}

TEST_F(ToolchainTest, AnAddressWithoutADigestMakesNoRequest) {
  std::string marker = RecordingCurl();
  ASSERT_TRUE(Install());
  // An empty digest and a null digest are both treated as no checksum, in mode 1 and mode 2 alike.
  for (const char* digest : {(const char*)"", (const char*)nullptr}) {
    codegen_set_release_addresses("https://127.0.0.1:1/pack.zip", "", digest);
    for (int32_t mode : {1, 2}) {
      char error[256] = "";
      EXPECT_EQ(codegen_install_toolchain(mode, nullptr, error, sizeof error, nullptr, nullptr), 0);
      EXPECT_STREQ(error,
                   "Automatic toolchain download is off: this build has no checksum for the toolchain zip. Pick a "
                   "cmake-clang-v1 zip you downloaded, or set DUNMARK_TOOLCHAIN_DIR.");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  // The player's own zip still installs.
  std::string zip = base_ + "/mine.zip";
  ASSERT_TRUE(MakeZip(zip, PackEntries("", "1.0")));
  char error[256] = "";
  // A zip path given by the player needs no digest and makes no request.
  EXPECT_EQ(codegen_install_toolchain(1, zip.c_str(), error, sizeof error, nullptr, nullptr), 1) << error;
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// Each zip holds a full pack plus one bad entry: a parent-relative path, a deeper parent path, an
// absolute path, or a symlink (mode 120777). Each one must be refused with the extract message.
TEST_F(ToolchainTest, UnsafeZipsAreRefusedAndNothingLandsOutsideTheCache) {
  ASSERT_TRUE(Install());
  struct Case {
    const char* label;
    std::vector<std::string> bad;
  } cases[] = {
      {"parent", {"../x", "escaped", "100644"}},
      {"deep parent", {"bin/../../x", "escaped", "100644"}},
      {"absolute", {"/x", "escaped", "100644"}},
      {"link", {"bin/link", "/etc", "120777"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::vector<std::string>> entries = PackEntries("", "1.0");
    entries.push_back(c.bad);
    std::string zip = base_ + "/bad.zip";
    ASSERT_TRUE(MakeZip(zip, entries));
    char error[256] = "";
    EXPECT_EQ(codegen_install_toolchain(0, zip.c_str(), error, sizeof error, nullptr, nullptr), 0);
    EXPECT_NE(std::string(error).find("Failed to extract the toolchain zip"), std::string::npos) << error;
  }
  // Nothing but the cache's own folders was written next to the project and cache.
  for (const std::string& path : FilesBelow(base_)) {
    // sysbin holds the test's own links, so it is left out of the scan.
    if (path.rfind(base_ + "/sysbin", 0) == 0) continue;  // the test's own links
    // Everything else must lie inside the cache, the project root, the served folder, or be the
    // bad zip itself, and none of it may be a symlink.
    bool inside = path.rfind(cache_ + "/", 0) == 0 || path.rfind(root_, 0) == 0 || path == cache_ ||
                  path == base_ + "/bad.zip" || path.rfind(base_ + "/served", 0) == 0;
    EXPECT_TRUE(inside) << path;
    EXPECT_FALSE(std::filesystem::is_symlink(path)) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(base_ + "/x"));
  EXPECT_FALSE(std::filesystem::exists("/x"));
}

// In mode 0 with a zip path, a pack found under a prefix folder inside the zip is installed into
// cache/offline.
TEST_F(ToolchainTest, OfflineZipWithThePackInASubfolder) {
  std::string zip = base_ + "/offline pack.zip";
  ASSERT_TRUE(MakeZip(zip, PackEntries("cmake-clang-v1/", "1.0")));
  ASSERT_TRUE(Install());
  char error[256] = "";
  ProgressLog log;
  ASSERT_EQ(codegen_install_toolchain(0, zip.c_str(), error, sizeof error, RecordProgress, &log), 1) << error;
  EXPECT_EQ(log.messages.front(), "Installing toolchain from zip…");
  EXPECT_EQ(codegen_pack_dir(), cache_ + "/offline");
}

TEST_F(ToolchainTest, WithoutAnAddressNoRequestIsMade) {
  std::string marker = RecordingCurl();
  ASSERT_TRUE(Install());
  char error[256] = "";
  // Mode 1 with no release address set is refused with its own message.
  EXPECT_EQ(codegen_install_toolchain(1, nullptr, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_STREQ(error,
               "Automatic toolchain download is not set up in this build. Pick a cmake-clang-v1 zip you downloaded, "
               "or set DUNMARK_TOOLCHAIN_DIR.");
  // A plain-http address elsewhere is refused before any request: what comes down is run.
  codegen_set_release_addresses("http://example.invalid/pack.zip", "http://example.invalid/latest.json");
  EXPECT_EQ(codegen_install_toolchain(1, nullptr, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_STREQ(error, "Toolchain downloads must use https: http://example.invalid/pack.zip");
  InstallStubPack();
  codegen_test::WriteFile(cache_ + "/latest/dunmark-toolchain.json", "{\"version\": \"1.0\"}");
  char installed[64], latest[64];
  // With the release address refused, the check returns 0, reports the installed version and
  // leaves latest empty. Empty addresses also return 0, and curl is never called.
  EXPECT_EQ(codegen_check_toolchain_update(installed, sizeof installed, latest, sizeof latest), 0);
  EXPECT_STREQ(installed, "1.0");
  EXPECT_STREQ(latest, "");
  codegen_set_release_addresses("", "");
  EXPECT_EQ(codegen_check_toolchain_update(installed, sizeof installed, latest, sizeof latest), 0);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// The release info is pretty-printed, and only tag_name is read from it. Installed and latest come
// back exactly as written, leading v included, and the downloaded latest.json is not kept in dl.
TEST_F(ToolchainTest, UpdateCheckReadsAPrettyPrintedRelease) {
  struct Case {
    const char* installed;
    const char* tag;
    int32_t update;
  } cases[] = {{"v1.2", "1.2.1", 1}, {"1.10", "1.9", 0}, {"1.2", "v1.2", 0}};
  InstallStubPack();
  LoopbackServer server(served_);
  ASSERT_GT(server.port(), 0);
  codegen_set_release_addresses("", server.Url("latest.json").c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.installed) + " vs " + c.tag);
    codegen_test::WriteFile(cache_ + "/latest/dunmark-toolchain.json",
                            std::string("{\n  \"name\": \"cmake-clang-v1\",\n  \"version\": \"") + c.installed + "\"\n}\n");
    codegen_test::WriteFile(served_ + "/latest.json", std::string("{\n  \"url\": \"x\",\n  \"tag_name\": \"") + c.tag +
                                                          "\",\n  \"assets\": [ { \"name\": \"a\" } ]\n}\n");
    ASSERT_TRUE(Install());
    char installed[64], latest[64];
    EXPECT_EQ(codegen_check_toolchain_update(installed, sizeof installed, latest, sizeof latest), c.update);
    EXPECT_STREQ(installed, c.installed);
    EXPECT_STREQ(latest, c.tag);
    EXPECT_FALSE(std::filesystem::exists(cache_ + "/dl/latest.json"));
  }
}

// A leading v or V is ignored and parts are compared as numbers, so 1.9 is older than 1.10. A
// shorter version is older than the same one with an added part ("V2" before "v2.0"). A suffix or
// a non-numeric text never counts as older. An empty version is older than 1, and parts beyond 64
// bits still compare.
TEST(CodegenVersions, Compare) {
  struct Case {
    const char* installed;
    const char* latest;
    bool older;
  } cases[] = {
      {"v1.2", "1.2.1", true}, {"1.10", "1.9", false}, {"1.9", "1.10", true}, {"1.2", "1.2", false},
      {"V2", "v2.0", true},    {"2.0", "2", false},    {"1.2-beta", "1.2", false}, {"x", "y", false},
      {"", "1", true},         {"99999999999999999999.1", "99999999999999999999.2", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(codegen_version_older(c.installed, c.latest), c.older) << c.installed << " vs " << c.latest;
}

TEST(CodegenJson, StringMembers) {
  std::string out;
  EXPECT_TRUE(codegen_json_string_field("{\n  \"tag_name\" : \"v1.2\"\n}", "tag_name", &out));
  EXPECT_EQ(out, "v1.2");
  EXPECT_TRUE(codegen_json_string_field("{\"version\":\"a\\\"b\\u0041\"}", "version", &out));
  EXPECT_EQ(out, "a\"bA");
  EXPECT_FALSE(codegen_json_string_field("{\"version\": 12}", "version", &out));
  EXPECT_FALSE(codegen_json_string_field("{\"version\": \"\"}", "version", &out));
  EXPECT_FALSE(codegen_json_string_field("{\"version\": \"1.2\"", "version", &out));  // cut short
  EXPECT_FALSE(codegen_json_string_field("[\"version\"]", "version", &out));
}

}  // namespace
