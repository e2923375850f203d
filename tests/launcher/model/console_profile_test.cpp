// Console families: which profile a platform name selects, the console-id aliases, and the family
// fields a console id writes into a fresh descriptor.
#include "launcher/model/console_profile.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

struct ProfileCase {
  const char* platform_name;
  int32_t needs_bios;
  int32_t window_size;
  const char* profile_id;
};

// Profile lookup matches the whole platform name without regard to case, and several names can
// select one profile. A name that matches nothing falls back on the flags: needs_bios alone, or
// the window-size capability, selects psx, and no flag selects snes. A trailing space, an empty
// name and a null name all count as matching nothing.
TEST(ConsoleProfile, PlatformNameSelectsTheProfile) {
  const ProfileCase cases[] = {
      {"SUPER NINTENDO", 0, 0, "snes"},
      {"super nintendo", 0, 0, "snes"},
      {"FAMICOM DISK SYSTEM", 0, 0, "nes"},
      {"Nintendo", 0, 0, "nes"},
      {"GENESIS", 0, 0, "genesis"},
      {"GAME BOY", 0, 0, "gb"},
      {"game boy color", 0, 0, "gbc"},
      {"NINTENDO DS", 0, 0, "nds"},
      {"MASTER SYSTEM", 0, 0, "smsgg"},
      {"VIRTUAL BOY", 0, 0, "vb"},
      {"SUPER NINTENDO ", 0, 0, "snes"},  // not the whole name: falls back, no flags -> SNES
      {"SATURN", 1, 0, "psx"},            // unknown name with only needs-BIOS
      {"SATURN", 0, 0, "snes"},
      {nullptr, 0, 1, "psx"},
      {"", 0, 0, "snes"},
      {"PLAYSTATION", 0, 0, "psx"},
  };
  // Each row starts from a zeroed descriptor, so only the three fields the row sets can steer the
  // choice.
  for (const ProfileCase& c : cases) {
    LauncherDescriptor d{};
    d.platform_name = c.platform_name;
    d.needs_bios = c.needs_bios;
    d.window_size_capability = c.window_size;
    // The row's name is streamed after the check so a failure shows which row failed; a null name
    // is printed as "(null)" because streaming a null char pointer is undefined.
    EXPECT_STREQ(launcher_find_console_profile(&d)->console_id, c.profile_id)
        << (c.platform_name ? c.platform_name : "(null)");
  }
  // Even a null descriptor gets a profile (snes), so the result can be dereferenced without a
  // check.
  EXPECT_STREQ(launcher_find_console_profile(nullptr)->console_id, "snes");
}

// The matcher is a pointer to one of the console_id_is_* predicates, so a single table covers
// every family.
struct AliasCase {
  int32_t (*matcher)(const char*);
  const char* id;
  int32_t expected;
};

// Each predicate accepts its aliases only as the whole text, in any case. An inner or trailing
// space fails, and so does a neighbouring family's id ("gbc" is not gb, "snes" is not nes). Empty
// and null ids give 0.
TEST(ConsoleProfile, ConsoleIdAliasesMatchWholeTextsWithoutCase) {
  const AliasCase cases[] = {
      {console_id_is_genesis, "MD", 1},        {console_id_is_genesis, "megadrive", 1},
      {console_id_is_genesis, "MegaDrive", 1}, {console_id_is_genesis, "mega drive", 0},
      {console_id_is_genesis, "md ", 0},       {console_id_is_snes, "SFC", 1},
      {console_id_is_snes, "supernintendo", 1}, {console_id_is_snes, "super nintendo", 0},
      {console_id_is_psx, "PS1", 1},           {console_id_is_psx, "ps2", 0},
      {console_id_is_nes, "Famicom", 1},       {console_id_is_nes, "snes", 0},
      {console_id_is_gb, "DMG", 1},            {console_id_is_gb, "gbc", 0},
      {console_id_is_gbc, "CGB", 1},           {console_id_is_nds, "DS", 1},
      {console_id_is_nds, "nintendods", 1},    {console_id_is_snes, "", 0},
      {console_id_is_snes, nullptr, 0},
  };
  for (const AliasCase& c : cases) EXPECT_EQ(c.matcher(c.id), c.expected) << (c.id ? c.id : "(null)");
}

struct FamilyCase {
  const char* id;
  int32_t result;
  const char* platform_name;
  const char* short_id;
  const char* media;
};

// A known id returns 1 and writes platform_name, console_id and media_noun. Some families (snes,
// sms, GG, virtualboy) leave console_id null; others write their short id. The seeded "stale" id
// never survives. An unknown or null id returns 0, keeps platform_name, and still ends with a null
// console_id and the media noun "ROM".
TEST(ConsoleProfile, ConsoleIdFillsTheFamilyFields) {
  const FamilyCase cases[] = {
      {"snes", 1, "SUPER NINTENDO", nullptr, "ROM"},
      {"sms", 1, "MASTER SYSTEM", nullptr, "ROM"},
      {"GG", 1, "MASTER SYSTEM", nullptr, "ROM"},
      {"virtualboy", 1, "VIRTUAL BOY", nullptr, "ROM"},
      {"playstation", 1, "PLAYSTATION", "psx", "Disc"},
      {"gameboyadvance", 1, "GAME BOY ADVANCE", "gba", "ROM"},
      {"nintendo64", 1, "NINTENDO 64", "n64", "ROM"},
      {"famicom", 1, "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM"},
      {"md", 1, "SEGA GENESIS", "genesis", "ROM"},
      {"cgb", 1, "GAME BOY COLOR", "gbc", "ROM"},
      {"dmg", 1, "GAME BOY", "gb", "ROM"},
      {"ds", 1, "NINTENDO DS", "nds", "ROM"},
      {"xyz", 0, "untouched", nullptr, "ROM"},
      {nullptr, 0, "untouched", nullptr, "ROM"},
  };
  for (const FamilyCase& c : cases) {
    LauncherDescriptor d{};
    d.platform_name = "untouched";
    d.console_id = "stale";
    EXPECT_EQ(launcher_descriptor_set_console(c.id, &d), c.result) << (c.id ? c.id : "(null)");
    EXPECT_STREQ(d.platform_name, c.platform_name);
    EXPECT_STREQ(d.console_id, c.short_id);
    EXPECT_STREQ(d.media_noun, c.media);
    // What the family wrote selects that family's profile again.
    if (c.result) {
      // Round trip: the platform name the family wrote must lead lookup back to a profile with
      // that same name.
      EXPECT_STREQ(launcher_find_console_profile(&d)->platform_name, c.platform_name);
    }
  }
  // A null descriptor is refused with 0 rather than written through.
  EXPECT_EQ(launcher_descriptor_set_console("snes", nullptr), 0);
}

