// Coverage capture in this process: the capture decision from its sources, the site, routine and
// cost records, and the journal and checkpoint files with their paths and failures.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/coverage/coverage.h"
#include "services/report_text.h"
#include "runtime/cpu_state.h"
#include "runtime/runtime_hooks.h"
#include "tests/runtime/coverage/coverage_json.h"
#include "tests/support/test_support.h"

namespace {

using coverage_test::Json;
using coverage_test::keys_of;

// Every environment switch the tests touch. SetUp, TearDown and PolicyTable unset all of them, so
// a value set in one test or case cannot reach the next through the shared process environment.
const char* const kSwitches[] = {"KORVANE_TIER2",          "KORVANE_TIER2_CAPTURE", "KORVANE_TIER2_JOURNAL",
                                 "KORVANE_TIER2_MANIFEST", "KORVANE_COVERAGE_DIR",  "KORVANE_TIER2_VERBOSE"};

// Sixty-four hex digits passed as the identity's rom_sha256; EmptyCheckpointAndItsSequence expects
// the same text back in the checkpoint.
const char* const kRom = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Splits on newlines with getline. A trailing newline adds no empty last entry, so the result size
// is the number of journal rows.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// stat follows links and fails on a missing path, so only an existing directory, or a link to one,
// gives true.
bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each test starts with the switches unset, fresh coverage process state, its own temporary
// folder, zeroed work RAM and frame 0, because later assertions compare exact frames, hashes and
// bytes.
class Coverage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The switches are cleared before the coverage state is reset, so nothing left by a previous
    // test is in the environment once the state is fresh.
    for (const char* name : kSwitches) unsetenv(name);
    cov_reset_process_state();
    dir_ = tw_test::make_temp_dir("coverage");
    cpu_state_init(&g_cpu, g_ram);
    // Routine records hash and copy 512 bytes of RAM. Zeroing makes the bytes after a copied
    // snippet known, for example the trailing "00" checked in RecordsAppearInTheCheckpoint.
    std::memset(g_ram, 0, kWramSize);
    g_frame_counter = 0;
  }
  void TearDown() override {
    // Resetting again drops records, hooks and providers, so a hook installed by one test cannot
    // fire in a later one.
    cov_reset_process_state();
    for (const char* name : kSwitches) unsetenv(name);
  }

  // Capture on from the environment, files under the test folder, an identity set.
  void StartCapture() {
    // KORVANE_TIER2 turns capture on and KORVANE_COVERAGE_DIR keeps the files inside this test's
    // folder.
    setenv("KORVANE_TIER2", "1", 1);
    setenv("KORVANE_COVERAGE_DIR", dir_.c_str(), 1);
    cov_evaluate();
    // A fatal assertion inside this helper returns only from the helper, so the calling test goes
    // on even if capture did not turn on.
    ASSERT_EQ(cov_enabled(), 1);
    // The program digest "pd" is what later tests change to form a different identity.
    cov_set_identity(kRom, "main", "pd", "lorom");
  }

  // Writes and reads the export for the same title. The default "title" is also the name other
  // tests pass to cov_checkpoint_path.
  std::string Checkpoint(const char* title = "title") {
    cov_checkpoint(title);
    return tw_test::read_text(cov_checkpoint_path(title));
  }

  // Per-test temporary folder, used as the coverage base directory and for the manifest, journal
  // and blocker paths.
  std::string dir_;
};

