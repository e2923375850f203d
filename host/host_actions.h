// The host actions behind the key commands (states, pause, turbo, fullscreen, window size, renderer,
// vsync, frame blending, run-ahead), and the display settings reaching the running game after the
// configuration changed under it.
#pragma once

struct GameDescriptor;
struct HostConfig;

// Installs the actions into the key-command dispatcher.
void HostInstallCommandActions(const GameDescriptor* descriptor);

// The video code reads its settings from its own record; kept in step with config.ini.
void HostCopyVideoSettings(void);

// The title glue sizes its output and margins from the Widescreen setting; it is handed over
// whenever the settings are read or applied.
void HostHandWidescreenSetting(const GameDescriptor* descriptor);

// After the in-game launcher applied its settings without a restart: what changed since
// `previous` reaches the running game (fullscreen, window size, swap interval, frame blending,
// run-ahead frames, the rewind ring, keybinds.ini, the gamepad scan).
void ApplyDisplaySettings(const HostConfig* previous);

// Shows or hides the cursor as the window's fullscreen state wants it (hidden only fullscreen).
void HostRestoreCursor(void);
