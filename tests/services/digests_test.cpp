/*
 * Checks the SHA-1, SHA-256 and CRC-32 routines against fixed test vectors and against the
 * system's sha1sum and sha256sum tools. The hex helpers hash into a fixed array and convert it
 * with digest_to_hex. Their text buffers hold two hex characters per digest byte plus a
 * terminator: 20 bytes give 41, 32 give 65. tool_digest writes the bytes to a temporary file, runs
 * the tool on it through popen, and keeps the digest part of the tool's first output line.
 */
#include "services/digests.h"

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

std::string sha1_hex(const std::vector<uint8_t>& data) {
  uint8_t out[20];
  sha1_digest(data.data(), data.size(), out);
  char hex[41];
  digest_to_hex(out, 20, hex);
  return hex;
}

std::string sha256_hex(const std::vector<uint8_t>& data) {
  uint8_t out[32];
  sha256_digest(data.data(), data.size(), out);
  char hex[65];
  digest_to_hex(out, 32, hex);
  return hex;
}

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The hex digest printed by a system tool (sha1sum / sha256sum) for the bytes of a file.
std::string tool_digest(const char* tool, const std::vector<uint8_t>& data) {
  std::string dir = tw_test::make_temp_dir("digest");
  std::string path = dir + "/blob";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "";
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  // The path goes in single quotes so the shell takes it as one word.
  std::string cmd = std::string(tool) + " '" + path + "'";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char line[256] = {};
  std::string result = std::fgets(line, sizeof line, p) ? std::string(line) : "";
  pclose(p);
  std::remove(path.c_str());
  std::remove(dir.c_str());
  // The tools print the digest, then a space and the file name, so the text before the first space
  // is the digest; an unread line leaves the result empty.
  return result.substr(0, result.find(' '));
}

TEST(Digests, Crc32CheckValue) {
  EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_compute("", 0), 0u);
}

TEST(Digests, Crc32UpdateIsTheBareStepOfCompute) {
  const char* text = "The quick brown fox jumps over the lazy dog";
  size_t n = std::string(text).size();
  // crc32_update neither seeds nor inverts the register: seeding with 0xFFFFFFFF and inverting the
  // final value reproduces crc32_compute, even when the text is split 10 bytes in.
  uint32_t split = crc32_update(0xFFFFFFFFu, text, 10);
  split = crc32_update(split, text + 10, n - 10);
  EXPECT_EQ(~split, crc32_compute(text, n));
  EXPECT_EQ(~split, 0x414FA339u);
  // Zero bytes leave the register as it was.
  EXPECT_EQ(crc32_update(0, "", 0), 0u);
}

TEST(Digests, Fips180Vectors) {
  struct Case {
    std::string input;
    const char* sha1;
    const char* sha256;
  };
  const Case cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Only the first 20 characters go into the trace, so the million-byte case does not flood a
    // failure report.
    SCOPED_TRACE(c.input.substr(0, 20));
    EXPECT_EQ(sha1_hex(bytes_of(c.input)), c.sha1);
    EXPECT_EQ(sha256_hex(bytes_of(c.input)), c.sha256);
  }
}

// Sizes around the padding edges (55/56/64 bytes) and up to a few MiB agree with coreutils.
TEST(Digests, AgreeWithCoreutilsOnOddSizes) {
  // A fixed seed gives the same data on every run, so a mismatch can be reproduced.
  std::mt19937 rng(12345);
  // SHA padding adds at least 9 bytes: 55 is the longest tail that still fits in one 64-byte
  // block, and 56 forces an extra block. 119 and 120 repeat that edge one block later, and the
  // largest size spans many blocks.
  const size_t sizes[] = {1, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 65537, 3 * 1024 * 1024 + 7};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> data(size);
    for (auto& b : data) b = (uint8_t)rng();
    std::string sha1_tool = tool_digest("sha1sum", data);
    std::string sha256_tool = tool_digest("sha256sum", data);
    // An empty tool result means the tool could not run, so the test stops instead of comparing
    // against "".
    ASSERT_FALSE(sha1_tool.empty());
    EXPECT_EQ(sha1_hex(data), sha1_tool);
    EXPECT_EQ(sha256_hex(data), sha256_tool);
  }
}

}  // namespace