// The capture decision: later sources win; a malformed switch prints once per evaluation and
// leaves the decision to the sources around it.
TEST_F(Coverage, PolicyTable) {
  struct Case {
    // -1 in config or launch means no override, as the rows whose winning source lies elsewhere
    // show.
    int default_flag, mod, config, launch;
    const char *tier2, *capture, *journal;
    int on;
    const char* source;
    const char* message;  // "" = nothing printed
  } cases[] = {
      {0, 0, -1, -1, nullptr, nullptr, nullptr, 0, "default", ""},
      {1, 0, -1, -1, nullptr, nullptr, nullptr, 1, "default", ""},
      {0, 1, -1, -1, nullptr, nullptr, nullptr, 1, "mod", ""},
      {0, 1, 0, -1, nullptr, nullptr, nullptr, 0, "config", ""},
      {0, 0, -1, -1, "Yes", nullptr, nullptr, 1, "environment", ""},
      {1, 0, -1, -1, "OFF", nullptr, nullptr, 0, "environment", ""},
      {0, 0, 1, -1, "maybe", nullptr, nullptr, 1, "config",
       "[coverage] invalid boolean 'maybe'; override ignored\n"},
      {0, 0, -1, -1, "MayBe", nullptr, "run.jsonl", 1, "journal environment",
       "[coverage] invalid boolean 'maybe'; override ignored\n"},
      {0, 0, -1, -1, "enabled!", nullptr, nullptr, 0, "default", ""},
      {1, 0, -1, -1, "definitely-not", nullptr, nullptr, 1, "default", ""},
      {0, 0, -1, -1, nullptr, nullptr, "0", 0, "default", ""},
      {0, 0, -1, -1, nullptr, nullptr, "run.jsonl", 1, "journal environment", ""},
      {0, 0, -1, -1, "1", nullptr, "run.jsonl", 1, "environment", ""},
      {0, 0, -1, -1, "0", "1", nullptr, 1, "environment", ""},
      {0, 0, -1, -1, "1", "", nullptr, 1, "environment", ""},
      {0, 0, -1, 0, nullptr, "1", nullptr, 0, "launch", ""},
      {0, 0, 0, 1, nullptr, nullptr, nullptr, 1, "launch", ""},
  };
  // Examples of the order the rows prove: mod 1 loses to config 0; launch 1 beats config 0; launch
  // 0 beats KORVANE_TIER2_CAPTURE=1; CAPTURE=1 beats TIER2=0; an empty CAPTURE leaves TIER2=1 on;
  // a journal file name alone turns capture on as "journal environment".
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tier2 ? c.tier2 : "-") + " / " + (c.capture ? c.capture : "-") + " / " +
                 (c.journal ? c.journal : "-") + " / " + c.source);
    // Every case starts from fresh state and an empty environment, so the rows do not depend on
    // their order.
    cov_reset_process_state();
    for (const char* name : kSwitches) unsetenv(name);
    if (c.tier2) setenv("KORVANE_TIER2", c.tier2, 1);
    if (c.capture) setenv("KORVANE_TIER2_CAPTURE", c.capture, 1);
    if (c.journal) setenv("KORVANE_TIER2_JOURNAL", c.journal, 1);
    // Stderr is captured only around the three setters, so each expected message has to be printed
    // by them, not by the cov_enabled call below.
    testing::internal::CaptureStderr();
    cov_set_default_enabled(c.default_flag);
    cov_set_mod_enabled(c.mod);
    // The first argument is the expose-as-mod flag, as
    // FirstUseEvaluatesAndTheExposeFlagComesFromTheOverrides shows; it does not affect the capture
    // decision.
    cov_set_overrides(0, c.config, c.launch);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cov_enabled(), c.on);
    // The global flag must agree with the query after every kind of decision, including the
    // refused ones.
    EXPECT_EQ(g_coverage_capture, c.on);
    EXPECT_STREQ(cov_enable_source(), c.source);
    // A message is matched as a substring because more may be printed. Otherwise nothing at all
    // may be printed, which covers "enabled!" and "definitely-not" as the table expects.
    if (c.message[0]) EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    else EXPECT_EQ(printed, "");
  }
}

// No evaluation is requested here: the global stays 0 until the first cov_enabled query, which
// reads the switch and returns 1.
TEST_F(Coverage, FirstUseEvaluatesAndTheExposeFlagComesFromTheOverrides) {
  setenv("KORVANE_TIER2", "on", 1);
  EXPECT_EQ(g_coverage_capture, 0);
  EXPECT_EQ(cov_enabled(), 1);
  EXPECT_EQ(cov_expose_as_mod(), 0);
  // The config and launch arguments of -1 leave the decision alone; only the expose flag changes.
  cov_set_overrides(1, -1, -1);
  EXPECT_EQ(cov_expose_as_mod(), 1);
}

// The shutdown hook is a plain function with no arguments, so the title it needs travels through
// this global.
std::string g_hook_title;
void checkpoint_on_shutdown() { cov_checkpoint(g_hook_title.c_str()); }

// The mods system's request switches capture on and off; turning it off writes the final checkpoint.
TEST_F(Coverage, TurningCaptureOffWritesTheFinalCheckpoint) {
  // KORVANE_TIER2 is not set, so the mod request is the only source that turns capture on.
  setenv("KORVANE_COVERAGE_DIR", dir_.c_str(), 1);
  g_hook_title = "modrun";
  cov_set_shutdown_hook(checkpoint_on_shutdown);
  cov_set_mod_enabled(1);
  ASSERT_EQ(cov_enabled(), 1);
  EXPECT_STREQ(cov_enable_source(), "mod");
  cov_set_identity(kRom, "main", "", "lorom");
  cov_note_outcome(0x008000, 0x009000, 3, kCovKindCallGap, kCovObserved);
  const std::string path = cov_checkpoint_path("modrun");
  // Recording a site writes no export; the file must not exist until capture is turned off.
  ASSERT_NE(access(path.c_str(), F_OK), 0);
  // Turning capture off runs the shutdown hook, which writes the "modrun" checkpoint holding the
  // one site.
  cov_set_mod_enabled(0);
  EXPECT_EQ(cov_enabled(), 0);
  const Json document = Json::parse(tw_test::read_text(path));
  EXPECT_EQ(document["distinct_sites"], 1);
  EXPECT_EQ(document["checkpoint_complete"], true);
}

