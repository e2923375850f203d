/*
 * Tests for the PLAY commit path and the mod preparation worker, using a fake mods provider whose
 * operations are plain functions over one FakeMods record reached through the provider's context
 * word. Each test builds a LauncherModel with a selected ROM and this provider, then calls
 * qel_commit_play, qel_prepare_auto or qel_mod_job_begin and checks the action, screen, mods
 * status and worker flags. A background job is queued first, started with
 * qel_prepare_worker_start, and then polled with qel_prepare_worker_poll until the poll joins it
 * and clears running. SetUp publishes the worker through g_qel_prepare_worker, and tests that
 * clear it expect PLAY to be decided with no worker at all.
 */
#include "launcher/shell/prepare_worker.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/frame_loop.h"
#include "mods/mods_provider.h"

namespace {

// What the fake provider does and what it saw. The provider table's operations are plain
// functions over this record (the context word).
struct FakeMods {
  // Defaults to success, so the tests that expect failure set this to 0.
  int32_t commit_result = 1;
  const char* error = "";
  int throw_from_commit = 0;  // 1 a standard exception, 2 anything else
  // While this is set, fake_commit spins after marking itself entered, which parks the worker
  // inside the commit so a test can inspect it mid-job. It is atomic because the test thread and
  // the worker thread both touch it.
  std::atomic<bool> hold_commit{false};
  std::atomic<bool> commit_entered{false};
  std::atomic<int> commits{0};
  // These plain fields are written on whichever thread commits; tests read them only after RunJob
  // has joined the worker, or when the commit ran on the test thread.
  std::thread::id commit_thread;
  std::string committed_path;
  int32_t prepare_result = 0;
  // Not atomic: tests read these counters straight after qel_commit_play or qel_prepare_auto
  // returns, without running a job.
  int prepares = 0;
  int tokens = 0;
  int throw_from_token = 0;
  void* token = nullptr;
};

// Counts the commit and records its thread and path before any throw, so a throwing commit still
// shows one call. A null path is recorded as "(null)", unlike the empty path the job queue passes
// on.
int32_t fake_commit(void* context, const char* path) {
  FakeMods* fake = (FakeMods*)context;
  fake->commit_entered.store(true);
  while (fake->hold_commit.load()) std::this_thread::yield();
  fake->commit_thread = std::this_thread::get_id();
  fake->committed_path = path ? path : "(null)";
  fake->commits.fetch_add(1);
  if (fake->throw_from_commit == 1) throw std::runtime_error("boom");
  if (fake->throw_from_commit == 2) throw 7;
  return fake->commit_result;
}

// Returns the configured text, which tests set to a message, to "" or to null.
const char* fake_error(void* context) { return ((FakeMods*)context)->error; }

// Tests use 1 for already prepared (PLAY at once), 0 for commit needed (queue a job) and other
// values such as 5 for failure.
int32_t fake_prepare(void* context, const char*) {
  FakeMods* fake = (FakeMods*)context;
  ++fake->prepares;
  return fake->prepare_result;
}

// Counts before throwing, so the tokens count also covers calls that raised.
void* fake_token(void* context) {
  FakeMods* fake = (FakeMods*)context;
  ++fake->tokens;
  if (fake->throw_from_token == 1) throw std::runtime_error("no token today");
  if (fake->throw_from_token == 2) throw 3;
  return fake->token;
}

class PrepareWorkerTest : public ::testing::Test {
 protected:
  // provider_ is value-initialised, so background_preparation is 0 and prepare and token are null
  // until Background is called; commits therefore run on the calling thread by default.
  void SetUp() override {
    model_ = std::make_unique<LauncherModel>();
    model_->rom_selected = 1;
    std::strcpy(model_->rom_path, "/roms/thornwake.sfc");
    std::strcpy(model_->size_text, "1.0 MiB");
    provider_.context = &fake_;
    provider_.provider_commit = fake_commit;
    provider_.provider_error = fake_error;
    model_->mods_provider = &provider_;
    worker_ = std::make_unique<PrepareWorker>();
    g_qel_prepare_worker = worker_.get();
  }
  // The hold is released before reset joins the worker, otherwise a thread parked in fake_commit
  // would never finish.
  void TearDown() override {
    fake_.hold_commit.store(false);
    g_qel_prepare_worker = nullptr;
    worker_.reset();
  }

