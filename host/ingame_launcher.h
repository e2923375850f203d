// The in-game launcher: the launcher window run over the frozen game. What the player changed
// reaches the running game when it can (ApplyDisplaySettings); a change a running game cannot take
// (another ROM, audio output, the renderer, the audio rate, the mods) restarts the program, from
// this very moment when the game could be saved to saves/resume.sav.
#pragma once

#include <cstddef>
#include <cstdint>

struct HostConfig;

// A file's bytes as they were before the launcher ran (the mods selection file).
struct FileSnapshot {
  bool exists;  // false also when the file could not be read
  char* bytes;
  size_t length;
};
FileSnapshot FileSnapshotTake(const char* path);
void FileSnapshotFree(FileSnapshot* snapshot);

// False only when both files read whole and hold the same bytes.
bool RomFilesDiffer(const char* a, const char* b);

// The first change a running game cannot take, in this order: "a different ROM" (a returned path
// other than the current one whose bytes differ), "audio output", "the renderer", "the audio
// rate", "the mods"; null when there is none. returned_rom: the launcher's path, "" or null for
// none; mods_path: the selection file, "" or null without mods.
const char* InGameLauncherChange(const HostConfig* before, const HostConfig* after, const char* current_rom,
                                 const char* returned_rom, const FileSnapshot* mods_before, const char* mods_path);
extern const char* const kChangeDifferentRom;

// Runs the launcher window over the frozen game; clears *running and sets *reason when the player
// quit or the program restarts.
void RunInGameLauncher(bool* running, const char** reason);

// The first step of a guest frame, for a title with an in-game launcher: the INGAME_LAUNCHER_SELFTEST
// request, then the OpenLauncher request or the launcher gesture (held: player 1's pad word, the
// gesture's raw buttons come from pad slot 0) open the launcher. True when it ran: the pass ends.
// The request never outlives the pass.
bool InGameLauncherFrameStep(uint32_t frame_count, uint32_t held, bool* running, const char** reason);

// Forgets the self-test switch read by an earlier run (a fresh start).
void InGameLauncherReset(void);