// A site's first pending note, its first completion and its first observation each write one row.
TEST_F(Coverage, OnlyFirstEventsOfASiteAreJournaled) {
  StartCapture();
  // This frame becomes the site's first_frame.
  g_frame_counter = 7;
  // The journal is flushed before counting, so buffered rows reach the file.
  auto rows = [&]() {
    cov_flush_journal();
    return lines_of(tw_test::read_text(cov_journal_path())).size();
  };
  // The third argument 6 comes out in the row as entry_mx "M1X0" with emulation 1.
  const int index = cov_note_site(0x808123, 0x7E3000, 6, kCovKindIndirectDispatch, kCovPending);
  ASSERT_GE(index, 0);
  EXPECT_EQ(rows(), 1u);
  // The same tuple returns the same index and only raises pending_hits; no second pending row is
  // written.
  EXPECT_EQ(cov_note_site(0x808123, 0x7E3000, 6, kCovKindIndirectDispatch, kCovPending), index);
  EXPECT_EQ(rows(), 1u);
  EXPECT_EQ(cov_site_record(index)->pending_hits, 2u);
  g_frame_counter = 9;
  // At frame 9, the first completion writes a row and sets last_frame; the repeat below adds none.
  cov_note_outcome(0x808123, 0x7E3000, 6, kCovKindIndirectDispatch, kCovCompleted);
  EXPECT_EQ(rows(), 2u);
  cov_note_outcome(0x808123, 0x7E3000, 6, kCovKindIndirectDispatch, kCovCompleted);
  EXPECT_EQ(rows(), 2u);
  cov_note_outcome(0x808123, 0x7E3000, 6, kCovKindIndirectDispatch, kCovObserved);
  EXPECT_EQ(rows(), 3u);
  const CoverageSite* site = cov_site_record(index);
  // After two completions the two pending hits are gone and completed_hits is 2.
  EXPECT_EQ(site->pending_hits, 0u);
  EXPECT_EQ(site->completed_hits, 2u);
  EXPECT_EQ(site->observed_hits, 1u);
  EXPECT_EQ(site->first_frame, 7);
  EXPECT_EQ(site->last_frame, 9);
  EXPECT_EQ(site->journal_mask, kCovJournaledPending | kCovJournaledCompleted | kCovJournaledObserved);
  // No reason provider is set, so the site carries the default reason.
  EXPECT_STREQ(site->fallback_reason, "exact_entry_unavailable");

  // Each row is one JSON object: the discovery header, then the site.
  std::vector<std::string> lines = lines_of(tw_test::read_text(cov_journal_path()));
  const Json last = Json::parse(lines.back());
  EXPECT_EQ(keys_of(last), coverage_test::kJournalRowMembers);
  EXPECT_EQ(last["schema"], "korvane tier2 discovery v2");
  // The header's sequence is the site's sequence, tying the row to its record.
  EXPECT_EQ(last["sequence"], site->sequence);
  const Json& row = last["row"];
  EXPECT_EQ(keys_of(row),
            (std::vector<std::string>{"site_pc24", "target_pc24", "entry_mx", "emulation", "site_kind",
                                      "fallback_reason", "observed_hits", "completed_hits", "yielded_hits",
                                      "pending_hits", "bail_hits", "sequence", "first_frame", "last_frame"}));
  EXPECT_EQ(row["site_pc24"], "0x808123");
  EXPECT_EQ(row["target_pc24"], "0x7E3000");
  EXPECT_EQ(row["entry_mx"], "M1X0");
  EXPECT_EQ(row["emulation"], 1);
  EXPECT_EQ(row["site_kind"], "indirect_dispatch");
}

TEST_F(Coverage, NothingIsRecordedWhileCaptureIsOff) {
  // No StartCapture here, so capture is off: note_site returns -1 and the outcome and cost calls
  // leave every counter and table empty.
  EXPECT_EQ(cov_note_site(0x8000, 0x9000, 0, 0, kCovPending), -1);
  cov_note_outcome(0x8000, 0x9000, 0, 0, kCovObserved);
  cov_note_cost(0x8000, 0, 0, 3);
  const CoverageCounters counters = cov_counters();
  EXPECT_EQ(counters.distinct_sites, 0);
  EXPECT_EQ(counters.sequence, 0u);
  EXPECT_EQ(cov_cost_sample(0, 0x8000, 0, 0), nullptr);
}

// Reason provider: it names a reason only for target 0x9000 with width 3. The nullptr it returns
// otherwise leads to the default reason, as site 2 with width 1 shows.
const char* reason_by_width(uint32_t target, uint32_t width) {
  return target == 0x9000 && width == 3 ? "missing_exact_variant" : nullptr;
}

// Two keys that start probing at the same index slot both get records and are found again.
TEST_F(Coverage, CollidingIndexKeysProbeOn) {
  StartCapture();
  cov_set_reason_provider(reason_by_width);
  // Confirms that the two site addresses really start at the same slot; without this the test
  // would not exercise probing.
  ASSERT_EQ(cov_site_slot(0x008000, 0x9000, 3, kCovKindCallGap), cov_site_slot(0x028000, 0x9000, 3, kCovKindCallGap));
  cov_note_outcome(0x008000, 0x9000, 3, kCovKindCallGap, kCovObserved);
  cov_note_outcome(0x028000, 0x9000, 3, kCovKindCallGap, kCovObserved);
  cov_note_outcome(0x028000, 0x9000, 3, kCovKindCallGap, kCovObserved);
  // Same site and target but width 1 is a different key, so it becomes the third record.
  cov_note_outcome(0x008000, 0x9000, 1, kCovKindCallGap, kCovObserved);
  EXPECT_EQ(cov_counters().distinct_sites, 3);
  // Records are numbered in the order of creation: 0x008000, then 0x028000, then the width-1 key.
  EXPECT_EQ(cov_site_record(0)->observed_hits, 1u);
  EXPECT_EQ(cov_site_record(1)->site_pc24, 0x028000u);
  EXPECT_EQ(cov_site_record(1)->observed_hits, 2u);
  EXPECT_STREQ(cov_site_record(1)->fallback_reason, "missing_exact_variant");
  EXPECT_STREQ(cov_site_record(2)->fallback_reason, "exact_entry_unavailable");
}