  // Only the provider's flag and operations change; hosted and the other model conditions stay as
  // SetUp set them.
  void Background(bool with_preparation) {
    provider_.background_preparation = 1;
    if (with_preparation) {
      provider_.prepare = fake_prepare;
      provider_.preparation_token = fake_token;
    }
  }

  // Starts the accepted job and runs the frame loop's poll until it has joined the worker.
  bool RunJob(bool closing = false) {
    // Returns the last poll's result, which is true when the window should close. running is
    // checked after each poll because the poll is what joins the thread and clears it.
    qel_prepare_worker_start(worker_.get());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      bool close = qel_prepare_worker_poll(worker_.get(), model_.get(), closing);
      if (!worker_->running) return close;
      std::this_thread::yield();
    }
    ADD_FAILURE() << "the worker never finished";
    return false;
  }

  FakeMods fake_;
  // The empty braces zero every operation this fixture does not assign.
  ModsProvider provider_{};
  std::unique_ptr<LauncherModel> model_;
  std::unique_ptr<PrepareWorker> worker_;
};

struct FailureCase {
  const char* error;
  bool has_error_operation;
  const char* status;
};

TEST_F(PrepareWorkerTest, FailingCommitFillsTheModsStatusAndShowsTheModsScreen) {
  // The provider's message is used only when it is non-empty and an error operation exists; null,
  // "" or a missing operation all give the generic text.
  const FailureCase cases[] = {
      {"Package 'x' is missing its data.", true, "Package 'x' is missing its data."},
      {"", true, "The mod operation failed."},
      {nullptr, true, "The mod operation failed."},
      {"unused", false, "The mod operation failed."},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.status);
    fake_.commit_result = 0;
    fake_.error = c.error;
    provider_.provider_error = c.has_error_operation ? fake_error : nullptr;
    model_->screen = 0;
    model_->action = 0;
    qel_commit_play(model_.get());
    EXPECT_EQ(model_->action, 0);
    EXPECT_EQ(model_->screen, kScreenMods);
    EXPECT_STREQ(model_->mods_status, c.status);
  }
}

TEST_F(PrepareWorkerTest, ALongProviderMessageIsCutToTheStatusLine) {
  // 600 bytes cannot fit, so the status is cut to one less than its size, keeping room for the
  // terminator.
  std::string message(600, 'x');
  fake_.commit_result = 0;
  fake_.error = message.c_str();
  qel_commit_play(model_.get());
  EXPECT_EQ(std::strlen(model_->mods_status), sizeof(model_->mods_status) - 1);
}

TEST_F(PrepareWorkerTest, SuccessfulCommitPlaysAndClearsTheStatus) {
  std::strcpy(model_->mods_status, "old failure");
  qel_commit_play(model_.get());
  EXPECT_EQ(model_->action, kModelActionPlay);
  EXPECT_EQ(model_->mods_status[0], 0);
  EXPECT_EQ(fake_.committed_path, "/roms/thornwake.sfc");
  // Without background preparation the commit runs on the UI thread itself.
  EXPECT_EQ(fake_.commit_thread, std::this_thread::get_id());
}

TEST_F(PrepareWorkerTest, WithoutACommitOperationPlayStartsAtOnce) {
  provider_.provider_commit = nullptr;
  std::strcpy(model_->mods_status, "old failure");
  qel_commit_play(model_.get());
  EXPECT_EQ(model_->action, kModelActionPlay);
  EXPECT_EQ(model_->mods_status[0], 0);
  model_->action = 0;
  // With no provider at all, PLAY still goes ahead.
  model_->mods_provider = nullptr;
  qel_commit_play(model_.get());
  EXPECT_EQ(model_->action, kModelActionPlay);
}

TEST_F(PrepareWorkerTest, WithoutAFrameLoopPlayUsesTheCloseTimeCheck) {
  // With no worker published, a failed commit holds PLAY with its message and a later successful
  // one plays, and closing is allowed with no worker.
  g_qel_prepare_worker = nullptr;
  fake_.commit_result = 0;
  fake_.error = "conflict";
  qel_commit_play(model_.get());
  EXPECT_EQ(model_->action, 0);
  EXPECT_STREQ(model_->mods_status, "conflict");
  fake_.commit_result = 1;
  qel_commit_play(model_.get());
  EXPECT_EQ(model_->action, kModelActionPlay);
  EXPECT_TRUE(qel_close_allowed(nullptr));
}

