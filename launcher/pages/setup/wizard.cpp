/*
 * Draws the first-run setup wizard, its progress modal and the two BIOS question modals as Dear
 * ImGui popups over a LauncherModel, and installs them into the page operation table. Each frame
 * qel_setup_wizard polls the job runner first, then shows either the progress modal while a job
 * runs or the wizard, which holds a toolchain page and a content page. The pages only read model
 * fields and call launcher_* functions; those calls change the flags that decide what is drawn
 * next frame. File pickers and the embedded browser come in through the nullable function pointers
 * defined here, and their buttons stay disabled with a hint while the pointer is null.
 */
#include "launcher/pages/setup/wizard.h"

#include <SDL3/SDL_misc.h>
#include <SDL3/SDL_stdinc.h>
#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "launcher/jobs/jobs.h"
#include "launcher/model/bios.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/widgets/file_picker.h"
#include "launcher/pages/dashboard/main_window.h"
#include "launcher/pages/setup/draw.h"
#include "launcher/widgets/widgets.h"

#ifndef TW_TOOLCHAIN_REPO_URL
// An empty address makes Link report the item as disabled and show "No release address is set for
// this build." on hover instead of opening a page.
#define TW_TOOLCHAIN_REPO_URL ""
#endif
#ifndef TW_TOOLCHAIN_RELEASES_URL
#define TW_TOOLCHAIN_RELEASES_URL ""
#endif

// These start null. The pages test the toolchain-zip picker, the game-file picker and the browser
// hook before calling them, and keep the matching control disabled or skipped while a pointer is
// still null.
void (*g_qel_pick_toolchain_zip)(LauncherModel* model) = nullptr;
void (*g_qel_pick_game_file)(LauncherModel* model, const char* title) = nullptr;
bool (*g_qel_wizard_embedded_browser)(LauncherModel* model, const QelTheme* theme) = nullptr;
void (*g_qel_pick_bios_file)(LauncherModel* model, const char* title, bool embedded) = nullptr;
void (*g_qel_pick_disc_file)(LauncherModel* model, int32_t index, const char* title, const char* const* patterns,
                             int32_t pattern_count, const char* description) = nullptr;