// A full table counts the refused site; a directory that cannot be made stops the files but not
// the counting, and every row counts as a journal write failure.
TEST_F(Coverage, The65537thSiteOverflowsAndUnwritableFilesOnlyStopTheWriting) {
  // A regular file used as a path component, so the directory "file/below" cannot be created.
  const std::string blocker = dir_ + "/file";
  ASSERT_TRUE(tw_test::write_text(blocker, "x"));
  setenv("KORVANE_TIER2", "1", 1);
  setenv("KORVANE_COVERAGE_DIR", (blocker + "/below").c_str(), 1);
  cov_evaluate();
  cov_set_identity(kRom, "main", "", "lorom");
  testing::internal::CaptureStderr();
  // The site table accepts exactly kCovMaxSites entries, which the counter check shows is 65,536,
  // and indices follow the order of arrival.
  for (uint32_t site = 0; site < kCovMaxSites; ++site)
    ASSERT_EQ(cov_note_site(site, 0x9000, 0, kCovKindCallGap, kCovPending), (int)site);
  // The next distinct site is refused with -1 and counted once in overflowed_tuples.
  EXPECT_EQ(cov_note_site(kCovMaxSites, 0x9000, 0, kCovKindCallGap, kCovPending), -1);
  cov_checkpoint("title");
  const std::string printed = testing::internal::GetCapturedStderr();
  // Despite 65,536 failed rows and a checkpoint, the directory failure is printed exactly once.
  EXPECT_EQ(printed, "[coverage] cannot create capture directory/path\n");
  const CoverageCounters counters = cov_counters();
  EXPECT_EQ(counters.distinct_sites, 65536);
  EXPECT_EQ(counters.overflowed_tuples, 1u);
  // Each accepted site's first pending row failed; the refused site wrote no row and adds no
  // failure.
  EXPECT_EQ(counters.journal_write_failures, 65536u);
  EXPECT_EQ(cov_write_failed(), 1);
  // With no directory there is no path, so the query returns an empty string.
  EXPECT_STREQ(cov_checkpoint_path("title"), "");
}

// A routine reached 1,000 times is hashed when it is first recorded and again on the calls that find
// its hit count at 1 to 63, 256, 512 and 768: a rewrite shows at the next of those calls.
TEST_F(Coverage, RamRoutinesAreRehashedOnTheirSchedule) {
  // Call n finds the hit count at n−1. A rewrite before call 65 is missed by calls 65 to 256,
  // which find 64 to 255, and is flagged at call 257. A rewrite before call 770 would next be
  // checked at call 1025, beyond the loop.
  struct Case {
    int rewrite_before_call;  // 1-based
    int flagged_at_call;      // 0 = never within 1,000 calls
  } cases[] = {{2, 2}, {40, 40}, {64, 64}, {65, 257}, {257, 257}, {300, 513}, {700, 769}, {770, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rewrite_before_call);
    cov_reset_process_state();
    StartCapture();
    // Entry 0x7E2000 reads RAM from offset 0x2000; the i*7 pattern gives each of the 512 hashed
    // bytes a known value.
    for (int i = 0; i < 512; ++i) g_ram[0x2000 + i] = (uint8_t)(i * 7);
    int flagged = 0;
    for (int call = 1; call <= 1000; ++call) {
      // XOR with 0xFF always changes the byte, so the hash must change.
      if (call == c.rewrite_before_call) g_ram[0x21FF] ^= 0xFF;  // the last byte hashed
      cov_note_ram_routine(0x7E2000, 0x808000, 2);
      if (!flagged && cov_ram_routine(0)->nondeterministic) flagged = call;
    }
    EXPECT_EQ(flagged, c.flagged_at_call);
    EXPECT_EQ(cov_ram_routine(0)->hits, 1000u);
    // A thousand calls at the same entry stay one routine record.
    EXPECT_EQ(cov_counters().routine_count, 1u);
  }
}