// The BIOS the window started with went bad (a verification that now refuses it): PLAY is held
// with the BIOS's reason, and goes once the check passes again.
int32_t g_bios_accepted = 0;
// Always reports that the check ran (returns 1); the verdict carries acceptance, and its message
// becomes the mods status when it refuses.
int32_t VerifyBios(const char*, LauncherBiosVerdict* verdict) {
  verdict->accepted = g_bios_accepted;
  std::snprintf(verdict->message, sizeof verdict->message, "%s",
                g_bios_accepted ? "BIOS ok." : "This BIOS image is not one this build knows.");
  return 1;
}

TEST_F(PrepareWorkerTest, TheCloseTimeBiosCheckHoldsPlayWithItsReason) {
  g_qel_prepare_worker = nullptr;
  model_->needs_bios = 1;
  model_->verify_bios = VerifyBios;
  std::strcpy(model_->settings.bios_path, "/bios/scph1001.bin");
  // This stale 1 shows that PLAY re-checks the BIOS instead of trusting the last result.
  model_->bios_usable = 1;  // what the last check said
  g_bios_accepted = 0;
  qel_commit_play(model_.get());
  EXPECT_EQ(model_->action, 0);
  EXPECT_FALSE(model_->bios_usable);
  EXPECT_STREQ(model_->mods_status, "This BIOS image is not one this build knows.");
  g_bios_accepted = 1;
  qel_commit_play(model_.get());
  EXPECT_EQ(model_->action, kModelActionPlay);
}

TEST_F(PrepareWorkerTest, HostedCommitsOnTheUiThreadEvenWhenBackgroundIsAsked) {
  Background(false);
  // Hosted wins over the background flag: no job starts and the commit runs on this thread.
  model_->hosted = 1;
  qel_commit_play(model_.get());
  EXPECT_EQ(worker_->running, 0);
  EXPECT_EQ(model_->action, kModelActionPlay);
  EXPECT_EQ(fake_.commit_thread, std::this_thread::get_id());
}

TEST_F(PrepareWorkerTest, BackgroundCommitRunsOnTheWorkerThenPlays) {
  Background(false);
  fake_.hold_commit.store(true);
  qel_commit_play(model_.get());
  EXPECT_EQ(worker_->running, 1);
  // The job is only queued at this point; its thread starts at qel_prepare_worker_start.
  // close_after of 1 marks a job whose success ends in PLAY.
  EXPECT_EQ(worker_->start_pending, 1);
  EXPECT_EQ(worker_->close_after, 1);
  EXPECT_EQ(model_->action, 0);
  qel_prepare_worker_start(worker_.get());
  EXPECT_EQ(worker_->start_pending, 0);
  while (!fake_.commit_entered.load()) std::this_thread::yield();

  // PLAY again while the worker runs changes nothing.
  qel_commit_play(model_.get());
  EXPECT_EQ(worker_->running, 1);
  EXPECT_EQ(worker_->start_pending, 0);
  EXPECT_EQ(model_->action, 0);
  // Polling while the job runs reports no close and leaves the action unset.
  EXPECT_FALSE(qel_prepare_worker_poll(worker_.get(), model_.get(), false));

  fake_.hold_commit.store(false);
  EXPECT_FALSE(RunJob());
  EXPECT_EQ(fake_.commits.load(), 1);
  EXPECT_NE(fake_.commit_thread, std::this_thread::get_id());
  EXPECT_EQ(fake_.committed_path, "/roms/thornwake.sfc");
  // Joined by the poll that saw the job end, so the thread is no longer joinable.
  EXPECT_FALSE(worker_->thread.joinable());
  EXPECT_EQ(worker_->succeeded, 1);
  EXPECT_EQ(model_->action, kModelActionPlay);
}

struct WorkerFailureCase {
  int throw_from_commit;
  const char* error;
  const char* status;
};

