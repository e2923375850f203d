// The BIOS choice and the disc check outside the wizard's own flow: the settings screen's system
// section with its BIOS row, the wizard's BIOS step, the disc verdict panel and the disc list of a
// multi-disc game. Only consoles that need a BIOS or use discs show them.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/bios.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/pages/setup/draw.h"
#include "launcher/pages/setup/wizard.h"

using namespace qel_setup_draw;

namespace {

// The colour of the failed-verdict title, given as RGBA directly rather than taken from the theme
// like the other verdict colours.
constexpr float kRed[4] = {0.945f, 0.322f, 0.322f, 1.0f};

// False when the model has no profile or the profile has no console id, so such a model counts as
// neither "gba" nor "psx".
bool ProfileIs(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->console_id && std::strcmp(m->profile->console_id, id) == 0;
}

// True only for a non-null, non-empty noun; this choice decides whether the system page draws
// qel_bios_row or the BiosChoice layout.
bool HasSystemFile(const LauncherModel* m) { return m->system_file_noun && *m->system_file_noun; }

// A text shortened from the front to `width`, in primary text when `set`, else muted.
void PathText(const QelTheme* theme, const char* text, bool set, float width) {
  // qel_ellipsize_front writes into this buffer with its size, so longer paths are cut from the
  // front and keep their file name visible.
  char shown[1024];
  qel_ellipsize_front(text, width, shown, sizeof shown);
  ColoredText(theme, set ? kPrimary : kMuted, shown);
}

// Places the next item so that one of `width` ends at the right edge of the content region.
void AlignRight(float width) {
  // The right edge is read before SameLine moves the cursor; std::max keeps the item from moving
  // left over the text already on the line when the row is narrower than `width`.
  float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  ImGui::SameLine();
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
}

// Does nothing when no BIOS picker is installed; the callers also disable their buttons in that
// case and show kNoPicker.
void OpenBiosPicker(LauncherModel* m, const char* title, bool embedded) {
  if (g_qel_pick_bios_file) g_qel_pick_bios_file(m, title, embedded);
}

constexpr const char* kNoPicker = "The file picker is not part of this build yet.";

// One text serves as both tooltips of "Use OpenBIOS": with an empty path the button is disabled
// and this explains why.
const char* OpenBiosHint(const LauncherModel* m) {
  return m->settings.bios_path[0] ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.";
}

// The system page's BIOS lines of a console without a named system file.
void BiosChoice(LauncherModel* m, const QelTheme* theme) {
  // Only "gba" and "psx" get their own texts and buttons; any other console id gets the generic
  // title and a Clear button.
  bool gba = ProfileIs(m, "gba");
  bool psx = ProfileIs(m, "psx");
  const float small_gap = ThemeOf(theme).metrics[1];
  const float gap = ThemeOf(theme).metrics[2];
  const char* path = m->settings.bios_path;
  bool set = path[0] != '\0';
  ColoredText(theme, kMuted, "BIOS");
  ImGui::SameLine(0.0f, gap);
  // Leaves room for the 96-pixel Browse button and one small gap, but never gives the path fewer
  // than 50 pixels.
  float value_width = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96.0f - small_gap);
  // With no stored path, GBA shows a muted "Retail GBA BIOS required" and every other console
  // shows "OpenBIOS" as the placeholder.
  PathText(theme, set ? path : gba ? "Retail GBA BIOS required" : "OpenBIOS", set, value_width);
  AlignRight(96.0f);
  if (Button("Browse", ImVec2(96.0f, 34.0f), g_qel_pick_bios_file != nullptr, kNoPicker))
    OpenBiosPicker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
  // A non-PlayStation console with no stored path has nothing to clear, so only the label row is
  // drawn.
  if (!psx && !set) return;
  // Indenting by the label width plus the gap lines up the second-row buttons under the path text.
  float indent = ImGui::CalcTextSize("BIOS").x + gap;
  ImGui::Indent(indent);
  if (psx) {
    // Enabled only while a path is stored; clearing the path with an empty string returns to the
    // placeholder "OpenBIOS" state.
    if (Button("Use OpenBIOS", ImVec2(0.0f, 34.0f), set, OpenBiosHint(m), OpenBiosHint(m)))
      launcher_select_bios(m, "");
    if (m->fmv_optimize) {
      Spacer(14.0f);
      WrappedText(theme, kMuted,
                  "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for rollback "
                  "netplay — each peer may optimize independently.");
      Spacer(8.0f);
      // The FMV build needs a selected disc with a path and a size text other than "--", and no
      // running job; the disabled tooltip names the running job first.
      bool enabled = m->rom_selected && m->rom_path[0] && std::strcmp(m->size_text, "--") != 0 && !m->job_running;
      if (Button("Optimize FMV Playback", ImVec2(0.0f, 34.0f), enabled,
                 m->job_running ? "A build job is already running." : "Select a disc image first.",
                 "Instrument → play intro (~3 min) → rebuild with PGO. Uses existing generated C (no setup wizard)."))
        launcher_fmv_optimize_ask(m);
    }
  } else if (Button("Clear", ImVec2(0.0f, 34.0f), true, nullptr,
                    gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                        : "Stop using this BIOS and go back to the one included with this build.")) {
    launcher_select_bios(m, "");
  }
  // Must undo exactly the indent pushed above, or later rows of the page shift right.
  ImGui::Unindent(indent);
}