TEST_F(Coverage, RamRoutinesComeFromWorkRamOutcomesOnlyAndStopAt64) {
  StartCapture();
  // Three bytes placed at offset 0x12000, where entry 0x7F2000 reads, as the memcmp below shows.
  const uint8_t code[] = {0xA9, 0x01, 0x6B};
  std::memcpy(&g_ram[0x12000], code, sizeof code);
  g_frame_counter = 4;
  cov_note_outcome(0x808000, 0x7F2000, 2, kCovKindCallGap, kCovObserved);
  // A target outside work RAM makes no routine, so the count stays at 1.
  cov_note_outcome(0x808000, 0x809000, 2, kCovKindCallGap, kCovObserved);
  ASSERT_EQ(cov_counters().routine_count, 1u);
  const CoverageRamRoutine* routine = cov_ram_routine(0);
  EXPECT_EQ(routine->entry_pc24, 0x7F2000u);
  EXPECT_EQ(routine->first_caller, 0x808000u);
  EXPECT_EQ(routine->first_frame, 4);
  EXPECT_EQ(std::memcmp(routine->bytes, code, sizeof code), 0);
  // FNV-1a over all 512 bytes from the entry, including the zeros after the three copied bytes.
  uint32_t fnv = 0x811C9DC5u;
  for (int i = 0; i < 512; ++i) fnv = (fnv ^ g_ram[0x12000 + i]) * 16777619u;
  EXPECT_EQ(routine->hash, fnv);
  // Sixty-nine more entries, 16 apart: 63 fill the table to 64 and the other 6 are counted in
  // routines_overflow.
  for (uint32_t i = 1; i < 70; ++i) cov_note_ram_routine(0x7E0000 + i * 16, 0x808000, 0);
  EXPECT_EQ(cov_counters().routine_count, 64u);
  EXPECT_EQ(cov_counters().routines_overflow, 6u);
}

// Cost samples add up per (processor, pc, widths); one that finds no slot in 32 probes is dropped.
TEST_F(Coverage, CostSamplesAccumulateAndDropAfter32Probes) {
  StartCapture();
  // Two calls for the same key give interpreted_instructions 2 and guest_cycles 2+5=7.
  cov_note_cost(0x808000, 3, 0, 2);
  cov_note_cost(0x808000, 3, 0, 5);
  // Processor 1 keeps its own sample for the same pc and widths, so its 4 cycles stay apart.
  cov_note_cost_for(1, 0x808000, 3, 0, 4);
  const CoverageCostSample* cpu = cov_cost_sample(0, 0x808000, 3, 0);
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(cpu->interpreted_instructions, 2u);
  EXPECT_EQ(cpu->guest_cycles, 7u);
  const CoverageCostSample* sa1 = cov_cost_sample(1, 0x808000, 3, 0);
  ASSERT_NE(sa1, nullptr);
  EXPECT_EQ(sa1->guest_cycles, 4u);

  // In an empty table: the pc whose samples start at each slot, then 32 pcs filling the run of
  // slots from `first`.
  cov_reset_process_state();
  StartCapture();
  std::vector<uint32_t> pc_for_slot(kCovCostSlots);
  // Maps each start slot to a pc that starts there, so the test can choose keys that crowd one run
  // of slots.
  for (uint32_t pc = 0; pc < kCovCostSlots; ++pc) pc_for_slot[cov_cost_slot(0, pc, 0, 0)] = pc;
  const uint32_t first = 1000;
  // In the empty table these 32 pcs take slots first to first+31, and none is dropped.
  for (uint32_t i = 0; i < kCovCostProbes; ++i) cov_note_cost(pc_for_slot[first + i], 0, 0, 1);
  EXPECT_EQ(cov_counters().dropped_cost_samples, 0u);
  // Adding kCovCostSlots gives a different pc with the same start slot, whose 32 probes all find
  // taken slots.
  const uint32_t late = pc_for_slot[first] + kCovCostSlots;  // same start slot, another pc
  ASSERT_EQ(cov_cost_slot(0, late, 0, 0), first);
  cov_note_cost(late, 0, 0, 1);
  EXPECT_EQ(cov_counters().dropped_cost_samples, 1u);
  EXPECT_EQ(cov_cost_sample(0, late, 0, 0), nullptr);
}

// With no records the arrays are empty, the members come in their order and the document ends
// with the completion mark; each checkpoint advances the sequence by one.
TEST_F(Coverage, EmptyCheckpointAndItsSequence) {
  StartCapture();
  // The digest is set before the checkpoint, so it appears in the identity.
  cov_set_generation_digest("gd");
  const std::string text = Checkpoint();
  // Empty arrays are written literally as [] followed by a comma, which tools may match as text.
  EXPECT_NE(text.find("\"discoveries\":[],"), std::string::npos) << text;
  EXPECT_NE(text.find("\"ram_routines\":[],"), std::string::npos) << text;
  EXPECT_NE(text.find("\"costs\":[],"), std::string::npos) << text;
  // The document must end with exactly these bytes, the completion mark included.
  const std::string& tail = coverage_test::kCheckpointTail;
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  const Json document = Json::parse(text);
  EXPECT_EQ(keys_of(document), coverage_test::kCheckpointMembers);
  EXPECT_EQ(keys_of(document["identity"]), (std::vector<std::string>{"rom_sha256", "module_id", "program_digest",
                                                                     "build_digest", "generation_digest", "mapper"}));
  EXPECT_EQ(document["schema"], "korvane tier2 coverage v2");
  EXPECT_EQ(document["identity"]["rom_sha256"], kRom);
  EXPECT_EQ(document["identity"]["generation_digest"], "gd");
  EXPECT_EQ(document["identity"]["mapper"], "lorom");
  // Kept so the next checkpoint can be compared: the sequence advances by one while capture_id
  // stays the same.
  const uint64_t first = document["sequence"];
  const Json second = Json::parse(Checkpoint());
  EXPECT_EQ(second["sequence"], first + 1);
  EXPECT_EQ(second["capture_id"], document["capture_id"]);
}