TEST_F(PrepareWorkerTest, BackgroundFailureReachesTheModsScreen) {
  // A std::exception's what() becomes the status, any other thrown value gives a fixed text, and
  // an empty error after a plain failure gives the generic text.
  const WorkerFailureCase cases[] = {
      {0, "Resource file missing.", "Resource file missing."},
      {0, "", "The mod operation failed."},
      {1, "", "boom"},
      {2, "", "The mod operation raised an exception."},
  };
  Background(false);
  fake_.commit_result = 0;
  for (const WorkerFailureCase& c : cases) {
    SCOPED_TRACE(c.status);
    fake_.throw_from_commit = c.throw_from_commit;
    fake_.error = c.error;
    model_->screen = 0;
    qel_commit_play(model_.get());
    // ASSERT stops the loop early when no job was queued.
    ASSERT_EQ(worker_->running, 1);
    EXPECT_FALSE(RunJob());
    EXPECT_EQ(model_->action, 0);
    EXPECT_EQ(model_->screen, kScreenMods);
    EXPECT_STREQ(model_->mods_status, c.status);
  }
}

TEST_F(PrepareWorkerTest, CloseDuringTheJobWaitsForItAndDoesNotPlay) {
  Background(false);
  qel_commit_play(model_.get());
  // A close asked before the job starts still lets the commit run once; the poll then reports
  // close and PLAY does not follow.
  worker_->close_requested = 1;
  EXPECT_TRUE(RunJob());
  EXPECT_EQ(model_->action, 0);
  EXPECT_EQ(fake_.commits.load(), 1);
}

TEST_F(PrepareWorkerTest, TheWorkerIsJoinedWhenDestroyed) {
  Background(false);
  qel_commit_play(model_.get());
  qel_prepare_worker_start(worker_.get());
  g_qel_prepare_worker = nullptr;
  // Clearing the global first keeps anything from reaching the worker while it is destroyed.
  worker_.reset();  // joins the still-running thread
  EXPECT_EQ(fake_.commits.load(), 1);
}

struct PreparationCase {
  const char* name;
  int32_t prepare_result;
  int throw_from_token;
  int32_t action;
  uint8_t running;
  const char* status;
};

TEST_F(PrepareWorkerTest, PreparationOperationsDecideThePath) {
  // Each row gives the prepare result and the token behaviour, then the expected action, whether a
  // job runs, and the status; the Mods screen is expected exactly when the status is non-empty.
  const PreparationCase cases[] = {
      {"already prepared", 1, 0, kModelActionPlay, 0, ""},
      {"commit needed", 0, 0, 0, 1, ""},
      {"failure", 5, 0, 0, 0, "Out of space."},
      {"token error", 0, 1, 0, 0, "no token today"},
      {"token raises", 0, 2, 0, 0, "The mod preparation callback raised an exception."},
  };
  Background(true);
  fake_.error = "Out of space.";
  for (const PreparationCase& c : cases) {
    SCOPED_TRACE(c.name);
    model_->action = 0;
    model_->screen = 0;
    model_->mods_status[0] = 0;
    fake_.prepare_result = c.prepare_result;
    fake_.throw_from_token = c.throw_from_token;
    qel_commit_play(model_.get());
    EXPECT_EQ(model_->action, c.action);
    EXPECT_EQ(worker_->running, c.running);
    EXPECT_STREQ(model_->mods_status, c.status);
    EXPECT_EQ(model_->screen, c.status[0] ? kScreenMods : 0);
    if (worker_->running) {
      EXPECT_EQ(worker_->close_after, 1);
      EXPECT_FALSE(RunJob());
      EXPECT_EQ(model_->action, kModelActionPlay);
    }
  }
}

TEST_F(PrepareWorkerTest, AutomaticPreparationQueuesAJobWithoutPlay) {
  Background(true);
  fake_.prepare_result = 0;
  qel_prepare_auto(worker_.get(), model_.get());
  ASSERT_EQ(worker_->running, 1);
  // An automatic job has close_after 0, so its success commits without starting PLAY.
  EXPECT_EQ(worker_->close_after, 0);
  EXPECT_FALSE(RunJob());
  EXPECT_EQ(model_->action, 0);
  EXPECT_EQ(fake_.commits.load(), 1);
  // The same request (provider, path and token) is not prepared twice.
  qel_prepare_auto(worker_.get(), model_.get());
  // The second call does not reach prepare, so prepares stays at 1 and nothing is queued.
  EXPECT_EQ(fake_.prepares, 1);
  EXPECT_EQ(worker_->running, 0);
}

