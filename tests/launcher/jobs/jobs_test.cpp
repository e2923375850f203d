// The job machinery with fake callbacks held at a gate: the test decides when a callback returns,
// so it can look at the model before and after the poll takes the result.
#include "launcher/jobs/jobs.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/model/bios.h"
#include "launcher/model/content.h"
#include "tests/launcher/model/model_fixture.h"

namespace {

// A one-shot gate the fake callbacks wait at until the test opens it.
struct Gate {
  // Guards both flags; every wait on changed re-checks its flag under this lock, so a notify sent
  // before the other side starts waiting is not lost.
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  // Set by the job thread when a fake callback reaches the gate, which lets the test know the
  // callback is running and any progress it sends has already gone out.
  bool reached = false;
  void Open() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    changed.notify_all();
  }
  // Runs on the job thread: it marks the arrival and wakes a test blocked in WaitReached, then
  // blocks until Open; if Open already ran, the predicate is true at once and the callback passes
  // straight through.
  void Arrive() {
    std::unique_lock<std::mutex> hold(lock);
    reached = true;
    changed.notify_all();
    changed.wait(hold, [this] { return open; });
  }
  void WaitReached() {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return reached; });
  }
  // The gate never closes by itself, so a test that runs a second job must call this first, or
  // that job's callback would not stop at the gate; it sends no notify because nobody should be
  // waiting while it runs.
  void Reset() {
    std::lock_guard<std::mutex> hold(lock);
    open = reached = false;
  }
};

// What the fake callbacks do once the gate opens.
struct Script {
  Gate gate;
  // Returned by the fakes; SetUp sets it back to 1 before each test.
  int32_t result = 1;
  std::string output;
  std::string error;
  // Sent with the message only when send_progress is set; -1 is the value that leaves the model's
  // progress bar unchanged.
  float fraction = -1.0f;
  std::string message;  // sent before the callback waits; "" sends an empty message
  bool send_progress = false;
  // Counts every fake callback entry, so a test can check that no job ran (0) or that a prepare
  // was chained into a rebuild (2).
  int calls = 0;
};
// Global because the fakes are plain function pointers that receive only the job pointer, so they
// cannot carry the test's state any other way.
Script g_script;

// Stands in for the generate and rebuild callbacks. Progress is sent before the gate, so the test
// can poll while the callback is blocked. Output and error are copied only after the gate opens,
// so the texts in g_script become the job's result.
int32_t FakeStep(const char*, char* output, size_t output_size, char* error, size_t error_size,
                 LauncherJobProgress progress, void* job) {
  ++g_script.calls;
  if (g_script.send_progress) progress(job, g_script.fraction, g_script.message.c_str());
  g_script.gate.Arrive();
  launcher_copy_text(output, output_size, g_script.output.c_str());
  launcher_copy_text(error, error_size, g_script.error.c_str());
  return g_script.result;
}

// Adapts the toolchain signature to FakeStep with no output buffer, so a toolchain job shares the
// same gate, counter and result as the other fakes.
int32_t FakeToolchain(int32_t, const char*, char* error, size_t error_size, LauncherJobProgress progress, void* job) {
  return FakeStep("", nullptr, 0, error, error_size, progress, job);
}

// As tools_check, always answers 0, which the tests use to make the toolchain step unsatisfied.
int32_t ToolsMissing(void) { return 0; }

class JobsTest : public ModelTest {
 protected:
  // g_script outlives each test, so every field a test may change is set back here; the gate is
  // reset as well, because a previous test leaves it open.
  void SetUp() override {
    ModelTest::SetUp();
    launcher_jobs_install();
    g_script.gate.Reset();
    g_script.result = 1;
    g_script.output.clear();
    g_script.error.clear();
    g_script.send_progress = false;
    g_script.fraction = -1.0f;
    g_script.message.clear();
    g_script.calls = 0;
    // Without this flag no job starts at all (see WithoutJobsOfferedNothingStarts).
    d.jobs_offered = 1;
    d.host_stores_paths = 1;  // nothing written beside the test program
    d.generate = FakeStep;
    d.rebuild = FakeStep;
    d.toolchain_ensure = FakeToolchain;
    // A 0x8000-byte (32768) zero-filled image gives Init real content to load.
    rom_ = dir_ + "/game.sfc";
    ASSERT_TRUE(tw_test::write_file(rom_, std::vector<uint8_t>(0x8000, 0)));
  }