TEST_F(Coverage, BuildDigestIsTheRunningExecutablesSha256) {
  StartCapture();
  const Json document = Json::parse(Checkpoint());
  char self[4096];
  ASSERT_TRUE(platform_executable_path(self, sizeof self));
  // build_digest must equal the SHA-256 of the test executable's own file.
  EXPECT_EQ(document["identity"]["build_digest"], tw_test::sha256_hex(tw_test::read_file(self)));
}

TEST_F(Coverage, RecordsAppearInTheCheckpoint) {
  StartCapture();
  const uint8_t code[] = {0xA9, 0x01, 0x6B};
  // Entry 0x7E3000 reads RAM at offset 0x3000, so these bytes open the routine's copy.
  std::memcpy(&g_ram[0x3000], code, sizeof code);
  cov_note_tier_hit();
  cov_note_site(0x808000, 0x7E3000, 1, kCovKindIndirectDispatch, kCovPending);
  // A yield after the pending note leaves yielded_hits 1 and pending_hits 0 in the first
  // discovery.
  cov_note_outcome(0x808000, 0x7E3000, 1, kCovKindIndirectDispatch, kCovYielded);
  cov_note_outcome(0x808010, 0x808100, 7, 9, kCovObserved);  // an unknown kind
  // A cost sample at a work-RAM pc makes no routine; the only routine comes from the outcome
  // above.
  cov_note_cost(0x7E3000, 1, 0, 3);
  cov_note_cost_for(1, 0x008000, 2, 1, 5);
  const Json document = Json::parse(Checkpoint());
  EXPECT_EQ(document["total_tier_hits"], 1);
  EXPECT_EQ(document["distinct_sites"], 2);
  ASSERT_EQ(document["discoveries"].size(), 2u);
  EXPECT_EQ(document["discoveries"][0]["yielded_hits"], 1);
  EXPECT_EQ(document["discoveries"][0]["pending_hits"], 0);
  EXPECT_EQ(document["discoveries"][1]["site_kind"], "indirect_dispatch");
  EXPECT_EQ(document["discoveries"][1]["emulation"], 1);
  ASSERT_EQ(document["ram_routines"].size(), 1u);
  const Json& routine = document["ram_routines"][0];
  EXPECT_EQ(keys_of(routine), (std::vector<std::string>{"entry_pc24", "likely_len", "terminated", "hash", "hits",
                                                        "first_frame", "first_caller", "entry_mx", "emulation",
                                                        "nondeterministic", "bytes"}));
  EXPECT_EQ(routine["entry_pc24"], "0x7E3000");
  EXPECT_EQ(routine["likely_len"], 512);
  EXPECT_EQ(routine["terminated"], false);
  EXPECT_EQ(routine["entry_mx"], "M0X1");
  const std::string bytes = routine["bytes"];
  // Upper-case hex, two digits per byte for 512 bytes; after the three code bytes come zeros from
  // SetUp.
  EXPECT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(bytes.substr(0, 8), "A9016B00");
  ASSERT_EQ(document["costs"].size(), 2u);
  for (const Json& cost : document["costs"])
    EXPECT_EQ(keys_of(cost), (std::vector<std::string>{"record_kind", "site_pc24", "processor", "target_pc24",
                                                       "entry_mx", "emulation", "interpreted_instructions",
                                                       "guest_cycles"}));
  // Cost order is not fixed, so the processor-1 sample is picked out by its "sa1" name.
  const Json& sa1 = document["costs"][0]["processor"] == "sa1" ? document["costs"][0] : document["costs"][1];
  EXPECT_EQ(sa1["target_pc24"], "0x008000");
  EXPECT_EQ(sa1["entry_mx"], "M1X0");
  EXPECT_EQ(sa1["emulation"], 1);
  EXPECT_EQ(sa1["guest_cycles"], 5);
  // The layout tools rely on: one record per line in the two record arrays, costs on one line.
  const std::string text = tw_test::read_text(cov_checkpoint_path("title"));
  EXPECT_NE(text.find("\"discoveries\":[\n  {"), std::string::npos);
  EXPECT_NE(text.find("},\n  {\"site_pc24\""), std::string::npos);
  EXPECT_NE(text.find("\"ram_routines\":[\n  {\"entry_pc24\""), std::string::npos);
}

