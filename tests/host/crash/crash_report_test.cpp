// The post-mortem report: escaping and the small decisions in-process; whole reports from child
// programs that crash, abort, overflow their stack, exit, or break the writer itself.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/crash/crash_report.h"
#include "platform/crash.h"
#include "services/report_text.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

using Json = nlohmann::ordered_json;
using tw_test::ChildResult;

// Every member the report writes, in the order it writes them; ExpectMemberOrder drops "fatal"
// when the report lacks it.
const std::vector<std::string> kMembers = {
    "reason",         "timestamp",       "build",          "os",           "sdl",
    "modules",        "breadcrumbs",     "fatal",          "seh",          "status",
    "cpu",            "wram",            "trevant_stack",  "stack_balance", "stack_balance_disabled",
    "unresolved_abandons", "dispatch_log", "ppu_frames",   "wram_probes",  "dma_events",
    "execution_share", "trace_recent",   "dbpb_recent",    "scoped_tripwire", "px_tripwire",
    "threads"};

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  // ordered_json keeps insertion order, so these keys come out in the order the writer wrote them.
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The members in order; "fatal" only when the run recorded one.
void ExpectMemberOrder(const Json& report) {
  std::vector<std::string> expected;
  for (const std::string& name : kMembers)
    if (name != "fatal" || report.contains("fatal")) expected.push_back(name);
  EXPECT_EQ(keys_of(report), expected);
}

// The report in `dir`, parsed, its members checked for their order.
Json ReadReport(const std::string& dir) {
  std::string text = tw_test::read_text(dir + "/last_run_report.json");
  // Parsing without exceptions yields a discarded value on broken JSON, so a bad report fails the
  // test with its text instead of throwing.
  Json report = Json::parse(text, nullptr, false);
  EXPECT_FALSE(report.is_discarded()) << text;
  if (!report.is_discarded()) ExpectMemberOrder(report);
  return report;
}

std::vector<std::string> FilesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  // A folder that cannot be opened yields no names; the match is on a name prefix only.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d))
      if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) names.push_back(entry->d_name);
    closedir(d);
  }
  return names;
}

// The sanitizer build handles fault signals itself unless told to leave them to the program.
std::vector<std::string> ChildEnvironment(std::vector<std::string> env) {
#ifdef TW_SANITIZE_BUILD
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  // Existing ASAN_OPTIONS are kept and the fault options appended after a colon, so the child's
  // own handlers see the signals.
  env.push_back("ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") +
                "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0:use_sigaltstack=0");
#endif
  return env;
}

// The fields of the dump that the tests compare; stack_bytes and maps_bytes are block sizes, 0
// when the block is absent.
struct DumpFault {
  uint32_t signal = 0, exception = 0, code = 0, tid = 0;
  uint64_t rip = 0, rsp = 0, rbp = 0;
  uint64_t stack_bytes = 0, maps_bytes = 0;
};

// Reads the dump's blocks; false when its layout is broken.
bool ReadDump(const std::string& path, DumpFault* out) {
  std::vector<uint8_t> bytes = tw_test::read_file(path);
  // A dump opens with the 8-byte tag "TWDUMP01"; anything shorter or different is rejected.
  if (bytes.size() < 8 || std::memcmp(bytes.data(), "TWDUMP01", 8) != 0) return false;
  size_t at = 8;
  auto u32 = [&](size_t offset) { uint32_t v; std::memcpy(&v, &bytes[offset], 4); return v; };
  auto u64 = [&](size_t offset) { uint64_t v; std::memcpy(&v, &bytes[offset], 8); return v; };
  int blocks = 0;
  // Each block has a 16-byte header, its tag at +0 and its 64-bit length at +8, with the body
  // right after; a body reaching past the file's end breaks the layout.
  while (at + 16 <= bytes.size()) {
    uint32_t tag = u32(at);
    uint64_t length = u64(at + 8);
    size_t body = at + 16;
    if (body + length > bytes.size()) return false;
    if (tag == kDumpBlockFault) {
      out->signal = u32(body);
      out->exception = u32(body + 8);
      out->code = u32(body + 12);
      out->tid = u32(body + 16);
      // The register count must match this build's, or the kReg offsets below would read the wrong
      // slots.
      if (u32(body + 20) != kPlatformRegisterCount) return false;
      const size_t registers = body + 40;
      out->rip = u64(registers + 8 * kRegRip);
      out->rsp = u64(registers + 8 * kRegRsp);
      out->rbp = u64(registers + 8 * kRegRbp);
    } else if (tag == kDumpBlockStack) {
      // The stack block's first 8 body bytes are not counted as stack bytes.
      out->stack_bytes = length - 8;
    } else if (tag == kDumpBlockMaps) {
      out->maps_bytes = length;
    }
    at = body + length;
    ++blocks;
  }
  // Exactly three blocks, and the last must end at the file's end; trailing bytes shorter than a
  // header fail too.
  return blocks == 3 && at == bytes.size();
}

