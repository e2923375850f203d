/*
 * Runs the launcher window in place of the game window, then decides whether the player's choices
 * apply live, end the program or need a restart. InGameLauncherFrameStep runs on every pass and
 * opens the launcher on the self-test frame, on the key request flag or on the pad gesture, unless
 * rewind browsing or the state menu is open. RunInGameLauncher snapshots the config and the mods
 * selection file, pauses audio, hides the game window and runs the launcher. Afterwards it
 * restores the window, cursor, vsync and audio. InGameLauncherChange compares the snapshots with
 * the current state to name the first change that needs a restart, and ResumeOrRestart saves a
 * resume state and records that restart.
 */
#include "host/ingame_launcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL3/SDL.h>

#include "game/game_descriptor.h"
#include "host/audio/audio_output.h"
#include "host/config/host_config.h"
#include "host/config/text_util.h"
#include "host/core/relaunch.h"
#include "host/host_actions.h"
#include "host/host_loop.h"
#include "host/host_seams.h"
#include "host/host_session.h"
#include "host/host_states.h"
#include "host/input/gamepad.h"
#include "host/input/key_map.h"
#include "host/launcher_handoff.h"
#include "host/video/host_env.h"
#include "host/video/output.h"
#include "host/video/present.h"
#include "runtime/overlay/state_menu.h"
#include "services/host_report.h"
#include "runtime/startup/launcher.h"
#include "runtime/state/rewind.h"

// ResumeOrRestart compares against this pointer by address, so it recognises the different-ROM
// case only when InGameLauncherChange returns this exact constant, not an equal string.
const char* const kChangeDifferentRom = "a different ROM";

