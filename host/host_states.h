// The host's own save states: the automatic one (Autosave) and the resume state the in-game
// launcher writes for its restart.
#pragma once

// The automatic save state has a file of its own, so Autosave never overwrites the player's slots;
// like the slots it lives in the loaded ROM's saves folder (saves/autosave.sav for the expected dump).
const char* HostAutosavePath(void);
// Loads it when it exists (false when absent or refused); saves it (false when refused).
bool HostAutosaveLoad(void);
bool HostAutosaveSave(void);

// The resume state the in-game launcher writes for its restart.
const char* HostResumeStatePath(void);
// Loads a --resume-state file; after a successful load deletes it only when it is the host's own
// resume state file, so the option can never be used to delete another file.
bool HostLoadResumeState(const char* path);
