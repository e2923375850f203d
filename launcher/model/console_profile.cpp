/*
 * Maps a host's console descriptor to one of eleven fixed console profiles and fills a fresh
 * descriptor's family fields from a console-id alias. The tables at the top are shared between
 * profiles: several consoles borrow the first N rows of the SNES action table, and page, screen
 * and file-pattern lists are reused by pointer. launcher_find_console_profile matches the
 * descriptor's platform display name against each profile's accepted names, so it depends on
 * launcher_descriptor_set_console having written one of those names. When no name matches, the
 * capability flags decide between the disc profile and the SNES profile.
 */
#include "launcher/model/console_profile.h"

#include <cstring>
#include <initializer_list>

#include "services/text_compare.h"

namespace {

// Each row pairs a label with its slot index, and the indices run 0..11 in order. Profiles that
// pass this table with a smaller count (GBA 10, NES 8, GB 8) use only its leading rows.
constexpr ConsoleAction kSnesActions[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};
// The 24 rows reach the 24-action ceiling noted on ConsoleProfile::action_count.
constexpr ConsoleAction kPsxActions[] = {
    {"Up", 0},           {"Down", 1},           {"Left", 2},           {"Right", 3},
    {"Triangle", 4},     {"Circle", 5},         {"Cross", 6},          {"Square", 7},
    {"L1", 8},           {"L2", 9},             {"R1", 10},            {"R2", 11},
    {"L3", 12},          {"R3", 13},            {"Start", 14},         {"Select", 15},
    {"L-Stick Up", 16},  {"L-Stick Down", 17},  {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20},  {"R-Stick Down", 21},  {"R-Stick Left", 22},  {"R-Stick Right", 23},
};
constexpr ConsoleAction kN64Actions[] = {
    {"A", 0},           {"B", 1},            {"Z", 2},            {"Start", 3},        {"D-Pad Up", 4},
    {"D-Pad Down", 5},  {"D-Pad Left", 6},   {"D-Pad Right", 7},  {"L", 8},            {"R", 9},
    {"C-Up", 10},       {"C-Down", 11},      {"C-Left", 12},      {"C-Right", 13},     {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16},  {"Stick Right", 17},
};
// The pad has two directional sets, named by side, so it gets its own table instead of borrowing
// the SNES rows.
constexpr ConsoleAction kVbActions[] = {
    {"Left Up", 0},  {"Left Down", 1},  {"Left Left", 2},  {"Left Right", 3},  {"Right Up", 4},
    {"Right Down", 5}, {"Right Left", 6}, {"Right Right", 7}, {"A", 8},          {"B", 9},
    {"L", 10},       {"R", 11},         {"Start", 12},     {"Select", 13},
};
// Each entry is an id, a display name and that type's own action count.
constexpr ControllerType kGenesisTypes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

// Page lists end in nullptr rather than carrying a count, so readers must stop at the terminator.
constexpr const char* kDashboardGameController[] = {"game", "controller", nullptr};
constexpr const char* kDashboardPsx[] = {"game", "controller", "save", nullptr};
constexpr const char* kDashboardN64[] = {"game", "controller", "tpak", nullptr};
constexpr const char* kDashboardNds[] = {"game", "controller", "identity", nullptr};
constexpr const char* kSettingsSnes[] = {"video", "audio", "hotkeys", nullptr};
constexpr const char* kSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
constexpr const char* kSettingsGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
constexpr const char* kSettingsVideoAudio[] = {"video", "audio", nullptr};
constexpr const char* kSettingsSystem[] = {"video", "audio", "system", nullptr};
constexpr const char* kSettingsNds[] = {"video", "audio", "input", nullptr};
constexpr const char* kControllerPages[] = {"controller_config", nullptr};

// These screen-model lists carry no terminator; TW_LIST supplies their count in the profile.
constexpr const char* kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
constexpr const char* kGbScreens[] = {"DMG",          "Game Boy Pocket", "Game Boy Light",           "Black & White",
                                      "Amber (Phosphor)", "Super Game Boy", "Super Game Boy (No Border)"};

// File patterns can overlap between consoles ("*.bin" appears for PSX, GBA, Genesis and VB), so a
// pattern alone does not identify the console.
constexpr const char* kSnesFiles[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
constexpr const char* kPsxFiles[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
constexpr const char* kGbaFiles[] = {"*.gba", "*.agb", "*.bin"};
constexpr const char* kN64Files[] = {"*.z64", "*.n64", "*.v64"};
constexpr const char* kNesFiles[] = {"*.nes"};
constexpr const char* kGenesisFiles[] = {"*.bin", "*.md", "*.gen", "*.smd"};
constexpr const char* kGbFiles[] = {"*.gb", "*.gbc", "*.sgb"};
constexpr const char* kNdsFiles[] = {"*.nds", "*.srl"};
constexpr const char* kVbFiles[] = {"*.vb", "*.vboy", "*.bin"};
// Per the ConsoleProfile field comment, a non-null list replaces the default "Software"/"OpenGL"
// pair, so it must hold exactly two names.
constexpr const char* kNesRenderers[] = {"Accelerated", "Software"};

// Expands to the array and its element count, e.g. TW_LIST(kNesFiles) gives kNesFiles, 1; on a
// pointer the count would be wrong, which is why borrowed action prefixes pass an explicit count
// instead.
#define TW_LIST(list) list, (int32_t)(sizeof(list) / sizeof((list)[0]))

// Fields in order: id, name, media, actions, pictures, players, keys per action, controller types,
// seats to four, save media, card scan, 1..16 option, disc, fallback disc id, hotkey mask, pages,
// screen models, file patterns, renderer names, audio option, brand and wordmark images.
const ConsoleProfile kSnes = {"snes", "SUPER NINTENDO", "ROM", TW_LIST(kSnesActions), "pad.tga", nullptr, nullptr,
                              2, 1, nullptr, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0xC7FF, kDashboardGameController,
                              kSettingsSnes, kControllerPages, nullptr, 0, TW_LIST(kSnesFiles),
                              "SNES ROM (.sfc .smc .fig .swc)", nullptr, 0, "", ""};
// The only profile with the analog and digital pad pictures, save_media_mode 2 with two memory
// cards, and disc_console set, which content.cpp's IsDiscConsole tests.
const ConsoleProfile kPsx = {"psx", "PLAYSTATION", "Disc", TW_LIST(kPsxActions), "pad.tga", "pad_analog.tga",
                             "pad_digital.tga", 8, 2, nullptr, 0, 0, 2, 2, nullptr, 0, 1, nullptr, 0x2C391,
                             kDashboardPsx, kSettingsPsx, kControllerPages, nullptr, 0, TW_LIST(kPsxFiles),
                             "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)", nullptr, 1, "brand_psx.tga", ""};
// GBA borrows the SNES action table with a count of 10, Up through R, so no Start or Select rows
// are listed.
const ConsoleProfile kGba = {"gba", "GAME BOY ADVANCE", "ROM", kSnesActions, 10, "pad_gba.tga", nullptr, nullptr,
                             1, 0, nullptr, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0x3F5, kDashboardGameController,
                             kSettingsGba, kControllerPages, TW_LIST(kGbaScreens), TW_LIST(kGbaFiles),
                             "Game Boy Advance ROM (.gba)", nullptr, 0, "", ""};
const ConsoleProfile kN64 = {"n64", "NINTENDO 64", "ROM", TW_LIST(kN64Actions), "pad_n64.tga", nullptr, nullptr,
                             4, 1, nullptr, 0, 1, 1, 1, nullptr, 0, 0, nullptr, 0, kDashboardN64,
                             kSettingsVideoAudio, kControllerPages, nullptr, 0, TW_LIST(kN64Files),
                             "N64 ROM (.z64 .n64 .v64)", nullptr, 0, "", "wordmark_n64.tga"};
const ConsoleProfile kNes = {"nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", kSnesActions, 8, "pad_nes.tga",
                             nullptr, nullptr, 4, 0, nullptr, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0,
                             kDashboardGameController, kSettingsSystem, kControllerPages, nullptr, 0,
                             TW_LIST(kNesFiles), "NES ROM (.nes)", kNesRenderers, 1, "brand_nes.tga", ""};
// Genesis is the only profile with controller types; its twelve borrowed actions cover every SNES
// row.
const ConsoleProfile kGenesis = {"genesis", "SEGA GENESIS", "ROM", kSnesActions, 12, "pad_genesis.tga", nullptr,
                                 nullptr, 4, 1, TW_LIST(kGenesisTypes), 0, 1, 1, nullptr, 1, 0, nullptr, 0,
                                 kDashboardGameController, kSettingsVideoAudio, kControllerPages, nullptr, 0,
                                 TW_LIST(kGenesisFiles), "Sega Genesis ROM (.bin/.md/.gen/.smd)", nullptr, 0,
                                 "brand_genesis.tga", ""};
// GB and GBC share the screen models and file patterns; only the names, pictures and description
// differ.
const ConsoleProfile kGb = {"gb", "GAME BOY", "ROM", kSnesActions, 8, "pad_gb.tga", nullptr, nullptr, 1, 2,
                            nullptr, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0, kDashboardGameController,
                            kSettingsSystem, kControllerPages, TW_LIST(kGbScreens), TW_LIST(kGbFiles),
                            "Game Boy ROM (.gb/.gbc)", nullptr, 0, "brand_gb.tga", ""};
const ConsoleProfile kGbc = {"gbc", "GAME BOY COLOR", "ROM", kSnesActions, 8, "pad_gbc.tga", nullptr, nullptr, 1,
                             2, nullptr, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0, kDashboardGameController,
                             kSettingsSystem, kControllerPages, TW_LIST(kGbScreens), TW_LIST(kGbFiles),
                             "Game Boy Color ROM (.gbc/.gb)", nullptr, 0, "brand_gbc.tga", ""};
// Save media mode and count are 0 here, so this profile offers no cartridge or memory-card save
// media.
const ConsoleProfile kNds = {"nds", "NINTENDO DS", "ROM", kSnesActions, 12, "pad_nds.tga", nullptr, nullptr, 1, 0,
                             nullptr, 0, 0, 0, 0, nullptr, 0, 0, nullptr, 0, kDashboardNds, kSettingsNds,
                             kControllerPages, nullptr, 0, TW_LIST(kNdsFiles), "Nintendo DS ROM (.nds .srl)",
                             nullptr, 1, "brand_nds.tga", ""};
const ConsoleProfile kVb = {"vb", "VIRTUAL BOY", "ROM", TW_LIST(kVbActions), "pad.tga", nullptr, nullptr, 4, 1,
                            nullptr, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0x7FF, kDashboardGameController,
                            kSettingsSnes, kControllerPages, nullptr, 0, TW_LIST(kVbFiles),
                            "Virtual Boy ROM (.vb .vboy .bin)", nullptr, 0, "", ""};
// This profile has no file patterns and a null file description, so nothing here filters files for
// it.
const ConsoleProfile kSmsgg = {"smsgg", "MASTER SYSTEM", "ROM", kSnesActions, 12, "pad.tga", nullptr, nullptr, 2,
                               0, nullptr, 0, 0, 0, 0, nullptr, 0, 0, nullptr, 0x7FF, kDashboardGameController,
                               kSettingsSnes, kControllerPages, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, "", ""};

#undef TW_LIST

// Null id gives false. Each name is compared as whole text with case ignored, so "SNES" matches
// "snes" but "snes2" does not.
bool MatchesAny(const char* id, std::initializer_list<const char*> names) {
  if (!id) return false;
  for (const char* name : names)
    if (text_equals_nocase(id, name)) return true;
  return false;
}

// One lookup row: every accepted platform display name for a profile.
struct NamedProfile {
  std::initializer_list<const char*> names;
  const ConsoleProfile* profile;
};

// The Nintendo DS defaults of its two stylus actions: the T and Y keys, the right stick click and
// the right shoulder.
constexpr const char* kNdsAssistActions[] = {"Virtual Stylus", "Virtual Stylus Tap"};
constexpr int32_t kNdsAssistKeys[2] = {23, 28};
constexpr int32_t kNdsAssistPads[2] = {9, 11};

}  // namespace

// A null descriptor yields the SNES profile, so callers always get a non-null profile.
const ConsoleProfile* launcher_find_console_profile(const LauncherDescriptor* d) {
  if (!d) return &kSnes;
  static const NamedProfile kByName[] = {
      {{"PLAYSTATION"}, &kPsx},
      {{"SUPER NINTENDO"}, &kSnes},
      {{"NINTENDO 64"}, &kN64},
      {{"SEGA GENESIS", "GENESIS"}, &kGenesis},
      {{"GAME BOY ADVANCE"}, &kGba},
      {{"NINTENDO ENTERTAINMENT SYSTEM", "NINTENDO", "FAMICOM", "FAMICOM DISK SYSTEM"}, &kNes},
      {{"GAME BOY COLOR"}, &kGbc},
      {{"GAME BOY"}, &kGb},
      {{"NINTENDO DS"}, &kNds},
      {{"MASTER SYSTEM"}, &kSmsgg},
      {{"VIRTUAL BOY"}, &kVb},
  };
  // Matching is by whole name, so "GAME BOY" never catches "GAME BOY COLOR"; the first row that
  // matches wins.
  for (const NamedProfile& entry : kByName)
    if (MatchesAny(d->platform_name, entry.names)) return entry.profile;
  // An unnamed console that asks for the options only the disc consoles use is taken for one.
  bool disc_like = d->controller_type_capability || d->window_size_capability || d->renderer_capability ||
                   d->supersampling_capability || d->internal_resolution_capability || d->needs_bios;
  return disc_like ? &kPsx : &kSnes;
}

// These alias sets only decide the family. GBA, N64, Master System and Virtual Boy aliases are
// tested inline in launcher_descriptor_set_console instead.
int32_t console_id_is_snes(const char* id) { return MatchesAny(id, {"snes", "sfc", "supernintendo"}); }
int32_t console_id_is_psx(const char* id) { return MatchesAny(id, {"psx", "ps1", "playstation"}); }
int32_t console_id_is_nes(const char* id) { return MatchesAny(id, {"nes", "famicom", "nintendoentertainmentsystem"}); }
int32_t console_id_is_genesis(const char* id) { return MatchesAny(id, {"genesis", "megadrive", "md", "segagenesis"}); }
int32_t console_id_is_gb(const char* id) { return MatchesAny(id, {"gb", "gameboy", "dmg"}); }
int32_t console_id_is_gbc(const char* id) { return MatchesAny(id, {"gbc", "gameboycolor", "cgb"}); }
int32_t console_id_is_nds(const char* id) { return MatchesAny(id, {"nds", "nintendods", "ds"}); }

// Unlike the alias matchers this comparison is exact and case-sensitive, and profiles with a null
// console_id (SNES, Master System, VB) never match.
bool launcher_profile_is(const ConsoleProfile* profile, const char* console_id) {
  return profile && profile->console_id && console_id && std::strcmp(profile->console_id, console_id) == 0;
}

// Only the chosen family's fields are written; the others keep whatever the caller zeroed. The PSX
// branch writes its zeros explicitly as well, so its capability set does not depend on that. An
// unmatched id clears console_id, sets the media noun to "ROM" and leaves platform_name untouched.
int32_t launcher_descriptor_set_console(const char* id, LauncherDescriptor* d) {
  if (!d) return 0;
  // Sets the three family fields together, so each family's display name is one
  // launcher_find_console_profile recognises.
  auto family = [d](const char* name, const char* short_id, const char* media) {
    d->platform_name = name;
    d->console_id = short_id;
    d->media_noun = media;
  };
  if (console_id_is_psx(id)) {
    family("PLAYSTATION", "psx", "Disc");
    d->controller_type_capability = 1;
    d->controller_type_per_player = 1;
    d->window_size_capability = 1;
    d->renderer_capability = 1;
    d->supersampling_capability = 0;
    d->internal_resolution_capability = 0;
    d->needs_bios = 1;
    d->shared_deadzone_steps = 1;
    d->vsync_capability = 1;
    d->sbi_capability = 1;
    d->launcher_flag = 0;
    d->aspect_mask = 0;
    d->fmv_filter_capability = 0;
    d->screen_model_capability = 0;
    d->scanlines_capability = 0;
    d->rewind_capability = 0;
  } else if (console_id_is_snes(id)) {
    // Leaving console_id null here means launcher_profile_is never recognises this family by id;
    // the profile is still found by its platform name.
    family("SUPER NINTENDO", nullptr, "ROM");
    d->launcher_flag = 1;
  } else if (MatchesAny(id, {"gba", "gameboyadvance"})) {
    family("GAME BOY ADVANCE", "gba", "ROM");
    d->max_players = 1;
    d->screen_model_capability = 1;
    d->needs_bios = 1;
  } else if (MatchesAny(id, {"n64", "nintendo64"})) {
    family("NINTENDO 64", "n64", "ROM");
    d->renderer_capability = 1;
    d->supersampling_capability = 1;
    d->internal_resolution_capability = 1;
    d->antialiasing_capability = 1;
  } else if (console_id_is_nes(id)) {
    family("NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM");
    d->integer_scaling_capability = 1;
    d->hd_textures_capability = 1;
    d->renderer_capability = 1;
  } else if (console_id_is_genesis(id)) {
    family("SEGA GENESIS", "genesis", "ROM");
    d->controller_type_capability = 1;
    d->controller_type_per_player = 1;
    d->launcher_flag = 1;
  } else if (console_id_is_gbc(id)) {
    family("GAME BOY COLOR", "gbc", "ROM");
    d->max_players = 1;
    d->screen_model_capability = 1;
  } else if (console_id_is_gb(id)) {
    family("GAME BOY", "gb", "ROM");
    d->max_players = 1;
    d->screen_model_capability = 1;
  } else if (console_id_is_nds(id)) {
    family("NINTENDO DS", "nds", "ROM");
    // The action names point at the static table; the default keys and pads are copied element by
    // element into the descriptor's own arrays, matching assist_action_count of 2.
    d->assist_actions = kNdsAssistActions;
    d->assist_action_count = 2;
    for (int i = 0; i < 2; ++i) {
      d->assist_default_keys[i] = kNdsAssistKeys[i];
      d->assist_default_pads[i] = kNdsAssistPads[i];
    }
    d->max_players = 1;
    d->supersampling_capability = 1;
    d->internal_resolution_capability = 1;
    d->antialiasing_capability = 1;
    d->needs_bios = 1;
    d->virtual_stylus_capability = 1;
    d->bindings_in_settings = 1;
  } else if (MatchesAny(id, {"smsgg", "sms", "gg"})) {
    family("MASTER SYSTEM", nullptr, "ROM");
  } else if (MatchesAny(id, {"vb", "virtualboy"})) {
    family("VIRTUAL BOY", nullptr, "ROM");
  } else {
    d->console_id = nullptr;
    d->media_noun = "ROM";
    return 0;
  }
  return 1;
}