// Where the journal lies, beside the checkpoint or where the switch names it.
TEST_F(Coverage, JournalPathRules) {
  struct Case {
    const char* manifest;
    const char* journal;
    const char* expected;
  } cases[] = {
      {"run.json", nullptr, "run.jsonl"},
      {"run", nullptr, "run.jsonl"},
      {"run.json", "0", "run.jsonl"},
      {"run.json", "", "run.jsonl"},
      {"run.json", "elsewhere.log", "elsewhere.log"},
  };
  setenv("KORVANE_TIER2", "1", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.manifest) + " " + (c.journal ? c.journal : "-"));
    cov_reset_process_state();
    setenv("KORVANE_TIER2_MANIFEST", (dir_ + "/" + c.manifest).c_str(), 1);
    const std::string journal = c.journal ? c.journal : "";
    // Only a value that is neither empty nor "0" names a file, and only such a value is placed in
    // the test folder.
    const bool names_a_file = !journal.empty() && journal != "0";
    if (c.journal) setenv("KORVANE_TIER2_JOURNAL", names_a_file ? (dir_ + "/" + journal).c_str() : c.journal, 1);
    else unsetenv("KORVANE_TIER2_JOURNAL");
    // With the manifest switch the checkpoint path is the manifest path itself, whatever the
    // title.
    EXPECT_EQ(cov_checkpoint_path("t"), dir_ + "/" + c.manifest);
    // Worked cases: "run.json" and "run" both give "run.jsonl"; "0" and "" fall back to that same
    // name beside the checkpoint; a real name is used as given.
    EXPECT_EQ(std::string(cov_journal_path()), dir_ + "/" + c.expected);
  }
}

TEST_F(Coverage, TitleIsCleanedForTheCaptureIdAndDirectory) {
  StartCapture();
  testing::internal::CaptureStderr();
  // Asking for the path creates the title folder and prints the enable line with its source, so
  // stderr is captured around that call.
  const std::string path = cov_checkpoint_path("Two Words!");
  const std::string printed = testing::internal::GetCapturedStderr();
  const std::string id = cov_capture_id();
  // The space and "!" each become "_", and the title is followed by an underscore and three
  // numeric parts, which are matched only by shape.
  EXPECT_TRUE(std::regex_match(id, std::regex("Two_Words__[0-9]+_p[0-9]+_s[0-9]+"))) << id;
  EXPECT_EQ(path, dir_ + "/Two_Words_/" + id + ".json");
  EXPECT_TRUE(is_directory(dir_ + "/Two_Words_"));
  EXPECT_EQ(printed, "[coverage] enabled (environment); export: " + path + "\n");
  cov_checkpoint("Two Words!");
  const Json document = Json::parse(tw_test::read_text(path));
  // Only names are cleaned; rom_title keeps the title as given.
  EXPECT_EQ(document["rom_title"], "Two Words!");
  EXPECT_EQ(document["capture_id"], id);
}

TEST_F(Coverage, DefaultBaseFollowsTheDataHome) {
  // KORVANE_COVERAGE_DIR is unset, so the base comes from XDG_DATA_HOME, or failing that from
  // HOME/.local/share.
  setenv("KORVANE_TIER2", "1", 1);
  const char* saved_home = std::getenv("HOME");
  const std::string home = saved_home ? saved_home : "";
  setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
  // rfind with position 0 is a prefix test; the file name starts with the cleaned title and an
  // underscore.
  EXPECT_EQ(std::string(cov_checkpoint_path("t")).rfind(dir_ + "/data/korvane-coverage/t/t_", 0), 0u);
  // The reset drops the computed path, so the second lookup reads the environment again.
  cov_reset_process_state();
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", (dir_ + "/home").c_str(), 1);
  EXPECT_EQ(std::string(cov_checkpoint_path("t")).rfind(dir_ + "/home/.local/share/korvane-coverage/t/t_", 0), 0u);
  EXPECT_TRUE(is_directory(dir_ + "/home/.local/share/korvane-coverage/t"));
  // HOME is restored because later tests in the same process read it.
  if (saved_home) setenv("HOME", home.c_str(), 1);
  else unsetenv("HOME");
}

// A checkpoint whose temporary file cannot be written, or that cannot replace the export, leaves
// the previous export as it was.
TEST_F(Coverage, FailedCheckpointsKeepThePreviousExport) {
  StartCapture();
  const std::string before = Checkpoint();
  const std::string path = cov_checkpoint_path("title");
  ASSERT_FALSE(before.empty());
  // A directory at the temporary name makes the temporary file unwritable; the message names that
  // path.
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
  testing::internal::CaptureStderr();
  cov_checkpoint("title");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[coverage] cannot write checkpoint: " + path + ".tmp\n");
  EXPECT_EQ(tw_test::read_text(path), before);
  // Removed so that the link case below can use the same temporary name.
  ASSERT_EQ(rmdir((path + ".tmp").c_str()), 0);

  // An export that has become a folder cannot be replaced: the temporary file goes away.
  const std::string other = dir_ + "/other.json";
  setenv("KORVANE_TIER2_MANIFEST", other.c_str(), 1);
  // The identity is set again after the manifest switch changes, and the next checkpoint then goes
  // to other.json.
  cov_set_identity(kRom, "main", "", "lorom");
  // A non-empty directory at the export name: rename cannot replace it with a file.
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  ASSERT_TRUE(tw_test::write_text(other + "/keep", "x"));
  testing::internal::CaptureStderr();
  cov_checkpoint("title");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[coverage] checkpoint failed; previous export retained: " +
                                                        other + "\n"),
            std::string::npos);
  EXPECT_NE(access((other + ".tmp").c_str(), F_OK), 0);
  EXPECT_EQ(tw_test::read_text(other + "/keep"), "x");

  // A link planted at the temporary name is replaced, never written through.
  const std::string victim = dir_ + "/victim";
  ASSERT_TRUE(tw_test::write_text(victim, "keep me"));
  // A symlink at the temporary name points to a file whose contents must survive the checkpoint.
  ASSERT_EQ(symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
  unsetenv("KORVANE_TIER2_MANIFEST");
  // The manifest switch is gone and the program digest is back to "pd", so the export returns to
  // the title path whose temporary name holds the link.
  cov_set_identity(kRom, "main", "pd", "lorom");
  const std::string after = Checkpoint();
  EXPECT_NE(after.find("\"checkpoint_complete\":true"), std::string::npos) << after;
  EXPECT_EQ(tw_test::read_text(victim), "keep me");
}