namespace {

// INGAME_LAUNCHER_SELFTEST: the frame at which the launcher is requested once; -1 when off.
struct SelfTest {
  bool read;
  long open_at;
};
SelfTest g_selftest;

// The environment is read once per run. A missing, non-numeric or negative value gives -1; "120"
// gives 120, while "abc" leaves end equal to text and gives -1.
long SelfTestFrame(void) {
  if (!g_selftest.read) {
    g_selftest.read = true;
    g_selftest.open_at = -1;
    const char* text = GetHostEnv("INGAME_LAUNCHER_SELFTEST");
    char* end = nullptr;
    long value = text ? std::strtol(text, &end, 10) : -1;
    if (text && end != text && value >= 0) g_selftest.open_at = value;
  }
  return g_selftest.open_at;
}

// The restarted program must not run the self-test again: both switches become empty (unset to
// the switch lookup), under the KORVANE_ names and the title's own prefix.
void ClearSelfTestSwitches(void) {
  const GameDescriptor* descriptor = g_game_descriptor;
  for (const char* name : {"INGAME_LAUNCHER_SELFTEST", "INGAME_LAUNCHER_SELFTEST_RESTART"}) {
    char variable[96];
    std::snprintf(variable, sizeof variable, "KORVANE_%s", name);
    setenv(variable, "", 1);
    if (descriptor && descriptor->env_prefix && *descriptor->env_prefix) {
      std::snprintf(variable, sizeof variable, "%s_%s", descriptor->env_prefix, name);
      setenv(variable, "", 1);
    }
  }
}

// Action 0: apply live, or restart through the resume state for a change a running game cannot
// take. The game keeps running when the state cannot be written.
void ResumeOrRestart(const HostConfig* before, const char* returned_rom, const FileSnapshot* mods_before,
                     bool* running, const char** reason) {
  const char* current = HostCurrentRomPath();
  const char* change = InGameLauncherChange(before, &g_config, current, returned_rom, mods_before, HostModsStatePath());
  // The restart self-test forces a restart only when no real change already calls for one.
  if (!change && GetHostEnv("INGAME_LAUNCHER_SELFTEST_RESTART")) {
    ClearSelfTestSwitches();
    change = "the self-test";
  }
  if (!change) {
    ApplyDisplaySettings(before);
    host_breadcrumb("in-game launcher CLOSED - settings applied, guest resuming");
    if (GetHostEnv("INGAME_LAUNCHER_SELFTEST")) RequestScreenshot();
    return;
  }
  // A launch that returned no path restarts on the ROM that is already running.
  const char* restart_rom = returned_rom && *returned_rom ? returned_rom : current;
  char resume[1024] = "";
  bool saved = false;
  // Another game starts from its own beginning; the same game continues from this moment.
  if (change != kChangeDifferentRom) {
    MakeDirectory("saves");
    // The path handed to the restart is the one launcher_full_path builds from saves/resume.sav.
    // Either failure, building that path or saving the state, falls back to applying the display
    // settings live.
    saved = launcher_full_path(HostResumeStatePath(), resume, sizeof resume) && g_host_runtime.state_save_file(resume);
    if (!saved) {
      host_breadcrumb("in-game launcher: %s changed but the game could not be saved to restart; it applies next time the "
                      "game starts",
                      change);
      // The changed setting stays in the config the launcher wrote but is not used by this running
      // game; only the display settings take effect now.
      ApplyDisplaySettings(before);
      return;
    }
  }
  // For a different ROM, saved stays false and the resume path is null, so the new game starts
  // from its beginning.
  HostRequestRestart(restart_rom, saved ? resume : nullptr);
  *running = false;
  *reason = "in-game launcher: restarting to apply a setting";
  host_breadcrumb("in-game launcher: %s changed, which a running game cannot take; restarting%s", change,
                  saved ? " from this moment" : "");
}

bool SameText(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

}  // namespace

// A null or empty path, or a file that cannot be read, gives exists false and length 0. Every
// snapshot can therefore be passed to FileSnapshotFree.
FileSnapshot FileSnapshotTake(const char* path) {
  FileSnapshot snapshot = {};
  if (!path || !*path) return snapshot;
  snapshot.bytes = text_read_file(path, &snapshot.length);
  snapshot.exists = snapshot.bytes != nullptr;
  if (!snapshot.exists) snapshot.length = 0;
  return snapshot;
}

// Resetting to a zeroed snapshot makes a second free of the same snapshot free a null pointer.
void FileSnapshotFree(FileSnapshot* snapshot) {
  std::free(snapshot->bytes);
  *snapshot = FileSnapshot{};
}

bool RomFilesDiffer(const char* a, const char* b) {
  FileSnapshot first = FileSnapshotTake(a);
  // The second file is read only if the first one was. A missing or unreadable file counts as
  // differing, which InGameLauncherChange treats as a different ROM.
  FileSnapshot second = first.exists ? FileSnapshotTake(b) : FileSnapshot{};
  bool differ = !first.exists || !second.exists || first.length != second.length ||
                std::memcmp(first.bytes, second.bytes, first.length) != 0;
  FileSnapshotFree(&first);
  FileSnapshotFree(&second);
  return differ;
}

const char* InGameLauncherChange(const HostConfig* before, const HostConfig* after, const char* current_rom,
                                 const char* returned_rom, const FileSnapshot* mods_before, const char* mods_path) {
  // Identical path text skips the byte comparison. Two different paths whose files hold the same
  // bytes, such as a copy, do not count as a different ROM.
  if (returned_rom && *returned_rom && current_rom && *current_rom && !SameText(current_rom, returned_rom) &&
      RomFilesDiffer(current_rom, returned_rom))
    return kChangeDifferentRom;
  if (after->enable_audio != before->enable_audio) return "audio output";
  if (after->output_method != before->output_method ||
      std::strncmp(after->renderer, before->renderer, sizeof after->renderer) != 0)
    return "the renderer";
  if (after->audio_freq != before->audio_freq) return "the audio rate";
  if (mods_path && *mods_path) {
    FileSnapshot now = FileSnapshotTake(mods_path);
    const bool existed = mods_before && mods_before->exists;
    // A selection file that appeared or vanished counts as changed. When both exist, lengths are
    // compared before memcmp, so memcmp never reads past either buffer.
    bool changed = now.exists != existed ||
                   (existed && (now.length != mods_before->length ||
                                std::memcmp(now.bytes, mods_before->bytes, now.length) != 0));
    FileSnapshotFree(&now);
    if (changed) return "the mods";
  }
  return nullptr;
}

void RunInGameLauncher(bool* running, const char** reason) {
  host_breadcrumb("in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)");
  // Copied by value before the window runs, because the launcher's settings can change g_config.
  // This copy is the baseline for InGameLauncherChange and ApplyDisplaySettings.
  const HostConfig before = g_config;
  HostSetFastForward(0);
  FileSnapshot mods_before = FileSnapshotTake(HostModsStatePath());

  g_overlay_active = 1;
  AudioOutputPause();
  SDL_Window* window = HostGameWindow();
  if (window) SDL_HideWindow(window);
  HostSetLauncherHosted(true);

  // Large records: kept off the stack.
  static LauncherSettings settings;
  static LauncherDescriptor descriptor;
  BuildLauncherDescriptor(&settings, &descriptor, HostConfigFile(), 1);
  const char* current = HostCurrentRomPath();
  char returned[1024] = "";
  int32_t action = g_host_launcher.run_window(HostLauncherTitle(), &settings, &descriptor, ".",
                                              current && *current ? current : nullptr, returned, sizeof returned);
  HostSetLauncherHosted(false);
  host_breadcrumb("in-game launcher: action=%d rom=%s", action, returned[0] ? returned : "(unchanged)");

  // Settings are applied for every outcome, quit included, except when the launcher reports that
  // no window was shown.
  if (action != kLauncherActionNoWindow) g_host_launcher.apply_settings(&settings, HostConfigPath());
  if (window) {
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
  }
  // Closing the launcher window (the only one shown) must not end the game.
  SDL_PumpEvents();
  // The pump first moves pending system events into SDL's queue, so the flush also removes a quit
  // event produced by closing the launcher window.
  SDL_FlushEvent(SDL_EVENT_QUIT);
  HostRestoreCursor();
  if (g_output_ops.apply_vsync) g_output_ops.apply_vsync(ChooseSwapInterval());

  if (action == kLauncherActionQuit) {
    *running = false;
    *reason = "player quit from the in-game launcher";
  } else if (action == kLauncherActionLaunch) {
    ResumeOrRestart(&before, returned, &mods_before, running, reason);
  }

  FileSnapshotFree(&mods_before);
  g_overlay_active = 0;
  // The audio ring is emptied so samples queued before the freeze do not play. Audio resumes only
  // if the game itself is not paused.
  ResetAudioRing();
  if (g_paused) AudioOutputPause();
  else AudioOutputResume();
  // The frame pacer is told to resynchronise after the time spent inside the launcher.
  g_pacer_resync = 1;
}

bool InGameLauncherFrameStep(uint32_t frame_count, uint32_t held, bool* running, const char** reason) {
  const GameDescriptor* descriptor = g_game_descriptor;
  if (descriptor && descriptor->ingame_launcher_supported) {
    const long open_at = SelfTestFrame();
    // Example: with INGAME_LAUNCHER_SELFTEST=120 the launcher opens on the pass where frame_count
    // is 120, and only that once.
    if (open_at >= 0 && long(frame_count) == open_at) {
      // Once: the pass that runs the launcher runs no guest frame, so the count stays at N.
      g_selftest.open_at = -1;
      std::fprintf(stderr, "[ingame_launcher_selftest] opening the launcher at frame %ld\n", long(frame_count));
      g_launcher_request = 1;
    }
    // The gesture is read every pass so that a held gesture stays latched.
    const bool gesture = PadGestureFires(&g_launcher_gesture, uint16_t(held & 0xFFF), g_pad_slots[0].held);
    if ((g_launcher_request || gesture) && !snes_rewind_is_browsing() && !state_menu_is_open()) {
      g_launcher_request = 0;
      RunInGameLauncher(running, reason);
      return true;
    }
  }
  // Cleared on every path, including titles without the launcher, so an OpenLauncher request never
  // waits for a later pass.
  g_launcher_request = 0;
  return false;
}

// Clearing read makes the next run read the environment switch again.
void InGameLauncherReset(void) { g_selftest = SelfTest{}; }