// The folder's one minidump, read; false when there is not exactly one or its layout is broken.
bool OnlyDump(const std::string& dir, DumpFault* out) {
  std::vector<std::string> dumps = FilesStartingWith(dir, "crash_minidump_");
  // The && keeps a missing dump or extra dumps from being read.
  return dumps.size() == 1 && ReadDump(dir + "/" + dumps[0], out);
}

// Each test gets a fresh temporary folder that is the child's working folder, where the report,
// copies and dump land.
class CrashChild : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tw_test::make_temp_dir("crash_child"); }
  ChildResult Run(const std::vector<std::string>& args) {
    return tw_test::run_child(TW_CRASH_CHILD_PATH, args, ChildEnvironment({}), dir_);
  }
  Json Report() { return ReadReport(dir_); }
  std::string dir_;
};

// host_report_keep_copy(`report`) in a child working in `dir`: "copied", "refused", or "blocked"
// when it has not returned after 20 seconds (a FIFO opened for reading waits for a writer).
std::string KeepCopyInChild(const std::string& dir, const char* report) {
  // Forked so a refused FIFO open that blocks cannot hang the test; run_forked_in gives -1 when 20
  // seconds pass.
  const int status = tw_test::run_forked_in(dir, [report] { return host_report_keep_copy(report) ? 1 : 0; }, 20);
  if (status == -1) return "blocked";
  if (!WIFEXITED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  // Exit status 0 is the lambda's false, 1 its true; anything else means the child did not reach
  // the call.
  return WEXITSTATUS(status) == 0 ? "refused" : WEXITSTATUS(status) == 1 ? "copied" : "could not start";
}

// ---- In-process pieces ----

TEST(ReportJsonEscape, EscapesQuotesBackslashesAndControlBytes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"tab\there\nline\rcr", "tab\\there\\nline\\rcr"},
      {"\x01\x1f", "\\u0001\\u001f"},
      {"caf\xc3\xa9 \x80\xff", "caf\xc3\xa9 \x80\xff"},  // high bytes pass unchanged
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[128];
    report_json_escape(c.in, out, sizeof out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
  char out[16];
  // A null input writes an empty string and returns a length of 0.
  EXPECT_EQ(report_json_escape(nullptr, out, sizeof out), 0u);
  EXPECT_STREQ(out, "");
}

TEST(ReportJsonEscape, CutsBeforeAnEscapeThatWouldNotFit) {
  // Capacity 16: output stops once it holds more than 9 bytes, never inside an escape.
  char out[16];
  report_json_escape("abcdefghi\x01zzzz", out, sizeof out);
  EXPECT_STREQ(out, "abcdefghi\\u0001");
  // With 10 letters the escape would need 17 bytes, so output ends before it.
  report_json_escape("abcdefghij\x01zzzz", out, sizeof out);
  EXPECT_STREQ(out, "abcdefghij");
}

TEST(ReportText, NumbersWithoutTheCLibrary) {
  char buffer[128];
  ReportSink sink;
  // The -1 passes no file descriptor, and report_sink_text reads what the buffer holds.
  report_sink_init(&sink, -1, buffer, sizeof buffer);
  report_put_u64(&sink, 18446744073709551615ull);
  report_put(&sink, " ");
  // The minimum int64 is spelled as an expression because 9223372036854775808 does not fit a long
  // long literal.
  report_put_i64(&sink, -9223372036854775807ll - 1);
  report_put(&sink, " ");
  // The third argument is the zero-padded digit count and the fourth picks upper case: 0x1f at 4
  // lower-case digits is 001f.
  report_put_hex(&sink, 0xC0000005u, 8, true);
  report_put(&sink, " ");
  report_put_hex(&sink, 0x1f, 4, false);
  report_put(&sink, " ");
  // Four decimals with rounding: 12.34567 becomes 12.3457.
  report_put_fixed4(&sink, 12.34567);
  report_put(&sink, " ");
  report_put_fixed4(&sink, 0.0);
  EXPECT_STREQ(report_sink_text(&sink), "18446744073709551615 -9223372036854775808 C0000005 001f 12.3457 0.0000");
}

TEST(CrashPlatform, ExceptionCodesAndAccessKinds) {
  EXPECT_EQ(platform_exception_code(SIGSEGV, SEGV_MAPERR), kExceptionAccessViolation);
  EXPECT_EQ(platform_exception_code(SIGILL, ILL_ILLOPC), kExceptionIllegalInstruction);
  EXPECT_EQ(platform_exception_code(SIGFPE, FPE_INTDIV), kExceptionIntDivideByZero);
  EXPECT_EQ(platform_exception_code(SIGBUS, BUS_ADRALN), kExceptionDatatypeMisalignment);
  EXPECT_STREQ(platform_access_kind(0x4), "read");
  EXPECT_STREQ(platform_access_kind(0x6), "write");
  EXPECT_STREQ(platform_access_kind(0x14), "execute");
}

TEST(FatalMessageBox, OnlyOnARealDisplayOutsideCi) {
  struct Case {
    const char *current, *requested, *display, *wayland, *ci;
    bool wanted;
  } cases[] = {
      {"x11", nullptr, ":0", nullptr, nullptr, true},
      {"wayland", nullptr, nullptr, "wayland-0", nullptr, true},
      {"x11", nullptr, ":0", nullptr, "true", false},
      {"dummy", nullptr, ":0", nullptr, nullptr, false},
      {"offscreen", nullptr, ":0", nullptr, nullptr, false},
      {nullptr, "dummy", ":0", nullptr, nullptr, false},
      {nullptr, nullptr, ":0", nullptr, nullptr, true},
      {nullptr, nullptr, nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, ":0", nullptr, "", true},
  };
  // Drivers named dummy or offscreen, current or requested, never get a box, nor does a non-empty
  // CI value; an empty CI value counts as unset, and with no driver named a display or Wayland
  // socket decides.
  for (const Case& c : cases)
    EXPECT_EQ(FatalMessageBoxWanted(c.current, c.requested, c.display, c.wayland, c.ci), c.wanted)
        << (c.current ? c.current : "-") << " " << (c.requested ? c.requested : "-");
}

TEST(CrashArtefacts, StampAndCopiesOfOneSecondKeepEachOther) {
  char stamp[32];
  report_utc_stamp(stamp, sizeof stamp);
  // A UTC stamp of date, underscore and time, such as 20xxxxxx_xxxxxx.
  EXPECT_TRUE(std::regex_match(stamp, std::regex("20[0-9]{6}_[0-9]{6}"))) << stamp;

  const std::string dir = tw_test::make_temp_dir("crash_copies");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  FILE* file = std::fopen("report.json", "wb");
  std::fputs("{\"reason\": \"x\"}\n", file);
  std::fclose(file);
  std::vector<std::string> copies;
  for (int i = 0; i < 3; ++i) {
    const char* copy = host_report_keep_copy("report.json");
    ASSERT_NE(copy, nullptr);
    copies.push_back(copy);
  }
  // A report that does not exist gives null and no copy.
  EXPECT_EQ(host_report_keep_copy("missing.json"), nullptr);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_NE(copies[0], copies[1]);
  EXPECT_NE(copies[1], copies[2]);
  EXPECT_EQ(FilesStartingWith(dir, "crash_report_").size(), 3u);
  for (const std::string& copy : copies) EXPECT_EQ(tw_test::read_text(dir + "/" + copy), "{\"reason\": \"x\"}\n");

  // Only the regular report the writer put there is copied: whatever else stands at the report's
  // name is refused without a copy, a link's target is never read, a FIFO never waited on.
  const std::string victim = dir + "/victim.json";
  const char* const kVictimText = "{\"player\": \"private\"}\n";
  struct Case {
    const char* name;
    int (*place)(const char* report, const char* victim);
  } cases[] = {
      {"a link to a file of the player's", [](const char* r, const char* v) { return symlink(v, r); }},
      {"a FIFO without a writer", [](const char* r, const char*) { return mkfifo(r, 0644); }},
      {"a folder", [](const char* r, const char*) { return mkdir(r, 0755); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string report = dir + "/last_run_report.json";
    ASSERT_TRUE(tw_test::write_text(victim, kVictimText));
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    ASSERT_EQ(c.place(report.c_str(), victim.c_str()), 0);
    // Still three copies afterwards proves the refusal copied nothing, and the victim's text and
    // mode stay as they were.
    EXPECT_EQ(KeepCopyInChild(dir, "last_run_report.json"), "refused");
    EXPECT_EQ(FilesStartingWith(dir, "crash_report_").size(), 3u);
    for (const std::string& copy : FilesStartingWith(dir, "crash_report_"))
      EXPECT_NE(tw_test::read_text(dir + "/" + copy), kVictimText) << copy;
    EXPECT_EQ(tw_test::read_text(victim), kVictimText);
    struct stat st;
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // remove_all removes a link itself, not the file it points at.
    std::filesystem::remove_all(report);
  }
  std::filesystem::remove_all(dir);
}

// ---- Whole reports from a child ----

TEST_F(CrashChild, AbortWritesASignalReportWithCopyAndDump) {
  ChildResult result = Run({"abort"});
  // 134 is 128 plus SIGABRT's 6.
  EXPECT_EQ(result.code, 134) << result.output;
  EXPECT_NE(result.output.find("*** CRASH (signal 6) in trevant func: (none) ***"), std::string::npos)
      << result.output;
  Json report = Report();
  EXPECT_EQ(report["reason"], "signal");
  EXPECT_TRUE(report["seh"].is_null());
  // The quotes in the game name survive the escaping as one JSON string.
  EXPECT_EQ(report["build"]["game"], "Crash \"Child\"");
  EXPECT_EQ(FilesStartingWith(dir_, "crash_report_").size(), 1u);
  DumpFault dump;
  ASSERT_TRUE(OnlyDump(dir_, &dump));
  EXPECT_EQ(dump.signal, (uint32_t)SIGABRT);
  // A signal such as abort carries no exception information, so the dump's exception flag is 0.
  EXPECT_EQ(dump.exception, 0u);
  EXPECT_GT(dump.maps_bytes, 0u);
}

// A SIGSEGV that another process sends is its signal, not an access violation of this program:
// a "signal" report that names the sender, and a dump without exception information.
TEST_F(CrashChild, ASegvSentByAnotherProcessIsReportedAsThatProcesssSignal) {
  ChildResult result = Run({"sent-segv"});
  EXPECT_EQ(result.code, 128 + SIGSEGV) << result.output;
  std::smatch sender;
  // The child prints the sender's pid before the signal, so the note can be matched exactly.
  ASSERT_TRUE(std::regex_search(result.output, sender, std::regex("sender ([0-9]+)\n"))) << result.output;
  EXPECT_NE(result.output.find("*** CRASH (signal 11) in trevant func: (none) ***"), std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("SEH CRASH"), std::string::npos) << result.output;
  const std::string note =
      "signal 11 sent by process " + sender[1].str() + " (uid " + std::to_string(getuid()) + "), not a fault of this program";
  EXPECT_NE(result.output.find(note), std::string::npos) << result.output;
  Json report = Report();
  EXPECT_EQ(report["reason"], "signal");
  EXPECT_TRUE(report["seh"].is_null());
  bool noted = false;
  // The sender note must also reach the report as a breadcrumb.
  for (const Json& event : report["breadcrumbs"]["events"]) noted = noted || event["msg"] == note;
  EXPECT_TRUE(noted) << report["breadcrumbs"].dump();
  DumpFault dump;
  ASSERT_TRUE(OnlyDump(dir_, &dump));
  EXPECT_EQ(dump.signal, (uint32_t)SIGSEGV);
  EXPECT_EQ(dump.exception, 0u);
  EXPECT_EQ(dump.code, 0u);
}

TEST_F(CrashChild, StackOverflowStillReports) {
  ChildResult result = Run({"overflow"});
  // 139 is 128 plus SIGSEGV's 11; an overflowed stack still reports as an access violation with
  // its threads.
  EXPECT_EQ(result.code, 139) << result.output;
  Json report = Report();
  EXPECT_EQ(report["reason"], "seh");
  EXPECT_EQ(report["seh"]["code"], kExceptionAccessViolation);
  EXPECT_FALSE(report["threads"].empty());
}

TEST_F(CrashChild, DeepGuestCallsAndTheirNamesAreCappedAndEscaped) {
  ChildResult result = Run({"nested"});
  EXPECT_EQ(result.code, 139) << result.output;
  Json report = Report();
  // 70 calls pushed, 64 kept: frames run newest first, fn_63 down to fn_0, so fn_64 to fn_69 are
  // not among them.
  EXPECT_EQ(report["trevant_stack"]["top"], 64);
  ASSERT_EQ(report["trevant_stack"]["frames"].size(), 64u);
  EXPECT_EQ(report["trevant_stack"]["frames"][0], "fn_63");
  EXPECT_EQ(report["trevant_stack"]["frames"][63], "fn_0");
  // The newest call did not fit on the stack but is the current function, quote and tab intact.
  EXPECT_EQ(report["seh"]["last_trevant_func"], "fn\"69\t");
  EXPECT_EQ(report["trevant_stack"]["last_func"], "fn\"69\t");
}

TEST_F(CrashChild, Breadcrumbs) {
  struct Case {
    int count;
    uint32_t write_idx;
    size_t events;
    const char* first;
  } cases[] = {{0, 0, 0, nullptr}, {3, 3, 3, "crumb 0"}, {161, 161, 160, "crumb\t\"1\""}};
  for (const Case& c : cases) {
    // SetUp again gives each case a fresh folder, so no report or copy from the case before is
    // seen.
    SetUp();
    ChildResult result = Run({"crumbs", std::to_string(c.count)});
    EXPECT_EQ(result.code, 0) << result.output;
    Json report = Report();
    EXPECT_EQ(report["reason"], "atexit");
    EXPECT_TRUE(report["seh"].is_null());
    EXPECT_EQ(report["breadcrumbs"]["write_idx"], c.write_idx) << c.count;
    ASSERT_EQ(report["breadcrumbs"]["events"].size(), c.events) << c.count;
    if (c.first) {
      EXPECT_EQ(report["breadcrumbs"]["events"][0]["msg"], c.first);
    }
    // A normal end keeps no copy and writes no dump.
    EXPECT_TRUE(FilesStartingWith(dir_, "crash_").empty());
  }
  // The folder is the last case's, so the raw text shows crumb 1's tab and quotes escaped.
  std::string text = tw_test::read_text(dir_ + "/last_run_report.json");
  EXPECT_NE(text.find("\"msg\": \"crumb\\t\\\"1\\\"\""), std::string::npos);
}

TEST_F(CrashChild, EmptyBreadcrumbsKeepTheArraysTwoLines) {
  Run({"crumbs", "0"});
  std::string text = tw_test::read_text(dir_ + "/last_run_report.json");
  // The exact layout: an empty events array still spans two lines.
  EXPECT_NE(text.find("  \"breadcrumbs\": {\"write_idx\": 0, \"events\": [\n  ]},\n"), std::string::npos) << text;
}

// A folder at either of the report's names refuses the report with one console line naming the
// name that failed; the report of the run before stays as it was.
TEST_F(CrashChild, AFolderAtEitherNameIsReportedUnderThatName) {
  struct Case {
    const char* folder;
    const char* line;
  } cases[] = {
      {"last_run_report.json", "[post_mortem] cannot write last_run_report.json: Is a directory\n"},
      {"last_run_report.json.tmp", "[post_mortem] cannot write last_run_report.json.tmp: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // Each case starts from a fresh folder, and for the temporary name an earlier report stands at
    // the real name.
    std::filesystem::remove_all(dir_);
    SetUp();
    const bool at_temp = std::strcmp(c.folder, "last_run_report.json.tmp") == 0;
    if (at_temp) {
      ASSERT_TRUE(tw_test::write_text(dir_ + "/last_run_report.json", "{\"reason\": \"earlier\"}\n"));
    }
    ASSERT_EQ(mkdir((dir_ + "/" + c.folder).c_str(), 0755), 0);
    ChildResult result = Run({"crumbs", "0"});
    EXPECT_EQ(result.code, 0) << result.output;
    EXPECT_NE(result.output.find(c.line), std::string::npos) << result.output;
    struct stat st;
    // lstat, so the check sees the folder itself and would not follow a link.
    ASSERT_EQ(lstat((dir_ + "/" + c.folder).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    if (at_temp) {
      EXPECT_EQ(tw_test::read_text(dir_ + "/last_run_report.json"), "{\"reason\": \"earlier\"}\n");
    }
    std::filesystem::remove_all(dir_);
  }
}

// A fault inside the writer ends the process with the crash status at once: one report, no hang.
TEST_F(CrashChild, FaultInsideTheWriterEndsAtOnce) {
  for (const char* mode : {"writer-fault-exit", "writer-fault-crash"}) {
    SetUp();
    ChildResult result = Run({mode});
    // Both modes end with 139: the exit path because the hook faults while the status member is
    // being written, the crash path because the writer faults during the crash report.
    EXPECT_EQ(result.code, 139) << mode << result.output;
    std::string text = tw_test::read_text(dir_ + "/last_run_report.json");
    // rfind at position 0 tests that the text starts with the reason member; the report stops
    // before "status".
    EXPECT_EQ(text.rfind("{\n  \"reason\": ", 0), 0u) << mode << text;
    EXPECT_EQ(text.find("\"status\""), std::string::npos) << mode;
    // A writer that faulted keeps no copy.
    EXPECT_TRUE(FilesStartingWith(dir_, "crash_report_").empty()) << mode;
  }
}

// ---- The real program's crash drill ----

class CrashDrill : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("crash_drill");
    // The program is copied into the folder so its reports and copies land there; an empty path
    // means the copy failed.
    program_ = tw_test::copy_program(TW_THORNWAKE_PATH, dir_);
    ASSERT_FALSE(program_.empty());
  }
  ChildResult Run(const std::vector<std::string>& env) {
    return tw_test::run_child(program_, {"--no-launcher", tw_test::fixture_path("minimal_lorom")},
                              ChildEnvironment(env), dir_);
  }
  Json Report() { return ReadReport(dir_); }
  std::string dir_, program_;
};

TEST_F(CrashDrill, DieEndsThroughTheFatalExitWithACopy) {
  ChildResult result = Run({"KORVANE_CRASH_TEST=die"});
  // The die drill ends through the fatal exit with status 1, reason atexit, the fatal message, and
  // a copy but no dump.
  EXPECT_EQ(result.code, 1) << result.output;
  EXPECT_NE(result.output.find("Error: KORVANE_CRASH_TEST=die drill\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("KORVANE_CRASH_TEST firing (mode=die)"), std::string::npos);
  Json report = Report();
  EXPECT_EQ(report["reason"], "atexit");
  EXPECT_TRUE(report["seh"].is_null());
  EXPECT_EQ(report["fatal"], "KORVANE_CRASH_TEST=die drill");
  EXPECT_EQ(FilesStartingWith(dir_, "crash_report_").size(), 1u);
  EXPECT_TRUE(FilesStartingWith(dir_, "crash_minidump_").empty());
  EXPECT_NE(result.output.find("[post_mortem] crash report preserved: ./crash_report_"), std::string::npos);
}

TEST_F(CrashDrill, WriteToZeroLeavesAnAccessViolationReportAndDump) {
  ChildResult result = Run({"KORVANE_CRASH_TEST=1"});
  EXPECT_EQ(result.code, 139) << result.output;
  EXPECT_NE(result.output.find("    access violation: write at 0x0000000000000000\n"), std::string::npos)
      << result.output;
  Json report = Report();
  EXPECT_EQ(report["reason"], "seh");
  EXPECT_EQ(report["seh"]["code"], kExceptionAccessViolation);
  EXPECT_EQ(report["seh"]["access"], "write");
  // A write to address 0 gives a write access at fault address 0.
  EXPECT_EQ(report["seh"]["fault_addr"], 0);
  EXPECT_EQ(report["os"]["platform"], "linux");
  EXPECT_EQ(report["os"]["arch"], 9);
  EXPECT_EQ(report["build"]["pe_timestamp"], 0);
  EXPECT_EQ(report["sdl"]["video_driver"], "dummy");
  EXPECT_FALSE(report["modules"].empty());

  // The failing thread first, its frames starting in the drill's faulting function.
  const Json& threads = report["threads"];
  ASSERT_FALSE(threads.empty());
  const Json& failing = threads[0];
  ASSERT_FALSE(failing["frames"].empty());
  EXPECT_NE(failing["frames"][0]["name"].get<std::string>().find("crash_drill"), std::string::npos)
      << failing.dump();
  // The failing thread's first frame is where the fault happened, so its pc matches the report's
  // fault address.
  EXPECT_EQ(failing["frames"][0]["pc"], report["seh"]["address"]);
  EXPECT_EQ(failing["frames"][0]["file"], "?");
  EXPECT_EQ(failing["frames"][0]["line"], 0);
  bool audio_thread = false;
  // The thread list covers threads beyond the failing one, at least one whose name starts with
  // "SDLAudio".
  for (const Json& thread : threads) audio_thread = audio_thread || thread["name"].get<std::string>().rfind("SDLAudio", 0) == 0;
  EXPECT_TRUE(audio_thread) << threads.dump();

  EXPECT_EQ(FilesStartingWith(dir_, "crash_report_").size(), 1u);
  DumpFault dump;
  ASSERT_TRUE(OnlyDump(dir_, &dump));
  EXPECT_EQ(dump.signal, (uint32_t)SIGSEGV);
  // A real fault sets the dump's exception flag and code, unlike the signal-only cases above.
  EXPECT_EQ(dump.exception, 1u);
  EXPECT_EQ(dump.code, kExceptionAccessViolation);
  // The dump's fault block and the report's failing thread must describe the same thread and
  // registers.
  EXPECT_EQ(dump.tid, failing["tid"]);
  EXPECT_EQ(dump.rip, failing["rip"]);
  EXPECT_EQ(dump.rsp, failing["rsp"]);
  EXPECT_EQ(dump.rbp, failing["rbp"]);
  EXPECT_GT(dump.stack_bytes, 0u);
}

TEST_F(CrashDrill, NormalQuitLeavesAnExitReportOnly) {
  ChildResult result = Run({"KORVANE_RUN_FRAMES=5"});
  EXPECT_EQ(result.code, 0) << result.output;
  Json report = Report();
  EXPECT_EQ(report["reason"], "atexit");
  EXPECT_TRUE(report["seh"].is_null());
  // A quit after 5 frames is not fatal: no "fatal" member and no copy or dump.
  EXPECT_FALSE(report.contains("fatal"));
  EXPECT_TRUE(FilesStartingWith(dir_, "crash_").empty());
}

TEST_F(CrashDrill, EmptyValueDoesNothing) {
  // An empty KORVANE_CRASH_TEST counts as unset, so 130 frames run and the drill never fires.
  ChildResult result = Run({"KORVANE_CRASH_TEST=", "KORVANE_RUN_FRAMES=130"});
  EXPECT_EQ(result.code, 0) << result.output;
  EXPECT_EQ(result.output.find("KORVANE_CRASH_TEST firing"), std::string::npos);
}

}  // namespace