// The texture of a verdict icon: ok, warn, bad, none.
const QelTexture& VerdictTexture(int32_t icon) { return g_qel_verdict_textures[icon]; }

}  // namespace

// When no path is stored, the text depends on bios_usable: "Found automatically" if a usable BIOS
// was located, else "Not selected".
void qel_bios_row(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  const float small_gap = ThemeOf(theme).metrics[1];
  const char* path = m->settings.bios_path;
  bool set = path[0] != '\0';
  const char* name = HasSystemFile(m) ? m->system_file_noun : nullptr;
  ColoredText(theme, kMuted, "BIOS");
  ImGui::SameLine(0.0f, ThemeOf(theme).metrics[2]);
  float value_width = std::max(50.0f, ImGui::GetContentRegionAvail().x - 120.0f - small_gap);
  PathText(theme, set ? path : m->bios_usable ? "Found automatically" : "Not selected", set, value_width);
  AlignRight(120.0f);
  if (Button("Select BIOS...", ImVec2(120.0f, 34.0f), g_qel_pick_bios_file != nullptr, kNoPicker)) {
    char title[192];
    // %.159s caps the noun so "Select " plus the noun always fits the 192-byte title.
    if (name) std::snprintf(title, sizeof title, "Select %.159s", name);
    else std::snprintf(title, sizeof title, "Select BIOS file");
    OpenBiosPicker(m, title, false);
  }
  char status[320];
  // A non-empty bios_status replaces the composed line; otherwise e.g. no noun and not usable
  // gives "BIOS required".
  if (m->bios_status[0]) std::snprintf(status, sizeof status, "%s", m->bios_status);
  else std::snprintf(status, sizeof status, "%s %s", name ? name : "BIOS", m->bios_usable ? "OK" : "required");
  // Success colour needs a usable and not rejected BIOS, so a usable file that was rejected still
  // shows in the warning colour.
  WrappedText(theme, m->bios_usable && !m->bios_rejected ? kSuccess : kWarning, status);
  if (set) {
    char hint[320];
    std::snprintf(hint, sizeof hint, "Forget this file and look for %s automatically (beside the game, then in bios/).",
                  name ? name : "the BIOS");
    // Only shown while a path is stored; clearing it makes the model look for the BIOS again as
    // the hint describes.
    if (Button("Clear", ImVec2(0.0f, 34.0f), true, nullptr, hint)) launcher_select_bios(m, "");
  }
}

void qel_system_page(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  qel_section_header("SYSTEM");
  // A blank line one font size tall between the header and the BIOS row.
  ImGui::Dummy(ImVec2(0.0f, ImGui::GetFontSize()));
  // Both layouts draw under this padding; the pop below must stay paired with it.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 8.0f));
  if (HasSystemFile(m)) qel_bios_row(m, theme);
  else BiosChoice(m, theme);
  ImGui::PopStyleVar();
}