namespace {

using namespace qel_setup_draw;

// ImGui finds popups by this string, so OpenPopup, IsPopupOpen and BeginPopupModal must all pass
// the same constant. The string is also the popup's visible title.
constexpr const char* kWizardPopup = "First-run setup";
constexpr const char* kProgressPopup = "Setup progress";

// An empty status or error string is skipped. The closing 14-pixel gap is always added, so the
// buttons keep their place whether or not a message is shown.
void JobTexts(const LauncherModel* m, const QelTheme* theme) {
  if (m->status[0]) {
    Spacer(8.0f);
    WrappedText(theme, kSuccess, m->status);
  }
  if (m->error[0]) {
    Spacer(6.0f);
    WrappedText(theme, kWarning, m->error);
  }
  Spacer(14.0f);
}

// A null or empty noun falls back to "ROM", and GameOf falls back to "this game" the same way.
const char* NounOf(const LauncherModel* m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }
const char* GameOf(const LauncherModel* m) { return m->title && *m->title ? m->title : "this game"; }
bool ContentChosen(const LauncherModel* m) {
  // A selected, non-empty path still does not count while size_text reads exactly "--".
  return m->rom_selected && m->rom_path[0] && std::strcmp(m->size_text, "--") != 0;
}
// Returns false when no console profile is set.
bool DiscConsole(const LauncherModel* m) { return m->profile && m->profile->disc_console; }

// ---- Toolchain page ----

void ToolchainPage(LauncherModel* m, const QelTheme* theme) {
  // Update mode needs all three: tools installed, a newer pack found, and the user not having
  // declined it. It changes the heading, the text, the checkbox label, turns Next into Update and
  // adds the Skip button.
  bool update = m->tools_installed && m->update_available && !m->update_declined;
  char text[512];
  ImGui::PushStyleColor(ImGuiCol_Text, Color(theme, kAccent));
  ImGui::TextUnformatted(update ? "Toolchain update" : "Build tools");
  ImGui::PopStyleColor();
  std::snprintf(text, sizeof text,
                update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                         "install for this session, or install from an offline zip."
                       : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                         "(cmake-clang-v1), or provide a matching zip for offline setup.",
                GameOf(m));
  WrappedText(theme, kMuted, text);
  Spacer(12.0f);
  ImGui::TextUnformatted("1. Portable toolchain");
  WrappedText(theme, kMuted,
              "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
              "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release "
              "asset from the repo below).");
  // The version line shows whenever either version is known or an update is offered. A missing
  // value prints as a dash, and the line uses the warning colour in update mode and the success
  // colour otherwise.
  if (update || m->toolchain_version[0] || m->toolchain_latest[0]) {
    Spacer(4.0f);
    std::snprintf(text, 160, "Installed: %s   Latest: %s", m->toolchain_version[0] ? m->toolchain_version : "—",
                  m->toolchain_latest[0] ? m->toolchain_latest : "—");
    ColoredText(theme, update ? kWarning : kSuccess, text);
  }
  Spacer(4.0f);
  ColoredText(theme, kMuted, "Source / manual download:");
  ImGui::SameLine();
  Link(theme, "Ambervale/dunmark-toolchains", TW_TOOLCHAIN_REPO_URL);
  Spacer(6.0f);
  // auto_download is an integer field, so the checkbox edits a local bool that is written back
  // only when it changes. Turning automatic download on also clears any earlier error text.
  bool automatic = m->auto_download != 0;
  const char* check = update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc";
  if (ImGui::Checkbox(check, &automatic)) {
    m->auto_download = automatic ? 1 : 0;
    if (automatic) m->error[0] = '\0';
  }
  Observe(check, true);
  // The offline zip controls appear only while automatic download is off.
  if (!m->auto_download) {
    Spacer(8.0f);
    ImGui::TextUnformatted("Toolchain zip");
    WrappedText(theme, kMuted, "Select a cmake-clang-v1-*.zip from Ambervale/dunmark-toolchains releases.");
    Link(theme, "Open dunmark-toolchains releases", TW_TOOLCHAIN_RELEASES_URL);
    Spacer(4.0f);
    // StatusRow ends with SameLine, which places the Browse button on the same row after the path.
    StatusRow(theme, m->offline_zip[0] != '\0', m->offline_zip, "(none selected)", 320.0f);
    if (PaddedButton("Browse zip…##tc", ImVec2(128.0f, 32.0f), g_qel_pick_toolchain_zip != nullptr,
                     "The file picker is not part of this build yet."))
      g_qel_pick_toolchain_zip(m);
  }
  JobTexts(m, theme);
  // Readiness is decided by launcher_toolchain_step_ready. The wizard popup closes only if
  // starting the job actually set job_running; otherwise the page stays open, so JobTexts can show
  // any error on the next frame.
  if (Button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140.0f, 34.0f), launcher_toolchain_step_ready(m),
             "Enable automatic download or select a toolchain zip")) {
    launcher_start_toolchain_job(m);
    if (m->job_running) ImGui::CloseCurrentPopup();
  }
  // Skip appears only in update mode and hands the choice to launcher_toolchain_keep_current.
  if (update) {
    ImGui::SameLine();
    if (Button("Skip for now##tc_skip", ImVec2(140.0f, 34.0f), true, nullptr,
               "Keep the installed toolchain for this session."))
      launcher_toolchain_keep_current(m);
  }
}

// ---- Content page ----

