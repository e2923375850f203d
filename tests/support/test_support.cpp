/*
 * Gives tests their shared file helpers: locating fixtures and conformance data, reading and
 * writing whole files (inflating .gz), hashing, and turning a VRAM tilemap into text. Scratch
 * folders from make_temp_dir go into a process-wide list guarded by a mutex. The first folder
 * recorded registers an atexit cleanup tied to the recording pid, which removes them all unless a
 * test failed or TW_KEEP_TEST_DIRS is set. ScratchWorkingDir::enter records the current folder
 * before moving, and leave returns there and removes the scratch folder.
 */
#include "tests/support/test_support.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "services/digests.h"

namespace tw_test {

std::string fixture_path(const std::string& name) { return std::string(TW_FIXTURE_DIR) + "/" + name + ".sfc"; }

std::string testdata_path(const std::string& relative) {
  std::string path = std::string(TW_TESTDATA_DIR) + "/" + relative;
  struct stat st;
  // Any stat failure, not only absence, yields "", which TW_REQUIRE_TESTDATA treats as missing
  // data.
  if (stat(path.c_str(), &st) != 0) return "";
  return path;
}

bool ci_run(void) {
  const char* ci = std::getenv("CI");
  // Only the exact value "true" counts; "1" or "TRUE" do not.
  return ci && std::string(ci) == "true";
}

bool testdata_required(void) { return ci_run(); }

void missing_testdata(const std::string& relative) {
  if (testdata_required()) {
    ADD_FAILURE() << "conformance data not found under CI=true: ../shared/testdata/" << relative;
    return;
  }
  // GTEST_SKIP only returns from this helper, so TW_REQUIRE_TESTDATA returns its result to end the
  // calling test as well.
  GTEST_SKIP() << "conformance data not found: ../shared/testdata/" << relative;
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  // Needs more than three characters, so a path that is just ".gz" is read as a plain file.
  bool gz = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
  if (gz) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t chunk[1 << 16];
    int n;
    while ((n = gzread(f, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    gzclose(f);
    return bytes;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return bytes;
}

std::string read_text(const std::string& path) {
  std::vector<uint8_t> bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

static bool write_bytes(const std::string& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty buffer skips fwrite (its data pointer may be null) but still creates or truncates the
  // file.
  bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
  // fclose is checked too, because buffered bytes may only fail to write when they are flushed.
  return std::fclose(f) == 0 && written;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  return write_bytes(path, bytes.data(), bytes.size());
}

bool write_text(const std::string& path, const std::string& text) { return write_bytes(path, text.data(), text.size()); }

bool plant_on_the_way(const std::string& kind, const std::string& at, const std::string& target,
                      const std::string& loop_back, const std::vector<uint8_t>& stray) {
  std::error_code ec;
  if (kind == "file") return write_file(at, stray);
  if (kind == "link to nowhere") return symlink(target.c_str(), at.c_str()) == 0;
  if (kind == "loop")
    return symlink(loop_back.c_str(), at.c_str()) == 0 &&
           symlink(std::filesystem::absolute(at, ec).string().c_str(), loop_back.c_str()) == 0;
  if (kind == "no entry") return mkdir(at.c_str(), 0600) == 0;
  if (kind == "link into no entry")
    return (std::filesystem::create_directories(target + "/saves", ec), !ec) && chmod(target.c_str(), 0600) == 0 &&
           symlink((target + "/saves").c_str(), at.c_str()) == 0;
  if (kind == "link to a folder")
    return (std::filesystem::create_directories(target, ec), !ec) && symlink(target.c_str(), at.c_str()) == 0;
  return false;
}

std::string sha256_hex(const std::vector<uint8_t>& bytes) {
  uint8_t digest[32];
  sha256_digest(bytes.data(), bytes.size(), digest);
  char hex[65];
  digest_to_hex(digest, 32, hex);
  return hex;
}

std::string tilemap_text(const uint16_t* vram, uint16_t word_base) {
  std::string text;
  for (int row = 0; row < 32; ++row) {
    for (int col = 0; col < 32; ++col) {
      // The mask wraps within the 32768 words: base 0x7FF0, row 0, col 16 gives 0x8000, read as
      // word 0.
      const uint8_t c = static_cast<uint8_t>(vram[(word_base + row * 32 + col) & 0x7FFF]);
      text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : ' ';
    }
    text += '\n';
  }
  return text;
}

namespace {

// Every run of the suite would otherwise leave its folders (program copies, saves, captures)
// under /tmp until the disk fills. Kept when a test failed, or with TW_KEEP_TEST_DIRS set, so a
// failure can be looked at.
std::mutex g_temp_dirs_lock;
// Allocated once and never freed, so the list is still valid when remove_temp_dirs runs at exit.
std::vector<std::string>* g_temp_dirs = nullptr;
pid_t g_temp_dirs_owner = 0;

void remove_temp_dirs(void) {
  if (getpid() != g_temp_dirs_owner || !g_temp_dirs) return;  // a forked child leaves them alone
  const char* keep = std::getenv("TW_KEEP_TEST_DIRS");
  if (keep && *keep) return;
  // Failed() reports on the whole run, so one failed test keeps every folder.
  if (::testing::UnitTest::GetInstance()->Failed()) return;
  std::error_code ec;
  for (const std::string& dir : *g_temp_dirs) std::filesystem::remove_all(dir, ec);
}

void note_temp_dir(const std::string& dir) {
  std::lock_guard<std::mutex> hold(g_temp_dirs_lock);
  if (!g_temp_dirs) {
    g_temp_dirs = new std::vector<std::string>();
    g_temp_dirs_owner = getpid();
    std::atexit(remove_temp_dirs);
  }
  g_temp_dirs->push_back(dir);
}

}  // namespace

std::string make_temp_dir(const std::string& tag) {
  // The pid and this counter keep templates distinct within and across runs, and mkdtemp adds its
  // own random suffix.
  static std::atomic<int> counter{0};
  const char* base = std::getenv("TMPDIR");
  std::string root = base && *base ? base : "/tmp";
  std::string templ = root + "/tw_" + tag + "_" + std::to_string(getpid()) + "_" +
                      std::to_string(counter++) + "_XXXXXX";
  // mkdtemp writes the chosen name into its argument, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return "";
  note_temp_dir(buf.data());
  return std::string(buf.data());
}

bool ScratchWorkingDir::enter(const std::string& tag) {
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd)) return false;
  previous_ = cwd;
  dir_ = make_temp_dir(tag);
  // When the scratch folder cannot be made, previous_ is still set, so leave() only changes back.
  return !dir_.empty() && chdir(dir_.c_str()) == 0;
}

bool ScratchWorkingDir::leave() {
  // leave() without a successful getcwd is a no-op, and a second call returns true because
  // previous_ was cleared.
  if (previous_.empty()) return true;
  const bool back = chdir(previous_.c_str()) == 0;
  previous_.clear();
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  return back;
}

bool wait_for_file(const std::string& path, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Polls every 20 ms; exists() also reports false when the path cannot be checked.
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace tw_test
