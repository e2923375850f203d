#include "launcher/bindings/binds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/input/keybinds.h"
#include "launcher/bindings/console_stores.h"
#include "launcher/bindings/pad_binds.h"
#include "launcher/model/binding_seams.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/players.h"
#include "launcher/bindings/gamepad_item.h"

namespace {

std::string g_config_path;
std::string g_bindings_path;  // as given; empty = the console's default
std::string g_bindings_in_force;
char g_psx_pad_path[1024];
char g_n64_pad_path[1024];

// Launcher keybinds rows of the label rows Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select,
// and of the Game Boy Advance's ten rows (no X and Y).
constexpr int32_t kKeybindsRow[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr int32_t kGbaKeybindsRow[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

bool is(const LauncherModel* m, const char* id) { return m && launcher_profile_is(m->profile, id); }
bool is_gameboy(const LauncherModel* m) { return is(m, "gb") || is(m, "gbc"); }

const char* bindings_path(const LauncherModel* m) { return binds_bindings_path(m); }

void rebuild_pad_paths(void) {
  const char* psx_base = g_bindings_path.empty() ? "keybinds.ini" : g_bindings_path.c_str();
  const char* n64_base = g_bindings_path.empty() ? "input.cfg" : g_bindings_path.c_str();
  pad_binds_sibling_path(psx_base, "input.ini", g_psx_pad_path, sizeof g_psx_pad_path);
  pad_binds_sibling_path(n64_base, "input.ini", g_n64_pad_path, sizeof g_n64_pad_path);
}

const char* guid_of(const LauncherModel* m, int32_t p) { return m->settings.pad_guid[p]; }
bool on_pad(const LauncherModel* m, int32_t p) { return m->settings.source[p] == 2; }

char* label(char (*table)[kLauncherBindingRows][kLauncherLabelSize], int32_t p, int32_t row) { return table[p][row]; }

void set_key_label(LauncherModel* m, int32_t p, int32_t row, int32_t code) {
  binds_key_name(code, label(m->labels.key, p, row), kLauncherLabelSize);
}

const QelGamepadItem* pad_with_guid(const QelGamepadItem* pads, int32_t count, const char* guid) {
  for (int32_t i = 0; pads && i < count; ++i)
    if (guid && *guid && std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
  return nullptr;
}

// The zapper seam of the model's accessors writes through the NES store.
bool write_zapper(const char* path, int32_t mouse_aim, int32_t crosshair) {
  return nes_keybinds_set_zapper(path, mouse_aim != 0, crosshair != 0);
}

void default_name_if_unusable(const char* candidate, const char* guid, char* out, size_t size) {
  if (binds_pad_name_usable(candidate))
    binds_copy(out, size, candidate);
  else
    binds_default_pad_name(guid, out, size);
}

void forget_pad(LauncherModel* m, int32_t player, bool psx) {
  if (!m || player < 1 || player > kLauncherPlayers || !is(m, psx ? "psx" : "n64")) return;
  std::string guid = guid_of(m, player - 1);
  if (guid.empty()) return;
  rebuild_pad_paths();
  if (psx)
    psx_pad_forget(g_psx_pad_path, guid.c_str());
  else
    n64_pad_forget(g_n64_pad_path, guid.c_str());
  // Several players may share one pad model: all of them let it go.
  for (int32_t p = 0; p < kLauncherPlayers; ++p)
    if (on_pad(m, p) && guid == guid_of(m, p)) launcher_player_input_source_set(m, p, 1, 0, nullptr, nullptr);
  binds_refresh_all_labels(m);
}

void rename_pad(LauncherModel* m, int32_t player, const char* name, bool psx) {
  if (!m || player < 1 || player > kLauncherPlayers || !is(m, psx ? "psx" : "n64") || !name || !*name) return;
  int32_t p = player - 1;
  if (!guid_of(m, p)[0]) return;
  rebuild_pad_paths();
  std::string clean = binds_printable(name);
  if (psx)
    psx_pad_rename(g_psx_pad_path, guid_of(m, p), clean.c_str());
  else
    n64_pad_rename(g_n64_pad_path, guid_of(m, p), clean.c_str());
  binds_copy(m->pad_name[p], sizeof m->pad_name[p], clean.c_str());
}

bool save_pad(LauncherModel* m, int32_t player, bool psx) {
  if (!m || player < 1 || player > kLauncherPlayers || !is(m, psx ? "psx" : "n64")) return false;
  int32_t p = player - 1;
  if (!on_pad(m, p) || !guid_of(m, p)[0]) return false;
  rebuild_pad_paths();
  char name[64];
  default_name_if_unusable(m->pad_name[p], guid_of(m, p), name, sizeof name);
  int32_t deadzone = std::clamp(m->settings.deadzone_percent[p], 0, 100);
  bool written;
  if (psx) {
    written = psx_pad_save_device(g_psx_pad_path, guid_of(m, p), name,
                                  psx_pad_name_is_custom(g_psx_pad_path, guid_of(m, p)), deadzone);
  } else {
    written = n64_pad_save_device(g_n64_pad_path, guid_of(m, p), name,
                                  n64_pad_name_is_custom(g_n64_pad_path, guid_of(m, p)), deadzone);
  }
  binds_copy(m->pad_name[p], sizeof m->pad_name[p], name);
  if (psx)
    binds_refresh_player_labels(m, player);
  else
    binds_refresh_all_labels(m);
  return written;
}

}  // namespace

// ---- Paths. ----

const char* binds_config_path(void) { return g_config_path.empty() ? "config.ini" : g_config_path.c_str(); }

const char* binds_bindings_path(const LauncherModel* m) {
  if (!g_bindings_path.empty()) return g_bindings_path.c_str();
  if (is(m, "n64")) return "input.cfg";
  if (is(m, "genesis")) return "settings.ini";
  if (is_gameboy(m)) return "runtime_prefs.ini";
  return "keybinds.ini";
}

const char* binds_psx_pad_store_path(void) {
  rebuild_pad_paths();
  return g_psx_pad_path;
}

const char* binds_n64_pad_store_path(void) {
  rebuild_pad_paths();
  return g_n64_pad_path;
}

bool binds_console_is_gameboy(const LauncherModel* m) { return is_gameboy(m); }

bool binds_guid_assigned_elsewhere(const LauncherModel* m, int32_t player, const char* guid) {
  if (!m || !guid || !*guid) return false;
  for (int32_t p = 0; p < kLauncherPlayers; ++p)
    if (p != player && on_pad(m, p) && std::strcmp(guid_of(m, p), guid) == 0) return true;
  return false;
}

// ---- Load and labels. ----

void binds_load(LauncherModel* m, const char* config_path, const char* bindings_path_given) {
  g_config_path = config_path ? config_path : "";
  g_bindings_path = bindings_path_given ? bindings_path_given : "";
  g_nes_keybinds_set_zapper = write_zapper;
  if (!m) return;
  g_bindings_in_force = bindings_path(m);
  g_launcher_binding_file_path = g_bindings_in_force.c_str();
  const char* path = g_bindings_in_force.c_str();
  if (is(m, "psx")) {
    psx_keybinds_load(path);
    rebuild_pad_paths();
    psx_pad_reload(g_psx_pad_path);
    binds_psx_name_pads(m);
  } else if (is(m, "n64")) {
    n64_input_load(path);
    rebuild_pad_paths();
    n64_pad_reload(g_n64_pad_path);
  } else if (is(m, "nes")) {
    if (!m->bindings_in_settings) {
      nes_keybinds_load(path);
      bool mouse = true, crosshair = true;
      nes_keybinds_zapper_options(path, &mouse, &crosshair);
      m->zapper_mouse_aim = mouse ? 1 : 0;
      m->zapper_crosshair = crosshair ? 1 : 0;
    } else {
      m->zapper_mouse_aim = m->settings.zapper_mouse_aim >= 0 ? 1 : 0;
      m->zapper_crosshair = m->settings.zapper_crosshair >= 0 ? 1 : 0;
    }
  } else if (is(m, "genesis")) {
    genesis_settings_load(path);
  } else if (is_gameboy(m)) {
    gb_prefs_load(path);
  } else {
    launcher_keybinds_load(nullptr);
  }
  binds_refresh_all_labels(m);
  binds_nes_refresh_key_labels(m);
  binds_refresh_hotkey_labels(m);
}

void binds_refresh_player_labels(LauncherModel* m, int32_t player) {
  if (!m || player < 1 || player > kLauncherPlayers) return;
  int32_t p = player - 1;
  const char* path = bindings_path(m);
  BindingLabels& l = m->labels;
  if (is(m, "psx")) {
    rebuild_pad_paths();
    for (int32_t r = 0; r < kPsxKeyActions; ++r) {
      binds_key_name(psx_keybinds_get(path, p, r, 0), l.key[p][r], kLauncherLabelSize);
      binds_key_name(psx_keybinds_get(path, p, r, 1), l.key_secondary[p][r], kLauncherLabelSize);
      psx_pad_binding_label(g_psx_pad_path, guid_of(m, p), r, l.pad[p][r], kLauncherLabelSize);
    }
  } else if (is(m, "nes")) {
    if (m->bindings_in_settings) return;
    for (int32_t b = 0; b < kNesButtons; ++b) set_key_label(m, p, b, nes_keybinds_get(path, p, b));
  } else if (is(m, "genesis")) {
    for (int32_t r = 0; r < kGenesisActions; ++r) {
      set_key_label(m, p, r, genesis_settings_get_key(path, p, r));
      GenesisPadBinding pad = genesis_settings_get_pad(path, p, r);
      binds_pad_input_label(pad.kind, pad.index, pad.sign, l.pad[p][r], kLauncherLabelSize);
    }
  } else if (is_gameboy(m)) {
    if (p != 0) return;
    for (int32_t r = 0; r < kGbActions; ++r) {
      binds_key_name(gb_prefs_get(path, r, 0), l.key[0][r], kLauncherLabelSize);
      binds_key_name(gb_prefs_get(path, r, 1), l.key_secondary[0][r], kLauncherLabelSize);
    }
  } else if (is(m, "n64")) {
    rebuild_pad_paths();
    for (int32_t r = 0; r < kN64Inputs; ++r) {
      int32_t kind, value;
      n64_input_get(path, 0, r, 0, &kind, &value);
      n64_input_label(kind, value, l.key[p][r], kLauncherLabelSize);
      n64_pad_binding_label(g_n64_pad_path, guid_of(m, p), r, l.pad[p][r], kLauncherLabelSize);
    }
  } else {
    if (player > 2) return;
    bool gba = is(m, "gba");
    int32_t rows = gba ? 10 : 12;
    for (int32_t r = 0; r < rows; ++r)
      set_key_label(m, p, r, launcher_keybinds_get(player, gba ? kGbaKeybindsRow[r] : kKeybindsRow[r]));
    if (is(m, "snes")) {
      char names[kSnesPadEntries][kSnesPadNameSize];
      binds_snes_pad_map_names(p, names);
      for (int32_t r = 0; r < kSnesPadEntries; ++r) binds_pad_button_display_name(names[r], l.pad[p][r], kLauncherLabelSize);
    }
  }
}

void binds_refresh_all_labels(LauncherModel* m) {
  for (int32_t player = 1; player <= kLauncherPlayers; ++player) binds_refresh_player_labels(m, player);
  binds_refresh_key_clashes(m);
}

// ---- Keyboard keys. ----

bool binds_set_key(LauncherModel* m, int32_t player, int32_t row, int32_t code) {
  if (!m) return true;
  const char* path = bindings_path(m);
  int32_t p = player - 1;
  if (is(m, "n64")) {
    if (player < 1 || player > kLauncherPlayers || row < 0 || row >= kN64Inputs) return true;
    n64_input_set(path, 0, row, 0, kN64KindKey, code);
    binds_refresh_all_labels(m);
  } else if (is(m, "psx") || is_gameboy(m)) {
    binds_set_key_slot(m, player, row, 0, code);
  } else if (is(m, "nes")) {
    if (player < 1 || player > kNesPlayers || row < 0 || row >= kNesButtons) return true;
    nes_keybinds_set(path, p, row, code);
    set_key_label(m, p, row, code);
  } else if (is(m, "genesis")) {
    if (player < 1 || player > 2 || row < 0 || row >= kGenesisActions) return true;
    genesis_settings_set_key(path, p, row, code);
    set_key_label(m, p, row, code);
  } else {
    bool gba = is(m, "gba");
    if (player < 1 || player > 2 || row < 0 || row >= (gba ? 10 : 12)) return true;
    // The game would run the command too with every press of this control.
    char holder[96];
    if (code > 0 && binds_control_key_holder(m, code, holder, sizeof holder)) {
      char name[kLauncherLabelSize];
      binds_key_name(code, name, sizeof name);
      std::snprintf(m->capture.control_refusal, sizeof m->capture.control_refusal, "%s is taken by %s", name, holder);
      return false;
    }
    launcher_keybinds_set(player, gba ? kGbaKeybindsRow[row] : kKeybindsRow[row], code);
    launcher_keybinds_save();
    set_key_label(m, p, row, code);
  }
  return true;
}

int32_t binds_launcher_key(const LauncherModel* m, int32_t player, int32_t row) {
  if (!m || player < 1 || player > 2 || is(m, "n64") || is(m, "psx") || is_gameboy(m) || is(m, "nes") ||
      is(m, "genesis"))
    return -1;
  bool gba = is(m, "gba");
  if (row < 0 || row >= (gba ? 10 : 12)) return -1;
  return launcher_keybinds_get(player, gba ? kGbaKeybindsRow[row] : kKeybindsRow[row]);
}

void binds_set_key_slot(LauncherModel* m, int32_t player, int32_t row, int32_t slot, int32_t code) {
  if (!m || slot < 0 || slot > 1) return;
  const char* path = bindings_path(m);
  if (is_gameboy(m)) {
    if (player != 1 || row < 0 || row >= kGbActions || code < 0 || code > 511) return;
    gb_prefs_set(path, row, slot, code);
    binds_refresh_player_labels(m, 1);
  } else if (is(m, "psx")) {
    if (player < 1 || player > kPsxKeyPlayers || row < 0 || row >= kPsxKeyActions) return;
    int32_t p = player - 1;
    psx_keybinds_set(path, p, row, slot, code);
    for (int32_t r = 0; r < kPsxKeyActions; ++r) {
      binds_key_name(psx_keybinds_get(path, p, r, 0), m->labels.key[p][r], kLauncherLabelSize);
      binds_key_name(psx_keybinds_get(path, p, r, 1), m->labels.key_secondary[p][r], kLauncherLabelSize);
    }
  }
}

// ---- Pad inputs. ----

void binds_set_pad_input(LauncherModel* m, int32_t player, int32_t row, int32_t kind, int32_t index, int32_t sign) {
  if (!m || player < 1 || player > kLauncherPlayers) return;
  int32_t p = player - 1;
  bool psx = is(m, "psx"), n64 = is(m, "n64");
  if (psx || n64) {
    if (row < 0 || row >= (psx ? (int32_t)kPsxKeyActions : (int32_t)kN64Inputs) || !guid_of(m, p)[0]) return;
    rebuild_pad_paths();
    const PadBindsSpec* spec = psx ? &kPsxPadSpec : &kN64PadSpec;
    const char* store = psx ? g_psx_pad_path : g_n64_pad_path;
    pad_binds_set_binding(spec, store, guid_of(m, p), row, kind, index, sign);
    pad_binds_note_device(spec, store, guid_of(m, p), m->pad_name[p], -1);
    pad_binds_binding_label(spec, store, guid_of(m, p), row, m->labels.pad[p][row], kLauncherLabelSize);
    if (n64) {
      int32_t n64_kind = kind == 1 ? kN64KindButton : kind == 2 ? (sign < 0 ? kN64KindAxisMinus : kN64KindAxisPlus)
                                                                : kN64KindNone;
      n64_input_set(bindings_path(m), 1, row, 0, n64_kind, n64_kind == kN64KindNone ? -1 : index);
    }
  } else if (is(m, "snes")) {
    if (player > 2) return;
    binds_snes_set_pad_button(m, p, row, kind, index, sign);
  } else if (is(m, "genesis")) {
    if (player > 2 || row < 0 || row >= kGenesisActions) return;
    genesis_settings_set_pad(bindings_path(m), p, row, kind, index, sign);
    binds_pad_input_label(kind, index, sign, m->labels.pad[p][row], kLauncherLabelSize);
  }
}

void binds_reset_player(LauncherModel* m, int32_t player) {
  if (!m || player < 1 || player > kLauncherPlayers) return;
  int32_t p = player - 1;
  const char* path = bindings_path(m);
  if (is(m, "n64")) {
    rebuild_pad_paths();
    if (on_pad(m, p) && guid_of(m, p)[0]) {
      n64_pad_reset(g_n64_pad_path, guid_of(m, p));
      n64_input_reset(path, 1);
    } else {
      n64_input_reset(path, 0);
    }
    binds_refresh_all_labels(m);
    return;
  }
  if (is(m, "psx")) {
    rebuild_pad_paths();
    if (guid_of(m, p)[0])
      psx_pad_reset(g_psx_pad_path, guid_of(m, p));
    else if (player <= kPsxKeyPlayers)
      psx_keybinds_reset_player(path, p);
  } else if (is(m, "nes")) {
    if (player > kNesPlayers) return;
    nes_keybinds_reset_player(path, p);
  } else if (is(m, "genesis")) {
    if (player > 2) return;
    genesis_settings_reset_player(path, p);
  } else if (is_gameboy(m)) {
    if (player != 1) return;
    gb_prefs_reset(path);
  } else {
    if (player > 2) return;
    launcher_keybinds_reset_player(player);
    launcher_keybinds_save();
    if (is(m, "snes")) binds_snes_reset_gamepad_map(p);
  }
  binds_refresh_player_labels(m, player);
}

void binds_n64_set_input(LauncherModel* m, int32_t player, int32_t row, int32_t slot, int32_t kind, int32_t value) {
  if (!is(m, "n64") || player < 1 || player > kLauncherPlayers || row < 0 || row >= kN64Inputs) return;
  int32_t device = kind != kN64KindKey && on_pad(m, player - 1) ? 1 : 0;
  n64_input_set(bindings_path(m), device, row, slot, kind, value);
  binds_refresh_all_labels(m);
}

// ---- NES camera keys. ----

void binds_nes_set_extra_key(LauncherModel* m, int32_t index, int32_t code) {
  if (!is(m, "nes") || m->bindings_in_settings || index < 0 || index >= kNesCameraKeys) return;
  nes_keybinds_set_extra(bindings_path(m), index, code);
  binds_key_name(code, m->labels.extra_key[index], kLauncherLabelSize);
}

void binds_nes_reset_keys(LauncherModel* m) {
  if (!is(m, "nes") || m->bindings_in_settings) return;
  nes_keybinds_reset_extra(bindings_path(m));
  binds_nes_refresh_key_labels(m);
}

void binds_nes_refresh_key_labels(LauncherModel* m) {
  if (!is(m, "nes") || m->bindings_in_settings) return;
  for (int32_t i = 0; i < kNesCameraKeys; ++i)
    binds_key_name(nes_keybinds_extra_key(bindings_path(m), i), m->labels.extra_key[i], kLauncherLabelSize);
}

// ---- PlayStation and N64 pads. ----

void binds_psx_load_pad_profile(LauncherModel* m, int32_t player) {
  if (!is(m, "psx")) return;
  int32_t p = std::clamp(player, 0, kLauncherPlayers - 1);
  if (!on_pad(m, p) || !guid_of(m, p)[0]) return;
  rebuild_pad_paths();
  char name[64];
  psx_pad_device_name(g_psx_pad_path, guid_of(m, p), name, sizeof name);
  if (binds_pad_name_usable(name)) binds_copy(m->pad_name[p], sizeof m->pad_name[p], name);
  m->settings.deadzone_percent[p] = psx_pad_deadzone(g_psx_pad_path, guid_of(m, p));
  binds_refresh_player_labels(m, p + 1);
}

void binds_psx_name_pads(LauncherModel* m) {
  if (!is(m, "psx")) return;
  rebuild_pad_paths();
  for (int32_t p = 0; p < kLauncherPlayers; ++p) {
    if (!on_pad(m, p) || !guid_of(m, p)[0] || binds_pad_name_usable(m->pad_name[p])) continue;
    char name[64];
    psx_pad_device_name(g_psx_pad_path, guid_of(m, p), name, sizeof name);
    default_name_if_unusable(name, guid_of(m, p), m->pad_name[p], sizeof m->pad_name[p]);
  }
}

void binds_n64_forget_pad(LauncherModel* m, int32_t player) { forget_pad(m, player, false); }
void binds_psx_forget_pad(LauncherModel* m, int32_t player) { forget_pad(m, player, true); }
void binds_n64_rename_pad(LauncherModel* m, int32_t player, const char* name) { rename_pad(m, player, name, false); }
void binds_psx_rename_pad(LauncherModel* m, int32_t player, const char* name) { rename_pad(m, player, name, true); }
bool binds_n64_save_pad(LauncherModel* m, int32_t player) { return save_pad(m, player, false); }
bool binds_psx_save_pad(LauncherModel* m, int32_t player) { return save_pad(m, player, true); }

bool binds_psx_save_keyboard(LauncherModel* m, int32_t player) {
  if (!is(m, "psx") || player < 1 || player > kLauncherPlayers) return false;
  bool written = psx_keybinds_save(bindings_path(m));
  binds_refresh_player_labels(m, player);
  return written;
}

void binds_psx_assign_pads(LauncherModel* m, const QelGamepadItem* pads, int32_t count) {
  if (!is(m, "psx")) return;
  if (!pads) count = 0;
  rebuild_pad_paths();
  int32_t seats = launcher_seat_count(m);
  for (int32_t p = 0; p < seats && p < kLauncherPlayers; ++p) {
    if (!on_pad(m, p)) continue;
    if (!guid_of(m, p)[0]) {
      if (count > 0) {
        const QelGamepadItem* pick = nullptr;
        for (int32_t i = 0; i < count && !pick; ++i)
          if (pads[i].guid[0] && !binds_guid_assigned_elsewhere(m, p, pads[i].guid)) pick = &pads[i];
        if (!pick) pick = &pads[0];
        launcher_player_input_source_set(m, p, 2, (int32_t)pick->id, pick->name, pick->guid);
      } else {
        char guid[40], name[64];
        for (int32_t i = 0; psx_pad_device_at(g_psx_pad_path, i, guid, sizeof guid, name, sizeof name); ++i) {
          if (binds_guid_assigned_elsewhere(m, p, guid)) continue;
          char stored[64];
          psx_pad_device_name(g_psx_pad_path, guid, stored, sizeof stored);
          default_name_if_unusable(stored, guid, name, sizeof name);
          launcher_player_input_source_set(m, p, 2, 0, name, guid);
          break;
        }
      }
      if (!guid_of(m, p)[0]) continue;
    }
    const char* guid = guid_of(m, p);
    if (const QelGamepadItem* pad = pad_with_guid(pads, count, guid)) {
      m->pad_instance[p] = (int32_t)pad->id;
      m->settings.chosen_gamepad[p] = (int32_t)pad->id + 1;
      if (psx_pad_name_is_custom(g_psx_pad_path, guid)) {
        char stored[64];
        psx_pad_device_name(g_psx_pad_path, guid, stored, sizeof stored);
        if (stored[0]) binds_copy(m->pad_name[p], sizeof m->pad_name[p], stored);
      } else if (binds_pad_name_usable(pad->name) && std::strcmp(pad->name, m->pad_name[p]) != 0) {
        binds_copy(m->pad_name[p], sizeof m->pad_name[p], pad->name);
        psx_pad_note_device(g_psx_pad_path, guid, pad->name, -1);
      }
    } else {
      char stored[64];
      psx_pad_device_name(g_psx_pad_path, guid, stored, sizeof stored);
      if (binds_pad_name_usable(stored))
        binds_copy(m->pad_name[p], sizeof m->pad_name[p], stored);
      else if (!binds_pad_name_usable(m->pad_name[p]))
        binds_default_pad_name(guid, m->pad_name[p], sizeof m->pad_name[p]);
      m->pad_instance[p] = 0;
    }
  }
}

void binds_psx_commit_pads(LauncherModel* m, const QelGamepadItem* pads, int32_t count) {
  if (!is(m, "psx")) return;
  if (!pads) count = 0;
  rebuild_pad_paths();
  bool first_pad_player = true;
  for (int32_t p = 0; p < kLauncherPlayers; ++p) {
    if (!on_pad(m, p)) continue;
    if (!guid_of(m, p)[0] && count > 0) {
      const QelGamepadItem* pick = nullptr;
      if (!first_pad_player)
        for (int32_t i = 0; i < count && !pick; ++i) {
          bool taken = false;
          for (int32_t q = 0; q < p; ++q) taken = taken || (on_pad(m, q) && std::strcmp(guid_of(m, q), pads[i].guid) == 0);
          if (!taken) pick = &pads[i];
        }
      if (!pick) pick = &pads[0];
      launcher_player_input_source_set(m, p, 2, (int32_t)pick->id, pick->name, pick->guid);
    }
    first_pad_player = false;
    const char* guid = guid_of(m, p);
    if (!guid[0]) continue;
    bool custom = psx_pad_name_is_custom(g_psx_pad_path, guid);
    char name[64];
    if (custom) {
      char stored[64];
      psx_pad_device_name(g_psx_pad_path, guid, stored, sizeof stored);
      if (stored[0])
        binds_copy(name, sizeof name, stored);
      else
        binds_default_pad_name(guid, name, sizeof name);
    } else {
      default_name_if_unusable(m->pad_name[p], guid, name, sizeof name);
      if (const QelGamepadItem* pad = pad_with_guid(pads, count, guid)) {
        if (pad->name[0]) {
          binds_copy(name, sizeof name, pad->name);
          binds_copy(m->pad_name[p], sizeof m->pad_name[p], pad->name);
        }
        m->pad_instance[p] = (int32_t)pad->id;
        m->settings.chosen_gamepad[p] = (int32_t)pad->id + 1;
      }
    }
    psx_pad_save_device(g_psx_pad_path, guid, name, custom ? 1 : 0, std::clamp(m->settings.deadzone_percent[p], 0, 100));
  }
}

bool binds_psx_pad_device_at(int32_t index, char* guid, size_t guid_size, char* name, size_t name_size) {
  rebuild_pad_paths();
  return psx_pad_device_at(g_psx_pad_path, index, guid, guid_size, name, name_size);
}

int32_t binds_psx_pad_device_count(void) {
  rebuild_pad_paths();
  return psx_pad_device_count(g_psx_pad_path);
}

bool binds_psx_pad_name_is_custom(const char* guid) {
  if (!guid || !*guid) return false;
  rebuild_pad_paths();
  return psx_pad_name_is_custom(g_psx_pad_path, guid);
}