void ContentHeader(const LauncherModel* m, const QelTheme* theme, int32_t kind, bool ready, bool bios_prep) {
  // The heading and paragraph are chosen in a fixed order: a BIOS prepare the model offers, then a
  // BIOS that needs a rebuild, then an already ready build, then first-time setup. kind comes from
  // qel_console_kind_from_name, where 1 is PlayStation, 2 Game Boy Advance, 3 Super Nintendo and 0
  // anything else.
  const char* noun = NounOf(m);
  const char* game = GameOf(m);
  char heading[192], paragraph[512];
  bool bios = m->needs_bios != 0;
  // When the model offers a prepare step, its own button title and note replace the fixed texts.
  if (bios_prep && launcher_bios_prepare_offered(m)) {
    std::snprintf(heading, sizeof heading, "%s", launcher_bios_prepare_button(m));
    std::snprintf(paragraph, sizeof paragraph, "%s", launcher_bios_prepare_note(m));
  } else if (bios_prep) {
    std::snprintf(heading, sizeof heading, "Rebuild required for this BIOS");
    std::snprintf(paragraph, sizeof paragraph,
                  "%s was built against a different BIOS. Keep your selection below and choose Generate & rebuild to "
                  "compile this one in (you need a disc image for that), or switch back to OpenBIOS to play now.",
                  game);
  } else if (ready) {
    if (bios) std::snprintf(heading, sizeof heading, "Confirm BIOS and %s", noun);
    else std::snprintf(heading, sizeof heading, "Confirm %s", noun);
    // A PlayStation build that needs a BIOS gets the disc-specific paragraph. Every other ready
    // build picks its text by needs_bios alone.
    if (kind == 1 && bios)
      std::snprintf(paragraph, sizeof paragraph,
                    "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a Redump-style "
                    ".cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks were cleared from "
                    "settings.",
                    game);
    else if (bios)
      std::snprintf(paragraph, sizeof paragraph,
                    "This build is already ready. Confirm a BIOS image and a playable %s below — previous picks were "
                    "cleared from settings.",
                    noun);
    else
      std::snprintf(paragraph, sizeof paragraph,
                    "This build is already ready. Confirm a playable %s below — the previous pick was cleared from "
                    "settings.",
                    noun);
  } else {
    std::snprintf(heading, sizeof heading, "Setup required");
    // Kind 3 is checked without needs_bios, so Super Nintendo always gets the ROM-only paragraph.
    // Kinds 1 and 2 get their own text only when a BIOS is needed.
    if (kind == 1 && bios)
      std::snprintf(paragraph, sizeof paragraph, "%s needs a %s to launch. You must legally own the dumps.", game, noun);
    else if (kind == 2 && bios)
      std::snprintf(paragraph, sizeof paragraph,
                    "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below "
                    "(you must legally own these dumps).",
                    game, noun);
    else if (kind == 3)
      std::snprintf(paragraph, sizeof paragraph,
                    "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                    "legally own this dump).",
                    game, noun);
    else if (bios)
      std::snprintf(paragraph, sizeof paragraph,
                    "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally "
                    "own these dumps).",
                    game, noun);
    else
      std::snprintf(paragraph, sizeof paragraph,
                    "%s needs a playable %s before you can launch. Pick your file below (you must legally own this "
                    "dump).",
                    game, noun);
  }
  ColoredText(theme, kAccent, heading);
  WrappedText(theme, kMuted, paragraph);
  Spacer(10.0f);
}

// Shared by the single-disc PlayStation step and the multi-disc list passed to qel_setup_discs.
constexpr const char* kPsxDumpNote =
    "PlayStation builds accept a Redump-style .cue with its .bin tracks, a .chd compressed dump or an official "
    "re-release .car image. A single-track .bin or .iso cannot become multitrack. The redumper tool makes such "
    "dumps from your own discs. Point Generate at the .cue.";
constexpr const char* kRedumperUrl = "https://github.com/superg/redumper";

// Whether a path ends in this extension, ignoring case.
bool HasExtension(const char* path, const char* extension) {
  // The n >= e test keeps the comparison from starting before the path. For "a/Track 1.BIN" and
  // ".bin", the last four characters ".BIN" are compared case-insensitively and match.
  size_t n = std::strlen(path), e = std::strlen(extension);
  return n >= e && SDL_strcasecmp(path + n - e, extension) == 0;
}

void ContentStep(LauncherModel* m, const QelTheme* theme, int32_t kind) {
  const char* noun = NounOf(m);
  // The content step is numbered 2 when the BIOS step is drawn above it, and 1 otherwise.
  const char* n = m->needs_bios ? "2" : "1";
  char text[256];
  int32_t discs = launcher_disc_count(m);
  // With more than one disc, the list, its six file patterns and the dump note go to
  // qel_setup_discs, and the single-file controls below are skipped.
  if (discs > 1) {
    static const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
    std::snprintf(text, sizeof text, "%s. Disc images (%d)", n, (int)discs);
    ImGui::TextUnformatted(text);
    qel_setup_discs(m, theme, kDiscPatterns, 6, "Disc image (.cue .bin .img .iso .car .chd)", kPsxDumpNote);
    return;
  }
  std::snprintf(text, sizeof text, "%s. %s image", n, noun);
  ImGui::TextUnformatted(text);
  if (kind == 1) {
    WrappedText(theme, kMuted, kPsxDumpNote);
    Link(theme, "Open redumper", kRedumperUrl);
  } else {
    WrappedText(theme, kMuted,
                kind == 2   ? "Select your verified Game Boy Advance ROM (.gba)."
                : kind == 3 ? "Select your Super Nintendo ROM (.sfc / .smc)."
                            : "Select your game ROM file.");
  }
  // On a disc console, a disc_verdict of 0 or 3 keeps the row at "Needed" even when content is
  // chosen.
  bool ok = ContentChosen(m) && !(DiscConsole(m) && (m->disc_verdict == 0 || m->disc_verdict == 3));
  StatusRow(theme, ok, m->rom_path, "(none selected)", 360.0f);
  char label[64];
  // The noun is cut to 47 characters before "##setup" is appended, so the text plus the
  // 7-character id suffix and the terminator (55 bytes) fit in the 64-byte buffer. The suffix
  // keeps the label text out of the widget id.
  std::snprintf(label, 48, "Browse %s", noun);
  std::strcat(label, "##setup");
  if (PaddedButton(label, ImVec2(128.0f, 32.0f), g_qel_pick_game_file != nullptr,
                   "The file picker is not part of this build yet.")) {
    char title[96];
    if (kind == 1) std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", noun);
    else std::snprintf(title, sizeof title, "Select %s", noun);
    g_qel_pick_game_file(m, title);
  }
  // The verdict panel gets the full remaining width of the window.
  if (DiscConsole(m)) qel_verdict_panel(m, theme, ImGui::GetContentRegionAvail().x);
  // For PlayStation, a path ending in .bin or .img gets a warning that names the extension as
  // typed. For "Track 1.BIN" the text shows ".BIN".
  if (kind == 1 && m->rom_selected && m->rom_path[0]) {
    for (const char* extension : {".bin", ".img"}) {
      if (!HasExtension(m->rom_path, extension)) continue;
      const char* shown = m->rom_path + std::strlen(m->rom_path) - std::strlen(extension);
      std::snprintf(text, sizeof text,
                    "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs "
                    "are handled correctly.",
                    shown);
      WrappedText(theme, kWarning, text);
    }
  }
}

