/*
 * Keeps one process-wide recursive mutex, created and destroyed on request, plus per-thread
 * counters. LockEmulator and UnlockEmulator always count nesting depth, but touch the mutex only
 * while it exists. g_emulator_lock_held records how many levels really took it. The outermost
 * unlock runs the deferred callback when the thread's paced-frame mark is set. EmulatorMutexLock
 * and EmulatorMutexUnlock skip all bookkeeping.
 */
#include "services/emulator_lock.h"

#include <atomic>
#include <mutex>
#include <new>

namespace {

std::atomic<std::recursive_mutex*> g_emulator_lock{nullptr};
std::atomic<EmulatorDeferredCallback> g_deferred_callback{nullptr};

thread_local int32_t g_emulator_lock_depth = 0;
thread_local uint8_t g_audio_paced_frame = 0;
// How many of this thread's levels really hold the mutex: a level taken before the mutex existed
// must not unlock it once it does.
thread_local int32_t g_emulator_lock_held = 0;

}  // namespace

bool EmulatorLockCreate(void) {
  // A second call keeps the existing mutex.
  if (g_emulator_lock.load(std::memory_order_acquire)) return true;
  std::recursive_mutex* mutex = new (std::nothrow) std::recursive_mutex();
  if (!mutex) return false;
  g_emulator_lock.store(mutex, std::memory_order_release);
  return true;
}

void EmulatorLockDestroy(void) { delete g_emulator_lock.exchange(nullptr, std::memory_order_acq_rel); }

void LockEmulator(void) {
  if (std::recursive_mutex* mutex = g_emulator_lock.load(std::memory_order_acquire)) {
    mutex->lock();
    ++g_emulator_lock_held;
  }
  ++g_emulator_lock_depth;
}

void UnlockEmulator(void) {
  if (g_emulator_lock_depth <= 0) return;  // an unmatched release has nothing to undo
  --g_emulator_lock_depth;
  // Example: a lock before creation gives depth 1, held 0. After creation a second lock gives
  // depth 2, held 1. The first unlock releases the mutex; the second only lowers the depth.
  if (g_emulator_lock_held > 0) {
    --g_emulator_lock_held;
    if (std::recursive_mutex* mutex = g_emulator_lock.load(std::memory_order_acquire)) mutex->unlock();
  }
  // Runs after the mutex is released, so the callback never holds it.
  EmulatorLockRunDeferredIfOutermost();
}

void EmulatorMutexLock(void) {
  if (std::recursive_mutex* mutex = g_emulator_lock.load(std::memory_order_acquire)) mutex->lock();
}

void EmulatorMutexUnlock(void) {
  if (std::recursive_mutex* mutex = g_emulator_lock.load(std::memory_order_acquire)) mutex->unlock();
}

void EmulatorLockRunDeferredIfOutermost(void) {
  if (g_emulator_lock_depth != 0 || !g_audio_paced_frame) return;
  if (EmulatorDeferredCallback callback = g_deferred_callback.load(std::memory_order_acquire)) callback();
}

void EmulatorLockSetDeferredCallback(EmulatorDeferredCallback callback) {
  g_deferred_callback.store(callback, std::memory_order_release);
}

int32_t EmulatorLockDepth(void) { return g_emulator_lock_depth; }

void SetAudioPacedFrame(bool marked) { g_audio_paced_frame = marked ? 1 : 0; }

bool AudioPacedFrame(void) { return g_audio_paced_frame != 0; }
