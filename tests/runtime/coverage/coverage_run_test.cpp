// The program with capture switched on by the environment, headless, over a cartridge that calls,
// jumps indirectly and runs code it copied into work RAM: what the journal and the checkpoint
// hold after 600 frames, and that capture does not change how the game runs.
#include <dirent.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/runtime/coverage/coverage_json.h"
#include "tests/support/test_support.h"

namespace {

using coverage_test::Json;
using coverage_test::keys_of;

std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

using SiteKey = std::tuple<std::string, std::string, std::string>;

SiteKey site_key(const Json& site) {
  return {site["site_pc24"].get<std::string>(), site["target_pc24"].get<std::string>(),
          site["site_kind"].get<std::string>()};
}

class CoverageRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("coverage_run");
    program_ = tw_test::copy_program(TW_THORNWAKE_PATH, dir_);
    ASSERT_FALSE(program_.empty());
    // Unpaced and silent, so 600 frames take as long as the guest needs.
    config_ = dir_ + "/fast.ini";
    ASSERT_TRUE(tw_test::write_text(config_, "[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n"));
  }

  tw_test::ChildResult Run(const std::string& trace, std::vector<std::string> env) {
    env.push_back("KORVANE_RUN_FRAMES=600");
    env.push_back("KORVANE_STATE_TRACE=" + trace);
    return tw_test::run_child(program_,
                              {"--no-launcher", "--config", config_, tw_test::fixture_path("coverage_paths")}, env,
                              dir_);
  }

  std::string dir_, program_, config_;
};

TEST_F(CoverageRun, JournalAndCheckpointOfAHeadlessRun) {
  const std::string out = dir_ + "/capture";
  tw_test::ChildResult on = Run(dir_ + "/on.csv", {"KORVANE_TIER2=1", "KORVANE_COVERAGE_DIR=" + out});
  ASSERT_EQ(on.code, 0) << on.output;

  // One capture under the title's folder: <id>.json and <id>.jsonl.
  const std::vector<std::string> titles = entries_of(out);
  ASSERT_EQ(titles, std::vector<std::string>{"thornwakesaga"});
  std::vector<std::string> files = entries_of(out + "/thornwakesaga");
  ASSERT_EQ(files.size(), 2u) << on.output;
  std::string checkpoint_name = files[0].size() < files[1].size() ? files[0] : files[1];
  ASSERT_EQ(checkpoint_name.substr(checkpoint_name.size() - 5), ".json");
  const std::string id = checkpoint_name.substr(0, checkpoint_name.size() - 5);
  const std::string checkpoint = out + "/thornwakesaga/" + checkpoint_name;
  EXPECT_NE(on.output.find("[coverage] enabled (environment); export: " + checkpoint + "\n"), std::string::npos)
      << on.output;

  const std::string text = tw_test::read_text(checkpoint);
  const std::string& tail = coverage_test::kCheckpointTail;
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  const Json document = Json::parse(text);
  EXPECT_EQ(keys_of(document), coverage_test::kCheckpointMembers);
  EXPECT_EQ(document["capture_id"], id);
  EXPECT_EQ(document["rom_title"], "thornwakesaga");
  const Json& identity = document["identity"];
  EXPECT_EQ(identity["rom_sha256"], tw_test::sha256_hex(tw_test::read_file(tw_test::fixture_path("coverage_paths"))));
  EXPECT_EQ(identity["build_digest"], tw_test::sha256_hex(tw_test::read_file(program_)));
  EXPECT_EQ(identity["mapper"], "lorom");
  EXPECT_EQ(document["journal_write_failures"], 0);
  EXPECT_EQ(document["overflowed_tuples"], 0);

  // The cartridge's three calls and two routine calls are call gaps, its four indirect-jump
  // targets goto gaps; each ran once a frame after the first.
  std::set<SiteKey> sites;
  int call_gaps = 0, goto_gaps = 0;
  for (const Json& site : document["discoveries"]) {
    sites.insert(site_key(site));
    call_gaps += site["site_kind"] == "call_gap";
    goto_gaps += site["site_kind"] == "goto_gap";
    EXPECT_GE(site["observed_hits"].get<int>(), 299);
  }
  EXPECT_EQ(call_gaps, 5);
  EXPECT_EQ(goto_gaps, 4);
  EXPECT_EQ(document["distinct_sites"], sites.size());

  // The unchanging routine is deterministic, the one rewritten every frame is not.
  ASSERT_EQ(document["ram_routines"].size(), 2u);
  for (const Json& routine : document["ram_routines"]) {
    const bool patched = routine["entry_pc24"] == "0x7E2400";
    EXPECT_EQ(routine["nondeterministic"], patched) << routine["entry_pc24"];
    EXPECT_GE(routine["hits"].get<int>(), 599);
    EXPECT_EQ(routine["bytes"].get<std::string>().size(), 1024u);
  }
  EXPECT_EQ(document["ram_routines"][0]["bytes"].get<std::string>().substr(0, 20), "AF27007E1A8F27007E6B");
  EXPECT_FALSE(document["costs"].empty());
  EXPECT_EQ(document["dropped_cost_samples"], 0);

  // Every journal line is one discovery row of this capture, and every site has its row.
  std::istringstream journal(tw_test::read_text(out + "/thornwakesaga/" + id + ".jsonl"));
  std::set<SiteKey> journaled;
  uint64_t last_sequence = 0;
  int rows = 0;
  for (std::string line; std::getline(journal, line); ++rows) {
    const Json row = Json::parse(line);
    EXPECT_EQ(keys_of(row), coverage_test::kJournalRowMembers);
    EXPECT_EQ(row["schema"], "korvane tier2 discovery v2");
    EXPECT_EQ(row["capture_id"], id);
    EXPECT_EQ(row["identity"], identity);
    EXPECT_GT(row["sequence"].get<uint64_t>(), last_sequence);
    last_sequence = row["sequence"];
    journaled.insert(site_key(row["row"]));
  }
  EXPECT_EQ(rows, (int)sites.size());  // only the observation of each site is an event here
  EXPECT_EQ(journaled, sites);
  EXPECT_GT(document["sequence"].get<uint64_t>(), last_sequence);

  // Capture only watches: the same run without it leaves the same trace, frame by frame.
  tw_test::ChildResult off = Run(dir_ + "/off.csv", {});
  ASSERT_EQ(off.code, 0) << off.output;
  EXPECT_EQ(off.output.find("[coverage]"), std::string::npos) << off.output;
  const std::string trace_on = tw_test::read_text(dir_ + "/on.csv");
  EXPECT_EQ(std::count(trace_on.begin(), trace_on.end(), '\n'), 600);
  EXPECT_EQ(trace_on, tw_test::read_text(dir_ + "/off.csv"));
}

}  // namespace