void GenerateStep(LauncherModel* m, const QelTheme* theme, int32_t kind) {
  Spacer(12.0f);
  // Follows the content step's numbering, one step later.
  const char* number = m->needs_bios ? "3" : "2";
  char heading[160];
  // The title is capped at 127 characters so "N. " plus the title stays within the 160-byte
  // heading.
  if (m->generate_title && *m->generate_title)
    std::snprintf(heading, sizeof heading, "%s. %.127s", number, m->generate_title);
  else
    std::snprintf(heading, sizeof heading, "%s. %s", number,
                  kind == 1 ? "Generate from disc" : "Convert raw dump (optional)");
  ImGui::TextUnformatted(heading);
  // Text supplied by the model wins. Otherwise the explanation depends on whether the console is
  // PlayStation.
  const char* explanation =
      m->generate_explanation && *m->generate_explanation ? m->generate_explanation
      : kind == 1 ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the local "
                    "SDK, then verifies digests against the game identity. Always point Generate at the .cue when one "
                    "exists."
                  : "If your disc image is a raw dump that this game cannot boot directly, convert it here. Output is "
                    "written next to the game.";
  WrappedText(theme, kMuted, explanation);
  // Label priority: the model's own button text, then the rebuild label when the job rebuilds and
  // a rebuild step exists, then a default chosen by console kind.
  const char* label = m->generate_button && *m->generate_button ? m->generate_button
                      : m->job_rebuilds && m->rebuild           ? "Generate & rebuild…"
                      : kind == 1                               ? "Prepare disc…"
                                                                : "Convert raw dump…";
  char hint[96];
  std::snprintf(hint, sizeof hint, "Select a verified %s first", NounOf(m));
  // When the job works on the chosen content, the button starts a prepare job on rom_path and
  // stays disabled until ContentChosen holds. Otherwise it opens the picker so a separate dump can
  // be chosen.
  if (m->job_uses_content) {
    if (Button(label, ImVec2(240.0f, 32.0f), ContentChosen(m), hint)) launcher_start_disc_prepare_job(m, m->rom_path);
  } else if (Button(label, ImVec2(240.0f, 32.0f), g_qel_pick_game_file != nullptr,
                    "The file picker is not part of this build yet.")) {
    g_qel_pick_game_file(m, kind == 1 ? "Select disc (.cue/.bin/.car)" : "Select raw disc dump to convert");
  }
  // Closing the wizard popup while a job runs lets qel_setup_wizard show the progress modal
  // instead on the next frame.
  if (m->job_running) ImGui::CloseCurrentPopup();
  JobTexts(m, theme);
}

