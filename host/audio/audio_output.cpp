/*
 * Plays the machine's audio through an SDL audio stream. AudioOutputOpen opens a stereo 16-bit
 * stream, allocates one block sized by AudioBlockFrames, and installs AudioPacedThrottle as a
 * deferred callback of the emulator lock. SDL's callback fills each request from that block under
 * the emulator mutex. It refills from the machine's ring, or with silence while the ring is too
 * low, and scales by g_volume_scale. AudioPacedThrottle waits on paced frames for the ring to
 * drain, with a time limit. AudioOutputClose undoes the open, and ResetAudioRing drops the current
 * block and the stream's queued data.
 */
#include "host/audio/audio_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config/host_config.h"
#include "services/emulator_lock.h"
#include "runtime/audio/audio_diag.h"
#include "runtime/audio/audio_pump.h"
#include "runtime/audio/audio_ring.h"
#include "services/host_report.h"

SDL_AudioStream* g_audio_stream = nullptr;
SDL_AudioDeviceID g_audio_device = 0;
uint8_t g_audio_channels = 0;
int32_t g_audio_block_frames = 0;
int16_t* g_audio_block = nullptr;
uint8_t g_audio_playing = 0;
std::atomic<int32_t> g_volume_scale{128};

namespace {

// The callback's read position and the end of the valid samples in the block (read == end: used up).
uint8_t* g_block_read = nullptr;
uint8_t* g_block_end = nullptr;
int32_t g_audio_rate = 0;
// Set once a block has been played since the stream opened or the ring was reset. Silence before
// that is the start-up cushion filling, not a gap the listener hears: it counts as priming.
bool g_audio_started = false;

uint8_t* g_scratch = nullptr;
size_t g_scratch_capacity = 0;
std::atomic<int32_t> g_first_callback{0};

AudioDeferredRegistrar g_deferred_registrar = nullptr;
AudioVolumeDisplay g_volume_display = nullptr;

// The throttle's own per-thread values, beside the lock depth and the paced-frame mark.
thread_local uint8_t g_audio_wait_gave_up = 0;
thread_local int32_t g_audio_wait_ring_pos = 0;
// Re-entry guard: the throttle's own lock releases would otherwise run it again.
thread_local bool g_audio_throttle_running = false;

// Maps 0..100 onto 0..128 with rounding: 50 gives (6400 + 50) / 100 = 64, and 100 gives 128.
int32_t volume_scale_for(int32_t volume) { return (volume * 128 + 50) / 100; }

int32_t clamp_volume(int32_t volume) { return volume < 0 ? 0 : (volume > 100 ? 100 : volume); }

// Called from the callback with the emulator mutex held. Playback starts once the ring holds
// kAudioStartFill frames. After each rendered block it stops if fewer than kAudioPlayingMinFill
// frames remain, and silence is played until the ring refills. Silence after the first played
// block is reported as a host pull shortfall; before that it is reported as priming.
void refill_block(void) {
  const AudioRing* ring = snes_audio_ring();
  uint32_t available = ring ? audio_ring_frames_available(ring) : 0;
  size_t block_bytes = (size_t)g_audio_block_frames * g_audio_channels * sizeof(int16_t);
  if (g_audio_playing || available >= kAudioStartFill) {
    g_audio_playing = 1;
    g_audio_started = true;
    snes_render_audio(g_audio_block, g_audio_block_frames, g_audio_channels);
    ring = snes_audio_ring();
    if (!ring || audio_ring_frames_available(ring) < kAudioPlayingMinFill) g_audio_playing = 0;
  } else {
    std::memset(g_audio_block, 0, block_bytes);
    if (g_audio_started) audio_diag_on_host_pull(available, (uint32_t)g_audio_block_frames);
    else audio_diag_on_rate_control(available);
  }
  // The whole block is marked unread, whether it was rendered or silent.
  g_block_read = (uint8_t*)g_audio_block;
  g_block_end = g_block_read + block_bytes;
}

}  // namespace

// Rounds rate * 534 / 32040 to nearest, since 16020 is half of 32040. For example, 32040 Hz gives
// 534 frames and 44100 Hz gives (23549400 + 16020) / 32040 = 735.
int32_t AudioBlockFrames(int32_t rate) { return (int32_t)(((int64_t)rate * 534 + 16020) / 32040); }

void AudioOutputSetDeferredRegistrar(AudioDeferredRegistrar registrar) { g_deferred_registrar = registrar; }

void AudioOutputSetVolumeDisplay(AudioVolumeDisplay display) { g_volume_display = display; }

namespace {
char g_audio_open_error[256];
}  // namespace

const char* AudioOutputOpenError(void) { return g_audio_open_error; }