void qel_setup_bios_step(LauncherModel* m, const QelTheme* theme, int32_t kind) {
  if (!m) return;
  struct Texts {
    const char* heading;
    const char* explanation;
    const char* empty;
    const char* title;
  };
  static const Texts kGba = {"1. GBA BIOS (required)",
                             "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df… — dumped from a Game Boy "
                             "Advance). Setup packages do not ship a redistributable GBA BIOS.",
                             "(none selected)", "Select GBA BIOS (gba_bios.bin)"};
  static const Texts kPsx = {"1. PlayStation BIOS (optional)",
                             "Optional — OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).",
                             "OpenBIOS", "Select PlayStation BIOS (SCPH1001.BIN)"};
  static const Texts kOther = {"1. BIOS", "Browse for a BIOS image required by this console.", "(none selected)",
                               "Select BIOS file"};
  // kind 2 picks the GBA texts, 1 the PlayStation texts, anything else the generic ones; only kind
  // 1 also gets "Use OpenBIOS".
  const Texts& t = kind == 2 ? kGba : kind == 1 ? kPsx : kOther;
  ImGui::TextUnformatted(t.heading);
  WrappedText(theme, kMuted, t.explanation);
  StatusRow(theme, m->bios_usable != 0, m->settings.bios_path, t.empty, 300.0f);
  if (PaddedButton("Browse BIOS##setup", ImVec2(120.0f, 32.0f), g_qel_pick_bios_file != nullptr, kNoPicker))
    OpenBiosPicker(m, t.title, true);
  if (kind == 1) {
    ImGui::SameLine();
    bool set = m->settings.bios_path[0] != '\0';
    if (Button("Use OpenBIOS##setup", ImVec2(128.0f, 32.0f), set, OpenBiosHint(m), OpenBiosHint(m)))
      launcher_select_bios(m, "");
  }
  if (m->bios_status[0])
    WrappedText(theme, m->bios_second_flag || m->bios_needs_prepare ? kWarning : kMuted, m->bios_status);
  Spacer(12.0f);
}