// Why "Continue to launcher" is disabled, the first reason that applies.
const char* ContinueBlockedReason(const LauncherModel* m, char* out, size_t size) {
  if (!m->rom_selected || !m->rom_path[0]) {
    std::snprintf(out, size, "Select a %s first", NounOf(m));
    return out;
  }
  if (m->job_running) return "Wait for the current job to finish";
  if (m->needs_bios) {
    if (m->bios_needs_prepare)
      return launcher_bios_prepare_offered(m) ? "Prepare this BIOS first, or switch to OpenBIOS"
                                              : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    if (!m->bios_usable) return "BIOS check required";
  }
  // Only checked when netplay is available on a disc console. There, a disc digest that is not
  // valid blocks continuing.
  if (m->netplay_available && DiscConsole(m) && !m->disc_digest_valid) return "Disc mount / track layout not accepted";
  return nullptr;
}

void ContentPage(LauncherModel* m, const QelTheme* theme) {
  // Every flag is computed once per frame before drawing. The generate step is offered only when
  // the build is not ready and the model has a prepare or generate step.
  int32_t kind = qel_console_kind_from_name(m->platform_name);
  bool ready = launcher_prepare_available(m);
  bool bios_prep = launcher_bios_needs_prepare(m);
  bool generate_offered = !ready && (m->prepare || m->generate);
  ContentHeader(m, theme, kind, ready, bios_prep);
  if (m->needs_bios) qel_setup_bios_step(m, theme, kind);
  ContentStep(m, theme, kind);
  if (generate_offered) GenerateStep(m, theme, kind);
  else Spacer(12.0f);

  // Back clears toolchain_step_satisfied and update_declined, so qel_setup_wizard draws the
  // toolchain page again on the next frame, and it clears any leftover messages.
  if (m->job_has_toolchain_step) {
    if (Button("Back", ImVec2(100.0f, 34.0f))) {
      m->toolchain_step_satisfied = 0;
      m->update_declined = 0;
      m->status[0] = '\0';
      m->error[0] = '\0';
    }
    ImGui::SameLine();
  }
  // The footer has three modes: a BIOS rebuild without a generate step, automatic continuation
  // after a prepare job, or a Continue/Confirm button.
  if (bios_prep && !generate_offered) {
    const char* reason = launcher_generate_block_reason(m);
    // The Generate button is disabled whenever launcher_generate_block_reason returns text, and
    // that text becomes its hover hint.
    const char* label = launcher_bios_prepare_offered(m) ? launcher_bios_prepare_title(m) : "Generate & rebuild";
    if (Button(label, ImVec2(220.0f, 34.0f), reason == nullptr, reason)) launcher_generate_start(m);
    ImGui::SameLine();
    if (Button("Use OpenBIOS", ImVec2(130.0f, 34.0f), true, nullptr, "Play now with the bundled OpenBIOS (no rebuild)."))
      launcher_select_bios(m, "");
    ImGui::SameLine();
  } else if (m->job_continues_after_prepare) {
    // No button is drawn in this mode. As soon as setup is complete and no restart is pending, the
    // wizard continues and closes by itself.
    if (launcher_setup_complete(m) && m->action != kModelActionRestart) {
      launcher_setup_continue(m);
      ImGui::CloseCurrentPopup();
    }
  } else {
    char label[96] = "Continue to launcher";
    // The noun is capped at 63 characters; "Confirm BIOS and " (17) plus 63 plus the terminator is
    // 81 bytes, within 96.
    if (ready && m->needs_bios) std::snprintf(label, sizeof label, "Confirm BIOS and %.63s", NounOf(m));
    else if (ready) std::snprintf(label, sizeof label, "Confirm %.63s", NounOf(m));
    char why[128];
    bool complete = launcher_setup_complete(m);
    // The reason is built only while setup is incomplete.
    if (Button(label, ImVec2(220.0f, 34.0f), complete, complete ? nullptr : ContinueBlockedReason(m, why, sizeof why))) {
      launcher_setup_continue(m);
      ImGui::CloseCurrentPopup();
    }
    // Keeps the wizard's Quit button on the same row as this footer.
    ImGui::SameLine();
  }
}

}  // namespace

// Matches whole uppercase words anywhere in the name, upper-casing only ASCII a–z of the name.
// "Sony PlayStation" contains PLAYSTATION and gives 1. The PlayStation words are tested first, so
// a name holding words from two groups takes the earlier group. Null or empty gives 0.
int32_t qel_console_kind_from_name(const char* name) {
  if (!name || !*name) return 0;
  auto has = [name](const char* word) {
    size_t length = std::strlen(word);
    for (const char* p = name; *p; ++p) {
      size_t i = 0;
      while (i < length && p[i] && (p[i] >= 'a' && p[i] <= 'z' ? p[i] - 32 : p[i]) == word[i]) ++i;
      if (i == length) return true;
    }
    return false;
  };
  if (has("PLAYSTATION") || has("PSX") || has("PS1")) return 1;
  if (has("GAME BOY ADVANCE") || has("GBA")) return 2;
  if (has("SUPER NINTENDO") || has("SNES")) return 3;
  return 0;
}

