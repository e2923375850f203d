// HandleCommand: player buttons and requests are kept here; every other command goes to the host
// action installed by the subsystem that owns it.
#include <cstdio>
#include <cstring>

#include "host/input/key_map.h"

// Players 1 and 2 share one word of twelve bits each, player 1 in bits 0-11 and player 2 in bits
// 12-23. The _more arrays hold one 16-bit word per player index from 2 up; indexes 0 and 1 are
// never written by SetCommandButton.
uint32_t g_key_buttons = 0;
uint16_t g_key_buttons_more[8] = {};
uint32_t g_pad_buttons = 0;
uint16_t g_pad_buttons_more[8] = {};
uint32_t g_state_menu_request = 0;
uint32_t g_rewind_request = 0;
// Set here and left set until its consumer clears it; InGameLauncherFrameStep clears
// g_launcher_request on every pass.
uint32_t g_launcher_request = 0;
uint8_t g_overlay_active = 0;

// Maps a command's offset within its player's block to that player's button bit: offset 0 gives
// 0x10 and offset 7 gives 0x1.
const uint16_t kPlayerButtonBits[12] = {0x10, 0x20, 0x40, 0x80, 0x4, 0x8, 0x100, 0x1, 0x200, 0x2, 0x400, 0x800};

static HostCommandActions g_actions = {};
static bool g_unavailable_reported[kKeyCmd_Count];

// Resetting the report flags lets a newly installed set report each missing action once again. A
// null argument installs an empty set, in which every action counts as missing.
void SetHostCommandActions(const HostCommandActions* actions) {
  if (actions)
    g_actions = *actions;
  else
    g_actions = HostCommandActions{};
  std::memset(g_unavailable_reported, 0, sizeof(g_unavailable_reported));
}

// Row 0 is skipped. A command inside a row of several is numbered from 1, so the third command of
// a row named "Load" becomes "Load 3". Anything found in no row is shown as "command N".
static const char* CommandName(KeyCommand command, char* buffer, size_t size) {
  for (uint32_t row = 1; row < kKeyCommandRowCount; ++row) {
    const KeyCommandRow& r = kKeyCommandRows[row];
    if (command < r.first || command >= r.first + r.count) continue;
    if (r.count == 1) return r.name;
    std::snprintf(buffer, size, "%s %u", r.name, unsigned(command - r.first + 1));
    return buffer;
  }
  std::snprintf(buffer, size, "command %u", unsigned(command));
  return buffer;
}

// Says once per command that nothing in this build carries it out.
static bool Unavailable(KeyCommand command) {
  // Commands at or past kKeyCmd_Count would index past the flag array, so they are never reported.
  // The result is always false; callers discard it.
  if (command < kKeyCmd_Count && !g_unavailable_reported[command]) {
    g_unavailable_reported[command] = true;
    char name[48];
    std::fprintf(stderr, "%s: not available in this build\n", CommandName(command, name, sizeof(name)));
  }
  return false;
}

void SetCommandButton(KeyCommand command, bool pressed, uint32_t* players12, uint16_t* players3to8) {
  int player = CommandPlayerIndex(command);
  if (player < 0) return;
  // Example: player index 1 with bit 0x10 is shifted by 12 to 0x10000.
  uint16_t bit = kPlayerButtonBits[command - PlayerFirstCommand(player)];
  if (player < 2) {
    uint32_t shifted = uint32_t(bit) << (player * 12);
    *players12 = pressed ? (*players12 | shifted) : (*players12 & ~shifted);
  } else {
    uint16_t& word = players3to8[player];
    word = pressed ? uint16_t(word | bit) : uint16_t(word & ~bit);
  }
}

void HandleCommand(KeyCommand command, uint8_t pressed) {
  // kKeyCmd_None and out-of-range values are ignored before any lookup.
  if (command == kKeyCmd_None || command >= kKeyCmd_Count) return;
  if (CommandPlayerIndex(command) >= 0) {
    SetCommandButton(command, pressed != 0, &g_key_buttons, g_key_buttons_more);
    return;
  }
  // Turbo acts on both press and release, so fast-forward lasts as long as the key is held. Every
  // command after the release check below acts on press only.
  if (command == kKeyCmd_Turbo) {
    if (g_actions.set_fast_forward)
      g_actions.set_fast_forward(pressed != 0);
    else
      Unavailable(command);
    return;
  }
  if (!pressed) return;
  // Twenty load slots and twenty save slots; the action receives the offset 0-19 within the block.
  if (command >= kKeyCmd_Load && command < kKeyCmd_Load + 20) {
    g_actions.load_state ? g_actions.load_state(command - kKeyCmd_Load) : (void)Unavailable(command);
    return;
  }
  if (command >= kKeyCmd_Save && command < kKeyCmd_Save + 20) {
    g_actions.save_state ? g_actions.save_state(command - kKeyCmd_Save) : (void)Unavailable(command);
    return;
  }
  switch (command) {
    case kKeyCmd_Fullscreen:
      g_actions.toggle_fullscreen ? g_actions.toggle_fullscreen() : (void)Unavailable(command);
      break;
    case kKeyCmd_Reset:
      g_actions.reset_console ? g_actions.reset_console() : (void)Unavailable(command);
      break;
    case kKeyCmd_Pause:
    case kKeyCmd_PauseDimmed:
      g_actions.toggle_pause ? g_actions.toggle_pause(command == kKeyCmd_PauseDimmed) : (void)Unavailable(command);
      break;
    case kKeyCmd_WindowBigger:
    case kKeyCmd_WindowSmaller:
      g_actions.resize_window ? g_actions.resize_window(command == kKeyCmd_WindowBigger ? 1 : -1)
                              : (void)Unavailable(command);
      break;
    case kKeyCmd_DisplayPerf:
      g_actions.toggle_display_perf ? g_actions.toggle_display_perf() : (void)Unavailable(command);
      break;
    case kKeyCmd_ToggleRenderer:
      g_actions.toggle_renderer ? g_actions.toggle_renderer() : (void)Unavailable(command);
      break;
    case kKeyCmd_ToggleWidescreen:
      // Nothing is toggled here; the command only prints where the setting lives.
      std::fprintf(stderr, "Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
      break;
    case kKeyCmd_VolumeUp:
    case kKeyCmd_VolumeDown:
      g_actions.step_volume ? g_actions.step_volume(command == kKeyCmd_VolumeUp ? 1 : -1)
                            : (void)Unavailable(command);
      break;
    case kKeyCmd_SaveStateMenu:
      g_state_menu_request = 1;
      break;
    case kKeyCmd_Rewind:
      g_rewind_request = 1;
      break;
    case kKeyCmd_Screenshot:
      g_actions.request_screenshot ? g_actions.request_screenshot() : (void)Unavailable(command);
      break;
    case kKeyCmd_OpenLauncher:
      // The request flag is raised only when the installed actions declare launcher support;
      // otherwise a toast is shown if a toast action exists.
      if (g_actions.launcher_supported)
        g_launcher_request = 1;
      else if (g_actions.show_toast)
        g_actions.show_toast(kNoInGameLauncherToast);
      break;
    case kKeyCmd_ToggleVSync:
      g_actions.toggle_vsync ? g_actions.toggle_vsync() : (void)Unavailable(command);
      break;
    case kKeyCmd_ToggleFrameBlend:
      g_actions.toggle_frame_blend ? g_actions.toggle_frame_blend() : (void)Unavailable(command);
      break;
    case kKeyCmd_ToggleRunAhead:
      g_actions.toggle_run_ahead ? g_actions.toggle_run_ahead() : (void)Unavailable(command);
      break;
    default:
      break;
  }
}
