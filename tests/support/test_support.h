// Paths and small utilities shared by every test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tw_test {

// Absolute path of a cartridge assembled from tests/fixtures/<name>.s ("minimal_lorom" ->
// .../build/fixtures/minimal_lorom.sfc).
std::string fixture_path(const std::string& name);

// Absolute path below ../shared/testdata, or "" when that folder is absent (a fresh clone).
std::string testdata_path(const std::string& relative);

// Whole file as bytes; empty on failure. Files ending in .gz are inflated.
std::vector<uint8_t> read_file(const std::string& path);

// Whole file as text (read_file's bytes); empty on failure.
std::string read_text(const std::string& path);

// Creates or replaces the file with the bytes (or the text); false when it cannot be written.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
bool write_text(const std::string& path, const std::string& text);

// SHA-256 of the bytes as lower-case hex.
std::string sha256_hex(const std::vector<uint8_t>& bytes);

// A 32x32 text page from a tilemap in VRAM (32768 words) at word address `word_base`: tile numbers
// in the low byte of each entry, printable ASCII kept, everything else a space; rows end in '\n'.
// The self-checking test ROMs print their results this way.
std::string tilemap_text(const uint16_t* vram, uint16_t word_base);

// Waits until the file exists, for at most `seconds` (a child process writes it); false on time-out.
bool wait_for_file(const std::string& path, int seconds = 120);

// A fresh empty directory under the test temp folder, unique per call.
std::string make_temp_dir(const std::string& tag);

// Plants at `at` what can stand on the way to a saves folder: "file" (holding `stray`), "link to
// nowhere" and "link to a folder" (to `target`, made for the latter), "loop" (a link to
// `loop_back`, which links back to `at`), "no entry" (a folder its owner may not enter), "link into
// no entry" (a link to the folder `target`/saves, made, inside `target`, a folder its owner may not
// enter: mode 0600). False when it cannot, or for another kind.
bool plant_on_the_way(const std::string& kind, const std::string& at, const std::string& target,
                      const std::string& loop_back, const std::vector<uint8_t>& stray);

// A test's working folder: enter() moves into a fresh make_temp_dir folder, leave() back to the
// folder it came from, removing the scratch one. Both return false on failure.
class ScratchWorkingDir {
 public:
  bool enter(const std::string& tag);
  bool leave();
  const std::string& path() const { return dir_; }

 private:
  std::string dir_, previous_;
};

// Absent conformance data: a fresh clone skips the test, but a CI run (CI=true), where the data is
// always present, fails it, so that CI can never pass green on skipped conformance tests.
bool testdata_required(void);
// A CI run (CI=true), where what a fresh clone may lack (a display, a GL driver) must be there.
bool ci_run(void);
void missing_testdata(const std::string& relative);

}  // namespace tw_test

// Ends the current test when the conformance data folder (or the named entry in it) is absent:
// skipped in a fresh clone, failed under CI=true.
// Ends the current test when `condition` is false: skipped in a fresh clone, failed under CI=true.
#define TW_REQUIRE_OR_SKIP(condition, why)  \
  if (!(condition)) {                       \
    if (::tw_test::ci_run()) FAIL() << why; \
    GTEST_SKIP() << why;                    \
  }

#define TW_REQUIRE_TESTDATA(relative, out_path)              \
  std::string out_path = ::tw_test::testdata_path(relative); \
  if (out_path.empty()) return ::tw_test::missing_testdata(relative)