// The system error, when present, is added in parentheses after "open". The config path falls back
// to "config.ini".
void AudioOutputFailureReason(const char* system_error, const char* config_path, char* out, size_t size) {
  if (!out || size == 0) return;
  char cause[320] = "";
  if (system_error && *system_error) std::snprintf(cause, sizeof cause, " (%s)", system_error);
  // The system's box does not wrap lines: one short sentence a line.
  std::snprintf(out, size,
                "The sound device could not open%s.\n\n"
                "Check that a sound device is connected and that no other program holds it, then start again.\n"
                "Or play without sound: set \"EnableAudio = 0\" under [Sound] in %s.",
                cause, config_path && *config_path ? config_path : "config.ini");
}

AudioOpenResult AudioOutputOpen(void) {
  g_audio_open_error[0] = '\0';
  g_audio_rate = 0;
  if (!g_config.enable_audio) {
    host_breadcrumb("audio disabled in config");
    return kAudioDisabled;
  }

  int count = 0;
  SDL_AudioDeviceID* devices = SDL_GetAudioPlaybackDevices(&count);
  host_breadcrumb("audio outputs: %d device(s)", devices ? count : 0);
  // Only the first eight device names are logged.
  for (int i = 0; devices && i < count && i < 8; ++i) {
    const char* name = SDL_GetAudioDeviceName(devices[i]);
    host_breadcrumb("audio output[%d]: %s", i, name ? name : "");
  }
  SDL_free(devices);

  SDL_AudioSpec wanted{};
  wanted.format = SDL_AUDIO_S16LE;
  wanted.channels = 2;  // always stereo, whatever the audio_channels setting says
  wanted.freq = g_config.audio_freq;
  g_audio_stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &wanted, AudioStreamCallback, nullptr);
  SDL_AudioSpec obtained = wanted;
  g_audio_device = 0;
  if (g_audio_stream) {
    g_audio_device = SDL_GetAudioStreamDevice(g_audio_stream);
    SDL_GetAudioStreamFormat(g_audio_stream, &obtained, nullptr);
  }
  // Failure is judged by the device id, so a stream that exists without a device is also
  // destroyed.
  if (g_audio_device == 0) {
    const char* error = SDL_GetError();
    std::snprintf(g_audio_open_error, sizeof g_audio_open_error, "%s", error);
    host_breadcrumb("audio device open FAILED: %s", error);
    std::fprintf(stderr, "Failed to open audio device: %s\n", error);
    if (g_audio_stream) SDL_DestroyAudioStream(g_audio_stream);
    g_audio_stream = nullptr;
    return kAudioOpenFailed;
  }

  int32_t frames = AudioBlockFrames(obtained.freq);
  // frames * 2 samples matches the two channels set below, and calloc starts the block silent.
  int16_t* block = frames > 0 ? (int16_t*)std::calloc((size_t)frames * 2, sizeof(int16_t)) : nullptr;
  if (!block) {
    std::snprintf(g_audio_open_error, sizeof g_audio_open_error, "no memory for a block of %d frames", frames);
    host_breadcrumb("audio device open FAILED: no memory for a block of %d frames", frames);
    std::fprintf(stderr, "Failed to open audio device: no memory for a block of %d frames\n", frames);
    SDL_DestroyAudioStream(g_audio_stream);
    g_audio_stream = nullptr;
    g_audio_device = 0;
    return kAudioOpenFailed;
  }
  // The block state is set under the mutex because the callback reads it under the same mutex.
  EmulatorMutexLock();
  g_audio_channels = 2;
  g_audio_block_frames = frames;
  g_audio_block = block;
  g_block_read = g_block_end = (uint8_t*)block;
  g_audio_playing = 0;
  g_audio_started = false;
  EmulatorMutexUnlock();
  // A registrar supplied by the host receives the throttle; without one it goes straight onto the
  // emulator lock.
  if (g_deferred_registrar) g_deferred_registrar(AudioPacedThrottle);
  else EmulatorLockSetDeferredCallback(AudioPacedThrottle);
  // The machine renders at the rate SDL actually obtained, which can differ from the configured
  // one.
  snes_set_sample_rate(obtained.freq);
  g_audio_rate = obtained.freq;

  host_breadcrumb("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", obtained.freq,
                  (int)g_config.audio_freq, obtained.channels, (int)g_config.audio_samples, frames);
  return kAudioOpened;
}

int32_t AudioOutputRate(void) { return g_audio_rate; }

void AudioOutputResume(void) {
  if (g_audio_stream) SDL_ResumeAudioStreamDevice(g_audio_stream);
}

void AudioOutputPause(void) {
  if (g_audio_stream) SDL_PauseAudioStreamDevice(g_audio_stream);
}

// Besides the stream and buffers, this clears the lock's deferred callback and destroys the lock.
void AudioOutputClose(void) {
  if (g_audio_stream) {
    SDL_PauseAudioStreamDevice(g_audio_stream);
    SDL_DestroyAudioStream(g_audio_stream);
  }
  g_audio_stream = nullptr;
  g_audio_device = 0;
  g_audio_rate = 0;
  EmulatorLockSetDeferredCallback(nullptr);
  EmulatorLockDestroy();
  std::free(g_audio_block);
  g_audio_block = nullptr;
  g_block_read = g_block_end = nullptr;
  g_audio_block_frames = 0;
  g_audio_channels = 0;
  g_audio_playing = 0;
  std::free(g_scratch);
  g_scratch = nullptr;
  g_scratch_capacity = 0;
}

