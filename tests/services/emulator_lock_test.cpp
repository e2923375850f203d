#include "services/emulator_lock.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace {

std::atomic<int> g_callback_runs{0};
std::atomic<int> g_callback_bad_depth{0};
std::atomic<int> g_callback_mutex_held{0};

// True when another thread can take the lock right now (so this thread does not hold it).
bool other_thread_can_lock() {
  std::promise<void> locked;
  std::future<void> done = locked.get_future();
  std::thread other([&locked] {
    LockEmulator();
    UnlockEmulator();
    locked.set_value();
  });
  bool free = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (free) other.join();
  else other.detach();  // the test fails; the blocked thread cannot be recovered
  return free;
}

void counting_callback() {
  g_callback_runs++;
  if (EmulatorLockDepth() != 0) g_callback_bad_depth++;
  if (!other_thread_can_lock()) g_callback_mutex_held++;
}

class EmulatorLock : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EmulatorLockCreate());
    EmulatorLockSetDeferredCallback(counting_callback);
    g_callback_runs = 0;
    g_callback_bad_depth = 0;
    g_callback_mutex_held = 0;
  }
  void TearDown() override {
    SetAudioPacedFrame(false);
    EmulatorLockSetDeferredCallback(nullptr);
    EmulatorLockDestroy();
  }
};

TEST_F(EmulatorLock, NestedReleaseRunsCallbackOnceAtDepthZeroWithMutexFree) {
  std::thread marked([] {
    SetAudioPacedFrame(true);
    LockEmulator();
    LockEmulator();
    LockEmulator();
    EXPECT_EQ(EmulatorLockDepth(), 3);
    UnlockEmulator();
    UnlockEmulator();
    EXPECT_EQ(g_callback_runs.load(), 0);
    UnlockEmulator();
    EXPECT_EQ(EmulatorLockDepth(), 0);
  });
  marked.join();
  EXPECT_EQ(g_callback_runs.load(), 1);
  EXPECT_EQ(g_callback_bad_depth.load(), 0);
  EXPECT_EQ(g_callback_mutex_held.load(), 0);
}

TEST_F(EmulatorLock, OnlyTheMarkedThreadRunsTheCallback) {
  std::atomic<bool> main_marked{false};
  std::atomic<bool> main_may_release{false};
  std::thread main_thread([&] {
    SetAudioPacedFrame(true);
    main_marked = true;
    while (!main_may_release) std::this_thread::yield();
    LockEmulator();
    UnlockEmulator();
  });
  std::thread audio_thread([&] {
    while (!main_marked) std::this_thread::yield();
    // The audio callback holds the mutex without a depth and the pump nests inside it.
    for (int i = 0; i < 100; ++i) {
      EmulatorMutexLock();
      LockEmulator();
      LockEmulator();
      UnlockEmulator();
      UnlockEmulator();
      EmulatorMutexUnlock();
    }
    EXPECT_FALSE(AudioPacedFrame());
  });
  audio_thread.join();
  EXPECT_EQ(g_callback_runs.load(), 0);
  main_may_release = true;
  main_thread.join();
  EXPECT_EQ(g_callback_runs.load(), 1);
}

TEST_F(EmulatorLock, UnmarkedReleaseRunsNothing) {
  LockEmulator();
  UnlockEmulator();
  EXPECT_EQ(g_callback_runs.load(), 0);
}

TEST_F(EmulatorLock, ThreadsExcludeEachOther) {
  int shared = 0;  // plain int: only the lock keeps the increments whole
  auto work = [&shared] {
    for (int i = 0; i < 20000; ++i) {
      LockEmulator();
      LockEmulator();
      shared++;
      UnlockEmulator();
      UnlockEmulator();
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(shared, 40000);
}

TEST(EmulatorLockWithoutMutex, LockAndUnlockChangeOnlyTheDepth) {
  EmulatorLockDestroy();
  LockEmulator();
  LockEmulator();
  EXPECT_EQ(EmulatorLockDepth(), 2);
  UnlockEmulator();
  UnlockEmulator();
  EXPECT_EQ(EmulatorLockDepth(), 0);
  UnlockEmulator();  // an unmatched release keeps the depth at 0
  EXPECT_EQ(EmulatorLockDepth(), 0);
}

TEST(EmulatorLockWithoutMutex, LevelTakenBeforeCreationDoesNotReleaseTheMutex) {
  EmulatorLockDestroy();
  LockEmulator();
  ASSERT_TRUE(EmulatorLockCreate());
  LockEmulator();    // really holds the new mutex
  UnlockEmulator();  // releases it
  EXPECT_TRUE(other_thread_can_lock());
  UnlockEmulator();  // the level from before creation: nothing to release
  EXPECT_EQ(EmulatorLockDepth(), 0);
  EXPECT_TRUE(other_thread_can_lock());
  EmulatorLockDestroy();
}

}  // namespace