  void TearDown() override {
    std::remove(rom_.c_str());
    // out.sfc is written by NothingIsAppliedBeforeThePoll.
    std::remove((dir_ + "/out.sfc").c_str());
    ModelTest::TearDown();
  }

  // Polls until the job's result has been applied (the thread ends when the gate is open).
  void FinishJob() {
    // The gate must open before polling; otherwise the callback would never return and the loop
    // would spin until the deadline.
    g_script.gate.Open();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m.job_running && std::chrono::steady_clock::now() < deadline) {
      // The result is applied only on this thread, inside the poll; job_running falls only there.
      launcher_job_poll(&m);
      std::this_thread::yield();
    }
    ASSERT_FALSE(m.job_running) << "the job never finished";
  }

  // Waits until the job thread has published done (the poll has not run yet).
  void WaitDone() {
    // Reads done directly from the job record without polling, so the model keeps showing the
    // running job; the acquire load pairs with the job thread publishing done.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!launcher_job_record()->done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_TRUE(launcher_job_record()->done.load());
  }

  std::string rom_;
};

TEST_F(JobsTest, NothingIsAppliedBeforeThePoll) {
  Init(rom_.c_str());
  g_script.output = dir_ + "/out.sfc";
  ASSERT_TRUE(tw_test::write_file(g_script.output, std::vector<uint8_t>(0x8000, 1)));
  launcher_start_prepare_job(&m);
  ASSERT_TRUE(m.job_running);
  EXPECT_STREQ(m.status, "Preparing disc image…");
  // Waiting for the callback to arrive before opening the gate makes sure the job thread, not the
  // test, finishes the job.
  g_script.gate.WaitReached();
  g_script.gate.Open();
  WaitDone();
  // Done, but the model still shows the running job until the UI thread polls.
  EXPECT_TRUE(m.job_running);
  // Neither the prepared count nor the ROM path has changed yet; the finished result waits in the
  // job record.
  EXPECT_EQ(m.sources_prepared, 0);
  EXPECT_STREQ(m.rom_path, rom_.c_str());
  launcher_job_poll(&m);
  EXPECT_FALSE(m.job_running);
  EXPECT_EQ(m.sources_prepared, 1);
  EXPECT_STREQ(m.status, "Disc ready.");  // build after prepare is off
  // On success the poll switches the model's content to the callback's output path.
  EXPECT_EQ(std::string(m.rom_path), g_script.output);
  EXPECT_EQ(m.progress, -1.0f);
}

TEST_F(JobsTest, ProgressFractionAndMessage) {
  Init(rom_.c_str());
  struct Case {
    float fraction;
    const char* message;
    float expect_progress;
    const char* expect_status;
  } cases[] = {
      {0.5f, "Lifting", 0.5f, "Lifting"},
      {0.25f, "", 0.25f, "Preparing disc image…"},  // an empty message keeps the status
      {-1.0f, "Only text", -1.0f, "Only text"},     // -1 leaves the bar as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The previous case opened the gate, so it is reset here so the new callback stops at it
    // again.
    g_script.gate.Reset();
    g_script.send_progress = true;
    g_script.fraction = c.fraction;
    g_script.message = c.message;
    g_script.output = rom_;
    launcher_start_prepare_job(&m);
    ASSERT_TRUE(m.job_running);
    g_script.gate.WaitReached();  // the progress was sent; the callback waits
    // This poll sees the progress while the callback is still blocked, so the job stays running
    // and only progress and status change.
    launcher_job_poll(&m);
    EXPECT_TRUE(m.job_running);
    EXPECT_EQ(m.progress, c.expect_progress);
    EXPECT_STREQ(m.status, c.expect_status);
    FinishJob();
  }
}