// With the manifest switch a new identity moves the previous export aside; when that fails the
// next export is written beside it under the capture id.
TEST_F(Coverage, ManifestArchivesThePreviousCheckpoint) {
  const std::string manifest = dir_ + "/manifest.json";
  // Set before StartCapture, so the very first identity already exports to the manifest path.
  setenv("KORVANE_TIER2_MANIFEST", manifest.c_str(), 1);
  StartCapture();
  const std::string first = Checkpoint();
  const std::string first_id = cov_capture_id();
  // The new identity, with an empty program digest, moves the first export to manifest.<first
  // id>.previous.json byte for byte, then a new capture id begins.
  cov_set_identity(kRom, "main", "", "lorom");
  EXPECT_EQ(tw_test::read_text(manifest + "." + first_id + ".previous.json"), first);
  const std::string second = Checkpoint();
  EXPECT_EQ(tw_test::read_text(manifest), second);
  const std::string second_id = cov_capture_id();
  EXPECT_NE(second_id, first_id);

  const std::string blocked = manifest + "." + second_id + ".previous.json";
  // A non-empty directory at the next archive name makes the move fail.
  ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
  ASSERT_TRUE(tw_test::write_text(blocked + "/keep", "x"));
  testing::internal::CaptureStderr();
  cov_set_identity(kRom, "main", "", "lorom");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[coverage] could not archive prior checkpoint: " + manifest + "\n");
  const std::string beside = cov_checkpoint_path("title");
  // When archiving fails, exports go beside the manifest under the new capture id, and the
  // manifest keeps the second export.
  EXPECT_EQ(beside, manifest + "." + cov_capture_id() + ".json");
  cov_checkpoint("title");
  EXPECT_EQ(tw_test::read_text(manifest), second);
  EXPECT_FALSE(tw_test::read_text(beside).empty());
}

// Loading another cartridge writes the capture so far, then starts the records afresh.
TEST_F(Coverage, ResetForLoadCheckpointsThenClears) {
  StartCapture();
  cov_note_outcome(0x808000, 0x809000, 0, kCovKindCallGap, kCovObserved);
  // A lambda with no captures converts to a plain function pointer; the reset takes its title from
  // this source.
  cov_set_title_source([]() -> const char* { return "loaded"; });
  cov_reset_for_load();
  const Json document = Json::parse(tw_test::read_text(cov_checkpoint_path("loaded")));
  EXPECT_EQ(document["distinct_sites"], 1);
  EXPECT_EQ(document["rom_title"], "loaded");
  // After the load the records start afresh, while the checkpoint written before keeps the one
  // site.
  EXPECT_EQ(cov_counters().distinct_sites, 0);
}

TEST_F(Coverage, ExecutionShareLine) {
  // Builds the report line into a 512-byte buffer and returns its text, so each call reflects the
  // current globals.
  auto line = [] {
    char buffer[512];
    ReportSink sink;
    report_sink_init(&sink, -1, buffer, sizeof buffer);
    report_write_execution_share(&sink);
    return std::string(report_sink_text(&sink));
  };
  // With no CPU cycles both percentages are printed as 0.0000 and cpu_cycles as 0; the other
  // counts are matched only as digits.
  g_cpu.cycles = 0;
  g_frame_counter = 12;
  EXPECT_TRUE(std::regex_match(
      line(), std::regex("  \"execution_share\": \\{\"frame\": 12, \"interp_insns\": [0-9]+, \"interp_cycles\": [0-9]+, "
                         "\"cpu_cycles\": 0, \"master_cycles\": [0-9]+, \"interp_cycle_pct\": 0\\.0000, "
                         "\"aot_cycle_pct\": 0\\.0000\\},\n")))
      << line();
  g_cpu.cycles = ~0ull;  // far more than the interpreter ran: its share is small but the two add to 100
  std::smatch match;
  const std::string text = line();
  ASSERT_TRUE(std::regex_search(text, match, std::regex("\"interp_cycle_pct\": ([0-9.]+), \"aot_cycle_pct\": ([0-9.]+)")));
  // The two printed figures are parsed back from text, so their four-decimal values must still add
  // to 100 within EXPECT_DOUBLE_EQ's tolerance.
  EXPECT_DOUBLE_EQ(std::stod(match[1]) + std::stod(match[2]), 100.0);
}

}  // namespace