void qel_verdict_panel(LauncherModel* m, const QelTheme* theme, float width) {
  if (!m) return;
  // Title, colour and icon (0 ok, 1 warn, 2 bad, 3 none).
  const char* title;
  ImVec4 color;
  int32_t icon;
  // No disc overrides any verdict; verdict 1, 2 and 3 map to verified, warnings and failed, and
  // any other value reads as not recognized.
  if (!m->rom_selected) {
    title = "No disc selected", color = Color(theme, kMuted), icon = 3;
  } else if (m->disc_verdict == 1) {
    title = "Disc verified", color = Color(theme, kSuccess), icon = 0;
  } else if (m->disc_verdict == 2) {
    title = "Disc verified (warnings)", color = Color(theme, kWarning), icon = 1;
  } else if (m->disc_verdict == 3) {
    title = "Disc verification failed", color = ImVec4(kRed[0], kRed[1], kRed[2], kRed[3]), icon = 2;
  } else {
    title = "Disc not recognized", color = Color(theme, kWarning), icon = 3;
  }
  // The branches above only produce icons 0 to 3, the four entries this lookup expects.
  const QelTexture& texture = VerdictTexture(icon);
  float icon_height = 1.35f * ImGui::GetFontSize();
  // Keeps the texture's aspect ratio at 1.35 font heights: a 64x32 texture at font 16 is 21.6 high
  // and 43.2 wide; a zero-height texture falls back to a square.
  float icon_width = texture.height > 0 ? icon_height * (float)texture.width / (float)texture.height : icon_height;
  float title_width = ImGui::CalcTextSize(title).x;
  // Centres icon, 6-pixel gap and title within `width`: width 300, icon 21.6, title 100 gives an
  // offset of 86.2; a wider group is clamped to start at the left.
  float left = ImGui::GetCursorPosX() + std::max(0.0f, (width - (icon_width + 6.0f + title_width)) * 0.5f);
  ImGui::SetCursorPosX(left);
  float top = ImGui::GetCursorPosY();
  // A texture with no name falls back to the badge when a disc is selected, else to a blank of the
  // icon's size so the title keeps its place.
  if (texture.name) {
    ImGui::Image(ImTextureRef((ImTextureID)(intptr_t)texture.name), ImVec2(icon_width, icon_height));
  } else if (m->rom_selected) {
    qel_verdict_badge(m->disc_verdict == 1, theme);
  } else {
    ImGui::Dummy(ImVec2(icon_width, icon_height));
  }
  ImGui::SameLine(0.0f, 6.0f);
  // Centres the one-line title vertically against the taller icon.
  ImGui::SetCursorPosY(top + std::max(0.0f, (icon_height - ImGui::GetTextLineHeight()) * 0.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  ImGui::TextUnformatted(title);
  ImGui::PopStyleColor();
  // Moves the cursor below the icon even when the title line ended higher, so later rows never
  // overlap the icon.
  ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), top + icon_height + ImGui::GetStyle().ItemSpacing.y));
  Spacer(8.0f);

  int32_t discs = launcher_disc_count(m);
  // The disc chooser appears only for an unlocked game with more than one disc; a negative
  // selected index gives an empty preview.
  if (!m->rom_locked && discs > 1) {
    ColoredText(theme, kMuted, "Disc Selection");
    Spacer(4.0f);
    int32_t selected = launcher_selected_disc_index(m);
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##disc_selection", selected >= 0 ? launcher_disc_label(m, selected) : "")) {
      for (int32_t i = 0; i < discs; ++i) {
        ImGui::PushID(i);
        bool is_selected = i == selected;
        if (ImGui::Selectable(launcher_disc_label(m, i), is_selected)) launcher_select_disc(m, i);
        if (is_selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    // Reports the combo itself, so it is called after EndCombo whether or not the list was open.
    Observe("##disc_selection", true);
    Spacer(10.0f);
  }

  bool rom = m->rom_selected != 0;
  // The tracks row needs both netplay and a selected disc.
  bool tracks_row = m->netplay_available && rom;
  if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(width, 0.0f))) {
    // The key column is at least 96 pixels and always wide enough for "ISO header", its longest
    // key, plus 18.
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                            std::max(96.0f, ImGui::CalcTextSize("ISO header").x + 18.0f));
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.0f);
    const QelTheme* t = &ThemeOf(theme);
    bool serial = m->disc_serial[0] != '\0';
    bool region = m->disc_region[0] != '\0';
    // The identification's words: identified = the ISO header matched, the further word = the SBI
    // state, the second verdict word = the track count.
    bool header = m->disc_identified != 0;
    int32_t sbi = m->disc_further;
    qel_detail_row("Serial", serial ? m->disc_serial : "—", t, rom, serial);
    qel_detail_row("Region", region ? m->disc_region : "—", t, rom, region);
    qel_detail_row("ISO header", !rom ? "—" : header ? "OK" : "Mismatch", t, rom, header);
    // An SBI state of 0 dims the row as "N/A"; 1 reads "Missing" and 2 "OK".
    qel_detail_row("SBI File", !rom ? "—" : sbi == 2 ? "OK" : sbi == 1 ? "Missing" : "N/A", t, rom && sbi != 0,
                   sbi == 2);
    if (tracks_row) {
      char count[16] = "—";
      // The count stays "—" unless the track count is positive; the row shows when there is a
      // count or a message, and counts as good only with a valid digest.
      if (m->disc_verdict2 > 0) std::snprintf(count, sizeof count, "%d", (int)m->disc_verdict2);
      if (m->disc_verdict2 > 0 || m->disc_message[0]) qel_detail_row("Tracks", count, t, true, m->disc_digest_valid != 0);
    }
    ImGui::EndTable();
  }
  // The message is repeated below the table, wrapped to the panel width, only when the digest is
  // not valid.
  if (tracks_row && m->disc_message[0] && !m->disc_digest_valid) {
    Spacer(4.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, Color(theme, kWarning));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(m->disc_message);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
}