TEST_F(JobsTest, FailureTextsTheCallbackErrorWins) {
  struct Case {
    int32_t result;
    const char* output;
    const char* error;
    const char* expect_error;
  } cases[] = {
      {0, "", "Generator crashed.", "Generator crashed."},
      {0, "", "", "Rebuild failed."},
      {1, "", "", "Rebuild failed."},  // success with no output is a failure
      {1, "", "wrote a reason", "wrote a reason"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect_error);
    // Init is called again for each case so the error and status left by the previous case do not
    // carry over.
    Init(rom_.c_str());
    g_script.gate.Reset();
    g_script.result = c.result;
    g_script.output = c.output;
    g_script.error = c.error;
    launcher_start_rebuild_job(&m);
    EXPECT_STREQ(m.status, "Building game…");
    FinishJob();
    EXPECT_STREQ(m.error, c.expect_error);
    // A failed job clears the status and requests no action; only the error text explains it.
    EXPECT_STREQ(m.status, "");
    EXPECT_EQ(m.action, kModelActionNone);
  }
}

TEST_F(JobsTest, RebuildSuccessRestartsWithTheScriptAsBuildResult) {
  // With this flag a successful rebuild asks for a restart and records the output as the last
  // build.
  d.restart_after_build = 1;
  Init(rom_.c_str());
  g_script.output = dir_ + "/deferred.sh";
  launcher_start_rebuild_job(&m);
  FinishJob();
  EXPECT_STREQ(m.status, "Build complete — restarting…");
  EXPECT_EQ(m.action, kModelActionRestart);
  EXPECT_EQ(std::string(m.last_build_path), g_script.output);
  EXPECT_EQ(m.sources_prepared, 1);
}

TEST_F(JobsTest, BuildAfterPrepareWithoutRebuildCallbackEndsDiscReady) {
  d.build_after_prepare = 1;
  // With no rebuild callback the prepare job ends on its own, with no chained rebuild.
  d.rebuild = nullptr;
  Init(rom_.c_str());
  g_script.output = rom_;
  launcher_start_prepare_job(&m);
  FinishJob();
  EXPECT_STREQ(m.status, "Disc ready.");
  EXPECT_EQ(g_script.calls, 1);  // no second job
  EXPECT_FALSE(m.job_running);
}

TEST_F(JobsTest, BuildAfterPrepareChainsTheRebuild) {
  d.build_after_prepare = 1;
  d.sources_ready_text = "Sources ready — building…";
  Init(rom_.c_str());
  g_script.output = rom_;
  launcher_start_prepare_job(&m);
  // The gate stays open, so the chained rebuild's callback passes straight through it when it
  // runs.
  g_script.gate.Open();
  WaitDone();
  // This single poll applies the prepare and starts the rebuild at once, which is why the job is
  // still running afterwards.
  launcher_job_poll(&m);
  EXPECT_TRUE(m.job_running);  // the rebuild started at once
  EXPECT_EQ(launcher_job_record()->kind, kLauncherJobRebuild);
  FinishJob();
  EXPECT_EQ(g_script.calls, 2);
  EXPECT_STREQ(m.status, "Build complete.");
}