TEST(ConsoleProfile, FamilyFlagsFollowTheConsole) {
  LauncherDescriptor snes{};
  launcher_descriptor_set_console("snes", &snes);
  EXPECT_EQ(snes.launcher_flag, 1);
  EXPECT_EQ(snes.needs_bios, 0);

  LauncherDescriptor psx{};
  // Both flags are seeded to 1 so the checks below show that psx clears them, not merely that it
  // leaves them alone.
  psx.launcher_flag = 1;
  psx.rewind_capability = 1;
  launcher_descriptor_set_console("psx", &psx);
  EXPECT_EQ(psx.needs_bios, 1);
  EXPECT_EQ(psx.controller_type_capability, 1);
  EXPECT_EQ(psx.launcher_flag, 0);
  EXPECT_EQ(psx.rewind_capability, 0);

  LauncherDescriptor nds{};
  launcher_descriptor_set_console("nds", &nds);
  // ASSERT rather than EXPECT, because the two lines below index the first two assist rows.
  ASSERT_EQ(nds.assist_action_count, 2);
  EXPECT_STREQ(nds.assist_actions[0], "Virtual Stylus");
  EXPECT_STREQ(nds.assist_actions[1], "Virtual Stylus Tap");
  // Only nonzero is checked: the actual default key and pad codes are not pinned here.
  EXPECT_NE(nds.assist_default_keys[0], 0);
  EXPECT_NE(nds.assist_default_pads[1], 0);
  EXPECT_EQ(nds.max_players, 1);
  EXPECT_EQ(nds.bindings_in_settings, 1);
}

// For each profile this checks its action count and its last action row, whose index field must
// equal its position in the table. It also checks the player limit, that the null-terminated
// dashboard page list holds at least two pages, and that the first controller page is
// "controller_config".
TEST(ConsoleProfile, ProfilesCarryTheirActionRows) {
  struct RowCase {
    const char* platform_name;
    int32_t actions;
    int32_t last_index_name_row;
    const char* last_name;
    int32_t max_players;
  };
  const RowCase cases[] = {
      {"SUPER NINTENDO", 12, 11, "Select", 2},     {"PLAYSTATION", 24, 23, "R-Stick Right", 8},
      {"NINTENDO 64", 18, 17, "Stick Right", 4},   {"VIRTUAL BOY", 14, 13, "Select", 4},
      {"GAME BOY ADVANCE", 10, 9, "R", 1},          {"NINTENDO ENTERTAINMENT SYSTEM", 8, 7, "Y", 4},
      {"GAME BOY", 8, 7, "Y", 1},                   {"SEGA GENESIS", 12, 11, "Select", 4},
  };
  for (const RowCase& c : cases) {
    LauncherDescriptor d{};
    d.platform_name = c.platform_name;
    const ConsoleProfile* p = launcher_find_console_profile(&d);
    ASSERT_EQ(p->action_count, c.actions) << c.platform_name;
    EXPECT_STREQ(p->actions[c.last_index_name_row].name, c.last_name) << c.platform_name;
    EXPECT_EQ(p->actions[c.last_index_name_row].index, c.last_index_name_row);
    EXPECT_EQ(p->max_players, c.max_players) << c.platform_name;
    // dashboard_pages ends with a null entry; pages counts the entries before it.
    int pages = 0;
    while (p->dashboard_pages[pages]) ++pages;
    EXPECT_GE(pages, 2);
    EXPECT_STREQ(p->controller_pages[0], "controller_config");
  }
}

// A page asks about the family of whatever profile the model holds, including a blank one.
TEST(ConsoleProfile, ProfileIsAnswersForMissingIds) {
  LauncherDescriptor d{};
  d.platform_name = "PLAYSTATION";
  const ConsoleProfile* psx = launcher_find_console_profile(&d);
  // A value-initialised profile whose console_id is null, standing for a model that holds no
  // family yet.
  const ConsoleProfile blank{};
  struct Case {
    const ConsoleProfile* profile;
    const char* id;
    bool expected;
  };
  // launcher_profile_is compares ids case-sensitively ("PSX" fails). It answers false for a null
  // profile, a null id, or a profile without a console_id.
  const Case cases[] = {
      {psx, "psx", true},     {psx, "snes", false},    {psx, "PSX", false}, {psx, nullptr, false},
      {&blank, "psx", false}, {&blank, nullptr, false}, {nullptr, "psx", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(launcher_profile_is(c.profile, c.id), c.expected)
        << (c.profile ? (c.profile->console_id ? c.profile->console_id : "(blank)") : "(none)") << " / "
        << (c.id ? c.id : "(null)");
}

}  // namespace