// Fits status text into two wrapped lines at the given width. The limit is two font heights plus
// one pixel of slack. Text that fits is returned whole; otherwise the longest prefix that still
// fits with "…" added is returned.
std::string qel_setup_progress_line(const char* text, float width) {
  std::string line = text ? text : "";
  float limit = 2.0f * ImGui::GetFontSize() + 1.0f;
  auto height = [width](const std::string& s) { return ImGui::CalcTextSize(s.c_str(), nullptr, false, width).y; };
  if (height(line) <= limit) return line;
  // Bisection on the prefix length; a cut moves back to the start of a UTF-8 character.
  auto boundary = [&line](size_t at) {
    while (at > 0 && at < line.size() && ((unsigned char)line[at] & 0xC0) == 0x80) --at;
    return at;
  };
  size_t low = 0, high = line.size();
  while (low < high) {
    // The upper midpoint keeps the search moving. With low 4 and high 5 it tests 5, where a lower
    // midpoint would test 4 again without end.
    size_t middle = boundary((low + high + 1) / 2);
    // The snapped midpoint can land at or before low when it falls inside a multi-byte character
    // that starts at or before low. The code then tries to add that one whole character, and stops
    // if it goes past high or no longer fits.
    if (middle <= low) {
      // No character boundary between: step over the next whole character.
      size_t next = low + 1;
      while (next < line.size() && ((unsigned char)line[next] & 0xC0) == 0x80) ++next;
      if (next > high || height(line.substr(0, next) + "…") > limit) break;
      low = next;
      continue;
    }
    if (height(line.substr(0, middle) + "…") <= limit) low = middle;
    else high = middle - 1;
  }
  // If not even one character fits, low stays 0 and the result is just "…".
  return line.substr(0, boundary(low)) + "…";
}

