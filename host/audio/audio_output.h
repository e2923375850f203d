// The host's audio output: one 16-bit stereo SDL audio stream whose callback, on SDL's audio
// thread, pulls blocks of about 1/60 s from the runtime's audio pump under the emulator lock, and
// the deferred host callback that holds the emulation back while too much audio waits.
#pragma once

#include <atomic>
#include <cstdint>

#include <SDL3/SDL.h>

extern SDL_AudioStream* g_audio_stream;  // the open stream, or null when audio is off
extern SDL_AudioDeviceID g_audio_device;  // 0 = not open
extern uint8_t g_audio_channels;          // 2 once the stream is open
extern int32_t g_audio_block_frames;
extern int16_t* g_audio_block;
extern uint8_t g_audio_playing;
// 0..128; written by the main thread and read by the callback without the lock (a stale value
// lasts one block), hence atomic.
extern std::atomic<int32_t> g_volume_scale;

// The S-DSP ring fill at which the callback starts taking emulated audio.
enum : uint32_t { kAudioStartFill = 2136, kAudioThrottleFill = 4096, kAudioPlayingMinFill = 4 };
enum : uint64_t { kAudioThrottleGiveUpMs = 250 };

enum AudioOpenResult { kAudioOpened, kAudioDisabled, kAudioOpenFailed };

// Frames per block: the rate divided by 60 to the nearest frame, (rate x 534 + 16020) / 32040.
int32_t AudioBlockFrames(int32_t rate);

// Opens the stream (paused) when the enable_audio setting is set, at the audio_freq setting (the
// audio_samples setting is only reported). SDL's audio subsystem must be initialised. On failure
// it logs and prints the reason; the start-up then ends in the error box with exit code 1.
AudioOpenResult AudioOutputOpen(void);
// Why the last AudioOutputOpen failed ("" when it did not).
const char* AudioOutputOpenError(void);
// The error box's reason when the audio device does not open: what failed (`system_error`, may be
// empty) and the two ways on: free or connect a device, or play without sound by switching audio
// off in `config_path` (the config.ini in use).
void AudioOutputFailureReason(const char* system_error, const char* config_path, char* out, size_t size);
// The obtained rate, 0 when audio is off (the rate reported to the frame statistics).
int32_t AudioOutputRate(void);
void AudioOutputResume(void);
void AudioOutputPause(void);
// Pauses and destroys the stream (also when none was opened), destroys the emulator lock's mutex
// and frees the block.
void AudioOutputClose(void);

void SDLCALL AudioStreamCallback(void* user_data, SDL_AudioStream* stream, int needed, int total);
// The deferred host callback: on the emulation thread, during a paced guest frame, waits (at most
// 250 ms per give-up) while more than 4,096 frames wait in the S-DSP ring.
void AudioPacedThrottle(void);
// Stops playing and drops the rest of the current block and the stream's queued data.
void ResetAudioRing(void);

// How the throttle is registered as the runtime's deferred host callback (the runtime's
// snes_set_deferred_host_callback). Null (the default) registers it with the emulator lock directly.
typedef void (*AudioDeferredRegistrar)(void (*callback)(void));
void AudioOutputSetDeferredRegistrar(AudioDeferredRegistrar registrar);

// Clamps the volume setting to 0..100 and sets g_volume_scale to (volume x 128 + 50) / 100.
void ApplyVolume(void);
// volume := clamp(volume + 5 x step, 0, 100); marks the configuration dirty, sets the scale and
// shows the volume display.
void StepVolume(int32_t step);
// The in-game volume display (osd_set_volume); null (the default) shows nothing.
typedef void (*AudioVolumeDisplay)(int32_t volume);
void AudioOutputSetVolumeDisplay(AudioVolumeDisplay display);
