// The emulator lock: one recursive mutex shared by the main (emulation) thread and the audio
// thread around the machine state both touch, with a per-thread nesting depth. The outermost
// release on a thread whose paced-frame mark is set runs the runtime's deferred host callback,
// after the mutex is free, so the audio thread can drain while the callback waits.
#pragma once

#include <cstdint>

// Creates the mutex; false when it cannot be created (the start-up treats that as fatal).
// Before creation and after destruction, locking and unlocking change only the depth.
bool EmulatorLockCreate(void);
// Destroys the mutex. No thread may hold it or be about to take it (the audio stream is gone).
void EmulatorLockDestroy(void);

void LockEmulator(void);
void UnlockEmulator(void);

// The audio stream's callback holds the mutex for its whole refill without touching its depth.
void EmulatorMutexLock(void);
void EmulatorMutexUnlock(void);

// Runs the deferred callback when this thread is at depth 0 with its paced-frame mark set; used
// by UnlockEmulator and by callers that released the mutex through EmulatorMutexUnlock.
void EmulatorLockRunDeferredIfOutermost(void);

// What the outermost marked release runs: the runtime's snes_run_deferred_host_callback, which
// the host start-up installs here. Null (the default) runs nothing.
typedef void (*EmulatorDeferredCallback)(void);
void EmulatorLockSetDeferredCallback(EmulatorDeferredCallback callback);

// This thread's nesting depth (LockEmulator calls not yet matched by UnlockEmulator).
int32_t EmulatorLockDepth(void);

// This thread's paced-frame mark: set by the main loop while it runs a guest frame that should
// wait for the audio consumer, cleared after it.
void SetAudioPacedFrame(bool marked);
bool AudioPacedFrame(void);