void qel_setup_progress_modal(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  // Opening here as well as in the wizard lets the modal appear for any running job. The popup is
  // centred on every frame and kept 480 pixels wide.
  if (m->job_running && !ImGui::IsPopupOpen(kProgressPopup)) ImGui::OpenPopup(kProgressPopup);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(480.0f, 0.0f), ImVec2(480.0f, FLT_MAX));
  if (!ImGui::BeginPopupModal(kProgressPopup, nullptr,
                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                  ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    return;
  // The heading uses the job title, then the model's generate button text, then "Setup".
  const char* heading = m->job_title[0]                           ? m->job_title
                        : m->generate_button && *m->generate_button ? m->generate_button
                                                                    : "Setup";
  ColoredText(theme, kAccent, heading);
  char text[256];
  std::snprintf(text, sizeof text, "Please wait — %s is working. Do not close this window.", GameOf(m));
  WrappedText(theme, kMuted, text);
  Spacer(14.0f);
  const char* status = m->status[0] ? m->status : "Working…";
  // The checks are case-sensitive: a status that starts with "WARNING" or contains either phrase
  // is drawn in the warning colour.
  bool warning = std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") ||
                 std::strstr(status, "DO NOT");
  float width = ImGui::GetContentRegionAvail().x;
  std::string line = qel_setup_progress_line(status, width);
  float top = ImGui::GetCursorPosY();
  ImGui::PushStyleColor(ImGuiCol_Text, Color(theme, warning ? kWarning : kAccent));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(line.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  // The line always takes two lines' height, so the bar does not jump.
  float used = ImGui::GetCursorPosY() - top;
  float want = 2.0f * ImGui::GetTextLineHeightWithSpacing();
  if (used < want) Spacer(want - used - ImGui::GetStyle().ItemSpacing.y);
  Spacer(8.0f);
  // A negative progress switches the bar to the model's spinner value.
  ImGui::ProgressBar(m->progress >= 0.0f ? m->progress : m->spinner, ImVec2(-FLT_MIN, 14.0f), "");
  if (m->error[0]) {
    Spacer(8.0f);
    WrappedText(theme, kWarning, m->error);
  }
  // The popup is still drawn on the frame the job ends, then it closes.
  if (!m->job_running) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void qel_setup_wizard(LauncherModel* m, const QelTheme* theme) {
  // Nothing is drawn unless jobs are offered and either the wizard is open or a job is running.
  // The job is polled before drawing so job_running is current for this frame.
  if (!m || !m->jobs_offered || !(m->setup_wizard_open || m->job_running)) return;
  launcher_job_poll(m);
  if (m->job_running) {
    qel_setup_progress_modal(m, theme);
    return;
  }
  if (!m->setup_wizard_open) return;
  // Opens the popup on any frame where the flag is set but the popup is not open.
  if (!ImGui::IsPopupOpen(kWizardPopup)) ImGui::OpenPopup(kWizardPopup);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // 640 wide (720 around the built-in browser), as tall as its content up to most of the screen
  // (forcing an auto-fit each frame would hide the popup every frame, so the width is pinned by the
  // constraints instead).
  float width = g_qel_builtin_browser.open && g_qel_builtin_browser.embedded ? 720.0f : 640.0f;
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, 0.92f * viewport->WorkSize.y));
  if (!ImGui::BeginPopupModal(kWizardPopup, nullptr,
                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                  ImGuiWindowFlags_NoSavedSettings))
    return;
  // A true return means the hook drew the wizard body itself, so the pages and the Quit button are
  // skipped.
  if (g_qel_wizard_embedded_browser && g_qel_wizard_embedded_browser(m, theme)) {
    ImGui::EndPopup();
    return;
  }
  // The toolchain page comes first until its step is satisfied. SameLine puts Quit beside its last
  // button.
  if (m->job_has_toolchain_step && !m->toolchain_step_satisfied) {
    ToolchainPage(m, theme);
    ImGui::SameLine();
  } else {
    ContentPage(m, theme);
  }
  // Quit only records the action on the model and leaves the wizard open.
  if (Button("Quit", ImVec2(100.0f, 34.0f))) m->action = kModelActionQuit;
  ImGui::EndPopup();
}

// Draws a check mark or a cross inside a square one font size wide, using coordinates from 0 to 1
// scaled by that size. With a 16-pixel font, the check's first point (0.16, 0.5) lands 2.56 right
// and 8 down. The Dummy then reserves the square so the layout moves past it.
void qel_verdict_badge(int32_t ok, const QelTheme* theme) {
  float s = ImGui::GetFontSize();
  ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImU32 color = ImGui::GetColorU32(Color(theme, ok ? kSuccess : kWarning));
  auto point = [&](float x, float y) { return ImVec2(at.x + x * s, at.y + y * s); };
  if (ok) {
    ImVec2 check[3] = {point(0.16f, 0.5f), point(0.4f, 0.76f), point(0.84f, 0.24f)};
    draw->AddPolyline(check, 3, color, ImDrawFlags_None, 2.0f);
  } else {
    draw->AddLine(point(0.22f, 0.26f), point(0.78f, 0.74f), color, 2.0f);
    draw->AddLine(point(0.22f, 0.74f), point(0.78f, 0.26f), color, 2.0f);
  }
  ImGui::Dummy(ImVec2(s, s));
}

// ---- BIOS questions ----

namespace {

// Holds the text that differs between the switch and not-ready questions; BiosQuestionModal draws
// the layout they share.
struct BiosQuestion {
  const char* popup;
  // Wrap width in pixels, measured from the cursor's x position when the text starts.
  float wrap;
  const char* text;
  const char* selection_label;
  const char* selection;  // "" = OpenBIOS
};

// The shared layout; returns which button was pressed: 1 first, 2 "Use OpenBIOS", 3 "Cancel", 0 none,
// -1 when the popup is not shown (otherwise the caller ends the popup).
int32_t BiosQuestionModal(LauncherModel* m, const QelTheme* theme, const BiosQuestion& q) {
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(q.popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    return -1;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + q.wrap);
  ImGui::TextUnformatted(q.text);
  Spacer(8.0f);
  // An empty selection prints the label followed by "OpenBIOS" instead of a path.
  if (q.selection[0]) {
    ColoredText(theme, kMuted, q.selection_label);
    ImGui::TextUnformatted(q.selection);
  } else {
    char line[64];
    std::snprintf(line, sizeof line, "%s OpenBIOS", q.selection_label);
    ColoredText(theme, kMuted, line);
  }
  if (m->bios_status[0]) {
    Spacer(6.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, Color(theme, kWarning));
    ImGui::TextUnformatted(m->bios_status);
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();
  Spacer(12.0f);
  bool offer = launcher_bios_prepare_offered(m);
  // The first button is disabled with the reason from qel_bios_generate_blocked, and its title
  // comes from the model when a prepare step is offered.
  const char* why = qel_bios_generate_blocked(m);
  bool enabled = why == nullptr;
  int32_t pressed = 0;
  if (Button(offer ? launcher_bios_prepare_title(m) : "Generate & rebuild…", ImVec2(200.0f, 32.0f), enabled, why))
    pressed = 1;
  ImGui::SameLine();
  if (Button("Use OpenBIOS", ImVec2(130.0f, 32.0f))) pressed = 2;
  ImGui::SameLine();
  if (Button("Cancel", ImVec2(100.0f, 32.0f))) pressed = 3;
  return pressed;
}

// Closes the popup when the button's model call has cleared the open flag. CloseCurrentPopup must
// come before EndPopup, inside the popup.
void EndQuestion(bool still_open) {
  if (!still_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace

// Allowed when the model offers a BIOS prepare, or when content is chosen and a prepare or
// generate step exists. Otherwise: no step gives the project/SDK message, content marked selected
// with an empty path gives the general message, and nothing selected asks for a disc.
const char* qel_bios_generate_blocked(const LauncherModel* m) {
  if (launcher_bios_prepare_offered(m)) return nullptr;
  bool has_step = m->prepare || m->generate;
  bool content = m->rom_selected && m->rom_path[0];
  if (content && has_step) return nullptr;
  if (!has_step)
    return "Generate is unavailable (project/SDK not found).\nLaunch from Quillfen Launcher, or run the game from its "
           "source tree (src/current).";
  return m->rom_selected ? "Generate is unavailable." : "Select a disc image first";
}

void qel_bios_switch_modal(LauncherModel* m, const QelTheme* theme) {
  constexpr const char* kPopup = "Switch BIOS?";
  if (!m) return;
  // The popup opens from the bios_switch_open flag and stays open for as long as the flag remains
  // set.
  if (m->bios_switch_open && !ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
  BiosQuestion q = {kPopup, 420.0f,
                    launcher_bios_prepare_offered(m)
                        ? launcher_bios_prepare_note(m)
                        : "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit "
                          "its BIOS C and rebuild the game binary with your current disc and toolchain. OpenBIOS "
                          "switches never need this — use Use OpenBIOS instead.",
                    "Selected:", m->bios_candidate};
  int32_t pressed = BiosQuestionModal(m, theme, q);
  if (pressed < 0) return;
  if (pressed == 1) launcher_bios_switch_generate(m);
  // Use OpenBIOS also selects the empty BIOS path. Cancel makes the same model call without
  // changing the selected path.
  if (pressed == 2) {
    launcher_bios_switch_use_openbios(m);
    launcher_select_bios(m, "");
  }
  if (pressed == 3) launcher_bios_switch_use_openbios(m);
  EndQuestion(m->bios_switch_open != 0);
}

void qel_bios_warning_modal(LauncherModel* m, const QelTheme* theme) {
  constexpr const char* kPopup = "BIOS not ready to Play";
  if (!m) return;
  // Works like the switch question, but shows the BIOS path saved in settings and routes each
  // button to the not-ready model calls.
  if (m->bios_not_ready_open && !ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
  BiosQuestion q = {kPopup, 440.0f,
                    launcher_bios_prepare_offered(m)
                        ? launcher_bios_prepare_note(m)
                        : "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same "
                          "disc and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the "
                          "current selection.",
                    "Current selection:", m->settings.bios_path};
  int32_t pressed = BiosQuestionModal(m, theme, q);
  if (pressed < 0) return;
  if (pressed == 1) launcher_bios_not_ready_generate(m);
  if (pressed == 2) launcher_bios_not_ready_use_openbios(m);
  if (pressed == 3) launcher_bios_not_ready_dismiss(m);
  EndQuestion(m->bios_not_ready_open != 0);
}

// Registers this file's pages in the shared page operation table and sets the two FMV job
// starters. The verdict badge adapter draws the check mark only for verdict 1 and the cross for
// every other value.
void qel_setup_pages_install(void) {
  g_qel_page_ops.setup_wizard = qel_setup_wizard;
  g_qel_page_ops.bios_switch_modal = qel_bios_switch_modal;
  g_qel_page_ops.bios_warning_modal = qel_bios_warning_modal;
  g_qel_page_ops.verdict_badge = [](int32_t verdict, const QelTheme* theme) { qel_verdict_badge(verdict == 1, theme); };
  g_qel_start_fmv_optimize_job = launcher_start_fmv_optimize_job;
  g_qel_start_fmv_timing_job = launcher_start_fmv_timing_job;
}
