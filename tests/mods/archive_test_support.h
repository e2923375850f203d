// Shared pieces of the archive, installation and provider tests: python3's zlib and zipfile as the
// oracle (run at test time), and byte access to the ZIPs they make.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mods_archive_test {

// Skips (or fails under CI=true) when python3 was not found at configure time.
#define TW_REQUIRE_PYTHON3()                                                                   \
  do {                                                                                         \
    if (std::string(TW_PYTHON3).empty()) {                                                     \
      if (std::getenv("CI")) FAIL() << "python3 is needed by the archive tests";               \
      GTEST_SKIP() << "python3 not found";                                                     \
    }                                                                                          \
  } while (0)

inline std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs one of the oracle scripts; true when it exits 0.
inline bool run_oracle(const std::string& script, const std::vector<std::string>& args) {
  std::string command = shell_quote(TW_PYTHON3) + " " + shell_quote(std::string(TW_MODS_ORACLE_DIR) + "/" + script);
  for (const std::string& arg : args) command += " " + shell_quote(arg);
  return std::system(command.c_str()) == 0;
}

// A ZIP made by make_zip.py (see its usage) at `path`.
inline bool make_zip(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> all{path};
  all.insert(all.end(), args.begin(), args.end());
  return run_oracle("make_zip.py", all);
}

// A make_zip.py file entry holding the text (newlines travel as the two characters "\n").
inline std::string text_entry(const std::string& name, const std::string& text) {
  std::string out = name + "=";
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

inline uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
inline void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = (uint8_t)v;
  b[at + 1] = (uint8_t)(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, v);
  put16(b, at + 2, v >> 16);
}

// Offset of the end record of an archive without a comment.
inline size_t end_record(const std::vector<uint8_t>& b) { return b.size() - 22; }

// Offset of the k-th central directory header.
inline size_t central_header(const std::vector<uint8_t>& b, int k) {
  size_t at = get32(b, end_record(b) + 16);
  for (int i = 0; i < k; ++i)
    at += 46 + (b[at + 28] | b[at + 29] << 8) + (b[at + 30] | b[at + 31] << 8) + (b[at + 32] | b[at + 33] << 8);
  return at;
}

// Every path below `dir`, relative to it, sorted.
inline std::vector<std::string> tree_listing(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code code;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, code);
       !code && it != std::filesystem::recursive_directory_iterator(); it.increment(code))
    out.push_back(std::filesystem::relative(it->path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace mods_archive_test