void qel_setup_discs(LauncherModel* m, const QelTheme* theme, const char* const* patterns, int32_t pattern_count,
                     const char* filter_description, const char* note) {
  if (!m) return;
  int32_t count = launcher_disc_count(m);
  int32_t located = launcher_discs_present_count(m);
  char text[128];
  std::snprintf(text, sizeof text, "%d of %d located", (int)located, (int)count);
  // Success colour only when every disc is located; a game with no discs reads "0 of 0 located" in
  // the success colour.
  ColoredText(theme, located == count ? kSuccess : kWarning, text);
  ImGui::SameLine();
  ColoredText(theme, kMuted, "- all discs are required.");
  ImGui::SameLine();
  ColoredText(theme, kMuted, "(?)");
  if (note && *note && ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(32.0f * ImGui::GetFontSize());
    ImGui::TextUnformatted(note);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  // Sized to hold every disc row plus the window padding, so the list never needs its scrollbar: 3
  // rows of 30 with padding 8 give 106.
  float height = (float)count * ImGui::GetFrameHeightWithSpacing() + 2.0f * ImGui::GetStyle().WindowPadding.y;
  if (ImGui::BeginChild("##setup_discs", ImVec2(0.0f, height), ImGuiChildFlags_Borders,
                        ImGuiWindowFlags_NoScrollbar)) {
    for (int32_t i = 0; i < count; ++i) {
      ImGui::PushID(i);
      float row_left = ImGui::GetCursorPosX();
      const char* label = launcher_disc_label(m, i);
      ColoredText(theme, kPrimary, label);
      ImGui::SameLine(row_left + 72.0f);
      // Leaves room for the 88-pixel Browse button and a 12-pixel gap.
      float path_width = ImGui::GetContentRegionAvail().x - 88.0f - 12.0f;
      char shown[1024];
      const char* expected = launcher_disc_file_name(m, i);
      // A found disc shows its path; otherwise the expected file name in muted text with a hover
      // hint; with neither, "(not selected)".
      if (launcher_disc_exists(m, i)) {
        qel_ellipsize_front(launcher_disc_path(m, i), path_width, shown, sizeof shown);
        ColoredText(theme, kPrimary, shown);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_disc_path(m, i));
      } else if (expected && *expected) {
        qel_ellipsize_front(expected, path_width, shown, sizeof shown);
        ColoredText(theme, kMuted, shown);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Look for a file named:\n%s", expected);
      } else {
        ColoredText(theme, kMuted, "(not selected)");
      }
      AlignRight(88.0f);
      char button[32];
      std::snprintf(button, sizeof button, "Browse##disc%d", (int)i);
      if (Button(button, ImVec2(88.0f, 0.0f), g_qel_pick_disc_file != nullptr, kNoPicker)) {
        char title[128];
        // %.95s caps the label so the title with its extension list fits 128 bytes.
        std::snprintf(title, sizeof title, "Select %.95s (.cue/.bin/.car/.chd)", label);
        g_qel_pick_disc_file(m, i, title, patterns, pattern_count, filter_description);
      }
      ImGui::PopID();
    }
  }
  // Called whether or not BeginChild returned true, as Dear ImGui requires.
  ImGui::EndChild();
  // Useful only once some but not all discs are located; with none the button is disabled with a
  // hint, and with all located it is disabled silently.
  bool enabled = located > 0 && located < count;
  if (Button("Find other discs", ImVec2(150.0f, 28.0f), enabled,
             located == 0 ? "Pick one disc first, then this looks for the rest." : nullptr)) {
    // The result goes to the model's status line, counting only the discs this search added.
    int32_t found = launcher_discs_autolocate(m);
    if (found > 0)
      std::snprintf(m->status, sizeof m->status, "Located %d more disc image(s).", (int)found);
    else
      std::snprintf(m->status, sizeof m->status,
                    "No sibling disc images found next to the one you picked -- browse for them.");
  }
}