TEST_F(JobsTest, ToolchainRequests) {
  d.toolchain_needed = 1;
  d.tools_check = ToolsMissing;
  Init(rom_.c_str());
  // With no automatic download and no zip, the step cannot proceed, and starting it only sets an
  // error.
  m.auto_download = 0;
  m.offline_zip[0] = '\0';
  EXPECT_FALSE(launcher_toolchain_step_ready(&m));
  launcher_start_toolchain_job(&m);
  EXPECT_FALSE(m.job_running);
  EXPECT_STREQ(m.error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
  EXPECT_EQ(g_script.calls, 0);

  launcher_copy_text(m.offline_zip, sizeof m.offline_zip, "/tmp/pack.zip");
  EXPECT_TRUE(launcher_toolchain_step_ready(&m));
  launcher_start_toolchain_job(&m);
  ASSERT_TRUE(m.job_running);
  EXPECT_STREQ(m.status, "Installing toolchain from zip…");
  EXPECT_STREQ(m.job_title, "Installing build tools…");
  // Mode 0 is the zip install; the zip path is copied into the job record before the thread
  // starts.
  EXPECT_EQ(launcher_job_record()->toolchain_mode, 0);
  EXPECT_STREQ(launcher_job_record()->offline_zip, "/tmp/pack.zip");
  FinishJob();
  EXPECT_STREQ(m.status, "Build tools ready — continue with BIOS and disc.");
  EXPECT_EQ(m.tools_installed, 1);
  EXPECT_EQ(m.toolchain_step_satisfied, 1);
  EXPECT_STREQ(m.job_title, "");

  // An update by download, failing without a reason of its own.
  m.auto_download = 1;
  m.update_available = 1;
  // The first toolchain job opened the gate, so it is reset before the second one starts.
  g_script.gate.Reset();
  // A result of 0 with an empty error gives the generic failure text below.
  g_script.result = 0;
  launcher_start_toolchain_job(&m);
  EXPECT_STREQ(m.status, "Downloading toolchain update…");
  EXPECT_EQ(launcher_job_record()->toolchain_mode, 2);
  FinishJob();
  EXPECT_STREQ(m.error, "Toolchain install failed.");
  // Keeping the current one satisfies the step.
  launcher_toolchain_keep_current(&m);
  EXPECT_EQ(m.update_declined, 1);
  EXPECT_STREQ(m.status, "Keeping current toolchain — continue with BIOS and disc.");
  EXPECT_TRUE(launcher_toolchain_step_ready(&m));
}

TEST_F(JobsTest, MissingToolsReopenTheWizardInsteadOfPreparing) {
  d.toolchain_needed = 1;
  d.tools_check = ToolsMissing;
  // With setup required and the tools missing, prepare reopens the wizard instead of starting a
  // job.
  d.setup_required = 1;
  Init(rom_.c_str());
  m.setup_wizard_open = 0;
  launcher_start_prepare_job(&m);
  EXPECT_FALSE(m.job_running);
  EXPECT_EQ(m.setup_wizard_open, 1);
  EXPECT_EQ(m.toolchain_step_satisfied, 0);
  EXPECT_EQ(g_script.calls, 0);
}

TEST_F(JobsTest, MissingCallbackTexts) {
  struct Case {
    LauncherJobKind kind;
    const char* text;
  } cases[] = {
      {kLauncherJobPrepare, "No prepare callback."},        {kLauncherJobRebuild, "No rebuild callback."},
      {kLauncherJobToolchain, "No toolchain ensure callback."}, {kLauncherJobFmvOptimize, "No PGO optimize callback."},
      {kLauncherJobFmvTiming, "No FMV timing optimize callback."}, {kLauncherJobBiosPrepare, "No BIOS prepare callback."},
  };
  for (const Case& c : cases) {
    // The thread function is called directly on the test thread with a zeroed record, so every
    // kind finds no callback; each gets its own text, is marked failed, and still sets done.
    LauncherJob job = {};
    job.kind = c.kind;
    launcher_job_thread(&job);
    EXPECT_STREQ(job.error, c.text);
    EXPECT_EQ(job.succeeded, 0);
    EXPECT_EQ(job.done.load(), 1);
  }
}

TEST_F(JobsTest, FmvRequestsWithoutContent) {
  d.fmv_optimize = FakeStep;
  d.fmv_timing = FakeStep;
  // No content is given, so both FMV starts refuse with an error and clear the pending question.
  Init();
  m.fmv_optimize_question = 1;
  launcher_start_fmv_optimize_job(&m);
  EXPECT_EQ(m.fmv_optimize_question, 0);
  EXPECT_STREQ(m.error, "Select a disc image before optimizing FMV.");
  launcher_start_fmv_timing_job(&m);
  EXPECT_STREQ(m.error, "Select a disc image before applying FMV timing.");
  EXPECT_FALSE(m.job_running);
  EXPECT_EQ(g_script.calls, 0);
}

TEST_F(JobsTest, WithoutJobsOfferedNothingStarts) {
  d.jobs_offered = 0;
  Init(rom_.c_str());
  // Even when no job starts, the request to continue setup after the job is dropped.
  m.continue_setup_after_job = 1;
  launcher_start_prepare_job(&m);
  EXPECT_FALSE(m.job_running);
  EXPECT_EQ(m.continue_setup_after_job, 0);
  EXPECT_FALSE(launcher_prepare_available(&m));
}

}  // namespace