// Scratch only grows and is kept between calls. If realloc fails, nothing is queued for this
// request.
void SDLCALL AudioStreamCallback(void* user_data, SDL_AudioStream* stream, int needed, int total) {
  (void)user_data;
  (void)total;
  if (needed <= 0) return;
  if ((size_t)needed > g_scratch_capacity) {
    uint8_t* grown = (uint8_t*)std::realloc(g_scratch, (size_t)needed);
    if (!grown) return;
    g_scratch = grown;
    g_scratch_capacity = (size_t)needed;
  }
  int32_t expected = 0;
  // The exchange succeeds only once, so only the first callback is logged.
  if (g_first_callback.compare_exchange_strong(expected, 1)) host_breadcrumb("first audio callback (len=%d)", needed);

  EmulatorMutexLock();
  if (!g_audio_block) {  // closed under our feet: nothing to play
    EmulatorMutexUnlock();
    return;
  }
  int32_t scale = g_volume_scale.load(std::memory_order_relaxed);
  size_t filled = 0;
  // A request larger than one block spans several refills. Example: with 800-frame blocks (3200
  // bytes) and a full block, a 4096-byte request takes 3200 bytes, refills, then takes 896.
  while (filled < (size_t)needed) {
    if (g_block_read == g_block_end) refill_block();
    size_t n = (size_t)(g_block_end - g_block_read);
    if (n > (size_t)needed - filled) n = (size_t)needed - filled;
    // Full scale copies the bytes directly. Below it, the block is mixed into zeroed scratch at
    // gain scale / 128, so 64 gives 0.5.
    if (scale >= 128) {
      std::memcpy(g_scratch + filled, g_block_read, n);
    } else {
      std::memset(g_scratch + filled, 0, n);
      SDL_MixAudio(g_scratch + filled, g_block_read, SDL_AUDIO_S16LE, (Uint32)n, (float)scale / 128.0f);
    }
    g_block_read += n;
    filled += n;
  }
  EmulatorMutexUnlock();
  // The data is queued after the mutex is released.
  SDL_PutAudioStreamData(stream, g_scratch, needed);
}

// The thread-local running flag stops this function from re-entering through its own LockEmulator
// and UnlockEmulator calls. The loop polls about once per millisecond until the ring holds at most
// kAudioThrottleFill frames.
void AudioPacedThrottle(void) {
  if (!AudioPacedFrame() || g_audio_throttle_running) return;
  g_audio_throttle_running = true;
  uint64_t start = SDL_GetTicks();
  for (;;) {
    LockEmulator();
    const AudioRing* ring = snes_audio_ring();
    uint32_t available = ring ? audio_ring_frames_available(ring) : 0;
    int32_t read_pos = ring ? (int32_t)audio_ring_read_pos(ring) : 0;
    UnlockEmulator();
    if (!ring) break;  // no machine, nothing to wait for
    if (available <= kAudioThrottleFill) {
      g_audio_wait_gave_up = 0;
      break;
    }
    // The consumer has not moved since the last give-up: do not wait again.
    if (g_audio_wait_gave_up && read_pos == g_audio_wait_ring_pos) break;
    g_audio_wait_gave_up = 0;
    // After kAudioThrottleGiveUpMs it gives up and records the read position. Later paced frames
    // then skip waiting until that position moves.
    if (SDL_GetTicks() - start >= kAudioThrottleGiveUpMs) {
      g_audio_wait_gave_up = 1;
      g_audio_wait_ring_pos = read_pos;
      break;
    }
    SDL_Delay(1);
  }
  g_audio_throttle_running = false;
}

// Setting end equal to read makes the next callback pass refill. Clearing playing and started
// makes playback prime again.
void ResetAudioRing(void) {
  EmulatorMutexLock();
  g_audio_playing = 0;
  g_audio_started = false;
  g_block_end = g_block_read;
  EmulatorMutexUnlock();
  EmulatorLockRunDeferredIfOutermost();
  if (g_audio_stream) SDL_ClearAudioStream(g_audio_stream);
}

void ApplyVolume(void) {
  g_config.volume = clamp_volume(g_config.volume);
  g_volume_scale.store(volume_scale_for(g_config.volume), std::memory_order_relaxed);
}

// Each step moves the volume by 5, and ApplyVolume clamps the result: 95 plus two steps gives 105,
// stored as 100.
void StepVolume(int32_t step) {
  g_config.volume += 5 * step;
  ApplyVolume();
  g_config_dirty = 1;
  if (g_volume_display) g_volume_display(g_config.volume);
}
