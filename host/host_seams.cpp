#include "host/host_seams.h"

#include <cstdio>

#include <SDL3/SDL.h>

#include "host/config/host_config.h"

// ---- Guest runtime: absent. No machine can be created, so a run stops at machine creation. ----

static void NoGameInfo(const GameInfo*) {}
static bool NoMachine(const uint8_t*, int32_t) {
  std::fprintf(stderr, "machine: this build has no guest runtime, so it cannot create the machine\n");
  return false;
}
static void NoFrame(uint32_t) {}
static void NoRender(void) {}
static void NoReset(int32_t) {}
static uint64_t NoGeneration(void) { return 0; }
static void NoJoypad(int32_t, uint16_t) {}
static int32_t TwoSeats(void) { return 2; }
static void NoGuestClock(void) {}
static double OnePeriod(void) { return 1.0; }
static void NoHiddenFrame(bool) {}
static void NoSram(void) {}
static bool NoStateFile(const char* path) {
  std::printf("save states are not part of this build (%s)\n", path ? path : "");
  return false;
}
static const uint8_t* NoWorkRam(void) { return nullptr; }
static bool NoCpuRegisters(HostCpuRegisters*) { return false; }

static const HostRuntimeOps kDefaultRuntime = {
    false,         NoGameInfo, NoMachine,    NoFrame,     NoRender,      NoReset,   NoGeneration,
    NoJoypad,      TwoSeats,   NoGuestClock, OnePeriod,   NoHiddenFrame, NoSram,    NoSram,
    NoStateFile,   NoStateFile, NoWorkRam,   NoCpuRegisters,
};
HostRuntimeOps g_host_runtime = kDefaultRuntime;

// ---- Video: a bare SDL renderer that shows an empty window until the presenter is built in. ----

static SDL_Renderer* g_bare_renderer = nullptr;

static bool BareOutputInit(SDL_Window* window) {
  g_bare_renderer = SDL_CreateRenderer(window, nullptr);
  if (!g_bare_renderer) std::printf("Failed to create renderer: %s\n", SDL_GetError());
  return g_bare_renderer != nullptr;
}
static void BareOutputDestroy(void) {
  if (g_bare_renderer) SDL_DestroyRenderer(g_bare_renderer);
  g_bare_renderer = nullptr;
}
static const char* BareOutputName(void) { return "sdl"; }
static void NoOutputSize(void) {}
static void BarePresent(double) {
  if (!g_bare_renderer) return;
  SDL_SetRenderDrawColor(g_bare_renderer, 0, 0, 0, 255);
  SDL_RenderClear(g_bare_renderer);
  SDL_RenderPresent(g_bare_renderer);
}

static bool BareBackend(int32_t) { return false; }

static const HostVideoOps kDefaultVideo = {BareBackend, BareOutputInit, BareOutputDestroy, BareOutputName, NoOutputSize,
                                           BarePresent};
HostVideoOps g_host_video = kDefaultVideo;

// ---- Audio: no output stream in this build; the run is silent (not a start-up failure). ----

static HostAudioOpenResult NoAudioOpen(const HostConfig* config) {
  if (config && config->enable_audio) std::fprintf(stderr, "audio: no audio output in this build; running silent\n");
  return kHostAudioDisabled;
}
static void NoAudioPause(bool) {}
static void NoAudioClose(void) {}
static int32_t NoAudioRate(void) { return 0; }
static void NoAudioRing(void) {}

static const HostAudioOps kDefaultAudio = {NoAudioOpen, NoAudioPause, NoAudioClose, NoAudioRate, NoAudioRing};
HostAudioOps g_host_audio = kDefaultAudio;

// ---- Input: no key map and no gamepads; only the window's close button works. ----

static bool NoGamepadEvent(const SDL_Event*) { return false; }
static int32_t NoKeyCommand(uint32_t, uint16_t) { return 0; }
static void NoCommand(int32_t, bool) {}
static uint16_t NoWord(int32_t) { return 0; }
static uint32_t NoPackedWord(void) { return 0; }
static bool NoPad(int32_t) { return false; }
static uint8_t NoStick(int32_t) { return 0; }
static void NoStickClear(int32_t) {}
static void NoGamepads(void) {}

static const HostInputOps kDefaultInput = {NoGamepadEvent, NoKeyCommand, NoCommand, NoWord,       NoPackedWord,
                                           NoWord,         NoPad,        NoStick,   NoStickClear, NoGamepads};
HostInputOps g_host_input = kDefaultInput;

// ---- Launcher: its window cannot open in this build (action 2). ----

static int32_t NoLauncherWindow(const char*, const char*, const char*, char* rom_out, size_t rom_out_size) {
  if (rom_out && rom_out_size) rom_out[0] = '\0';
  std::fprintf(stderr, "launcher: the launcher window is not part of this build; starting without it\n");
  return kLauncherActionNoWindow;
}
static void NoLauncherSettings(void) {}
static void NoRelaunch(const char*) {
  std::fprintf(stderr, "launcher: rebuild and relaunch are not part of this build\n");
}

static const HostLauncherOps kDefaultLauncher = {NoLauncherWindow, NoLauncherSettings, NoRelaunch};
HostLauncherOps g_host_launcher = kDefaultLauncher;

// ---- Mods: not part of this build (null initialise: start-up leaves the mods system alone). ----

static const HostModsOps kDefaultMods = {};
HostModsOps g_host_mods = kDefaultMods;

void HostSeamsReset(void) {
  g_host_runtime = kDefaultRuntime;
  g_host_video = kDefaultVideo;
  g_host_audio = kDefaultAudio;
  g_host_input = kDefaultInput;
  g_host_launcher = kDefaultLauncher;
  g_host_mods = kDefaultMods;
}