TEST_F(PrepareWorkerTest, FailedAutomaticPreparationIsNotRetried) {
  Background(true);
  fake_.throw_from_token = 1;
  qel_prepare_auto(worker_.get(), model_.get());
  EXPECT_EQ(fake_.tokens, 1);
  EXPECT_STREQ(model_->mods_status, "no token today");
  EXPECT_EQ(model_->screen, kScreenMods);
  // The failure is remembered, so the following idle frames do not call the token operation again.
  EXPECT_EQ(worker_->prepare_failed, 1);

  model_->screen = 0;
  for (int frame = 0; frame < 3; ++frame) qel_prepare_auto(worker_.get(), model_.get());
  EXPECT_EQ(fake_.tokens, 1);

  // Another path is another request.
  std::strcpy(model_->rom_path, "/roms/other.sfc");
  // A new path is asked exactly once, and because the token still throws it is marked failed
  // again.
  qel_prepare_auto(worker_.get(), model_.get());
  EXPECT_EQ(fake_.tokens, 2);
  qel_prepare_auto(worker_.get(), model_.get());
  EXPECT_EQ(fake_.tokens, 2);

  // PLAY clears the failure (and here succeeds), so the next idle frame asks again.
  fake_.throw_from_token = 0;
  fake_.prepare_result = 1;
  // PLAY asks the provider itself (token call 3) and clears the remembered failure, so the next
  // automatic call asks again (call 4).
  qel_commit_play(model_.get());
  EXPECT_EQ(fake_.tokens, 3);
  EXPECT_EQ(model_->action, kModelActionPlay);
  model_->action = 0;
  qel_prepare_auto(worker_.get(), model_.get());
  EXPECT_EQ(fake_.tokens, 4);
}

TEST_F(PrepareWorkerTest, AutomaticPreparationWaitsForItsConditions) {
  Background(true);
  fake_.prepare_result = 1;
  // Works on a copy of the model with one change applied and reports whether the token operation
  // was reached. prepare_result 1 means no job is ever queued, so the worker stays idle between
  // calls.
  auto asked = [&](const std::function<void(LauncherModel&)>& change) {
    auto model = std::make_unique<LauncherModel>(*model_);
    change(*model);
    int before = fake_.tokens;
    qel_prepare_auto(worker_.get(), model.get());
    return fake_.tokens != before;
  };
  EXPECT_TRUE(asked([](LauncherModel&) {}));
  EXPECT_FALSE(asked([](LauncherModel& m) { m.hosted = 1; }));
  EXPECT_FALSE(asked([](LauncherModel& m) { m.rom_selected = 0; }));
  EXPECT_FALSE(asked([](LauncherModel& m) { m.job_running = 1; }));
  EXPECT_FALSE(asked([](LauncherModel& m) { m.action = kModelActionQuit; }));
  EXPECT_FALSE(asked([](LauncherModel& m) { m.screen = kScreenLobbyRoom; }));
  EXPECT_FALSE(asked([](LauncherModel& m) { m.rom_path[0] = 0; }));
  // Without background preparation, even an unchanged model is not asked.
  provider_.background_preparation = 0;
  EXPECT_FALSE(asked([](LauncherModel&) {}));
}

TEST_F(PrepareWorkerTest, JobQueueRefusesWhileRunningOrWithoutAnOperation) {
  // Without a commit operation the job is refused.
  EXPECT_FALSE(qel_mod_job_begin(worker_.get(), nullptr, nullptr, nullptr, "x"));
  // A null path is accepted and stored as an empty string.
  EXPECT_TRUE(qel_mod_job_begin(worker_.get(), fake_commit, fake_error, &fake_, nullptr));
  EXPECT_EQ(worker_->path, "");
  // A second job is refused while one is already queued.
  EXPECT_FALSE(qel_mod_job_begin(worker_.get(), fake_commit, fake_error, &fake_, "y"));
  EXPECT_FALSE(RunJob());
  // The worker passes its stored empty path, not null, so the fake records "" rather than
  // "(null)".
  EXPECT_EQ(fake_.committed_path, "");
}

}  // namespace
