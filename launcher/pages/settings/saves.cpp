/*
 * Draws the launcher's save rows with Dear ImGui. The "save" row shows one card per memory-card
 * slot, plus an optional quick-mods card, when the profile's save-media mode is 2; otherwise it
 * shows the password and battery-save section. The Transfer Pak row draws one card for each seat
 * whose pak kind has a drawer, and the solar row draws the sensor settings. Every function runs
 * each frame: it reads the model and calls a launcher_* setter when a control is used. File
 * pickers finish later, through a lambda that passes the model and slot to one of the *_chosen
 * completions. The file's own state is three edit buffers and g_qel_save_cards_tall, which
 * memory_card_row narrows and then resets after drawing.
 */
#include "launcher/pages/settings/saves.h"

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/players.h"
#include "launcher/model/save_media.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/pages/settings/controller.h"
#include "launcher/widgets/file_picker.h"
#include "launcher/pages/mods/quick_mods.h"
#include "launcher/widgets/setting_row.h"
#include "launcher/pages/settings/settings_screen.h"
#include "launcher/widgets/widgets.h"
#include "platform/platform_fs.h"

// Read by qel_memcard_page while the save row draws; memory_card_row writes 0 back each time it
// finishes, so whoever sets it must set it again before every draw.
uint8_t g_qel_save_cards_tall = 0;
// The extra memory card holds the quick-mods list.
void (*g_qel_quick_mods_card)(LauncherModel* model, const QelTheme* theme) = [](LauncherModel* model,
                                                                                const QelTheme*) {
  // The theme argument is ignored because qel_quick_mods takes only the model.
  qel_quick_mods(model);
};

namespace {

// Card width in pixels; both card rows fit as many columns as (avail + gap) / (gap + 300) allows.
constexpr float kCardWidth = 300.0f;
// Appended by fit_end to a shortened text, and returned alone when nothing else fits.
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// Edit buffers of the text rows; one edit at a time each, on the UI thread.
struct TextEdit {
  // Upper bound for every edit; editable_row clamps its capacity argument to this size.
  char text[128];
  // While true the row shows an input instead of the value; Edit sets it, and Save, Enter or
  // Cancel clears it.
  bool editing;
};
// The password buffer belongs to qel_save_data_section; the postal and country buffers belong to
// the solar page.
TextEdit g_password_edit;
TextEdit g_postal_edit;
TextEdit g_country_edit;

// Spacings from the page theme's metrics: index 1 is the small gap, 2 the column gap and 3 the
// wide gap.
float small_gap(const QelTheme* theme) { return qel_page_theme(theme).metrics[1]; }
float column_gap(const QelTheme* theme) { return qel_page_theme(theme).metrics[2]; }
float wide_gap(const QelTheme* theme) { return qel_page_theme(theme).metrics[3]; }

// Pushes one palette colour for a single unformatted text and pops it straight after, so no colour
// leaks to the next item.
void colored(const QelTheme* theme, int32_t color, const char* text) {
  qel_page_text_color(theme, color);
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// Palette index 12 is the colour this file uses for labels, placeholders and secondary text.
void muted(const QelTheme* theme, const char* text) { colored(theme, 12, text); }

// Returns true only for a press on an enabled button; the disabled state and the observer report
// both use the same enabled flag.
bool button(const char* label, ImVec2 size, bool enabled = true) {
  ImGui::BeginDisabled(!enabled);
  bool pressed = ImGui::Button(label, size);
  ImGui::EndDisabled();
  // The observer gets the label without its hidden "###" id.
  const char* hidden = std::strstr(label, "###");
  // "Live###live" is observed as "Live", while "Save##pw" holds no "###" and is observed whole,
  // "##pw" included.
  std::string shown(label, hidden ? (size_t)(hidden - label) : std::strlen(label));
  qel_observe_item(shown.c_str(), enabled);
  return pressed && enabled;
}

// Shows the tooltip for the last item as soon as it is hovered, with no delay; passing the text
// through "%s" keeps any percent signs literal.
void tooltip_now(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNone)) ImGui::SetTooltip("%s", text);
}

// The text after the last slash or backslash.
const char* file_name_of(const char* path) {
  const char* name = qel_text(path);
  // Each separator moves the start to just past it, so "a/b\c.mcd" gives "c.mcd" and a path ending
  // in a separator gives an empty name.
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// The text cut from its end with "…" until it fits the width; just "…" when nothing fits.
std::string fit_end(const char* text, float width) {
  std::string whole = qel_text(text);
  // A zero or negative width returns the text uncut.
  if (width <= 0.0f || ImGui::CalcTextSize(whole.c_str()).x <= width) return whole;
  // Tries prefixes from the longest down, so the first one that fits with the ellipsis is the
  // longest possible.
  for (size_t n = whole.size(); n-- > 0;) {
    if (n > 0 && (whole[n] & 0xC0) == 0x80) continue;  // never split a UTF-8 character
    std::string cut = whole.substr(0, n) + kEllipsis;
    if (ImGui::CalcTextSize(cut.c_str()).x <= width) return cut;
  }
  // Reached when even the bare ellipsis is wider than the width; it is returned anyway.
  return kEllipsis;
}

// Keeps the end of the text and cuts from the front, using qel_ellipsize_front with a 512-byte
// scratch buffer.
std::string fit_front(const char* text, float width) {
  char out[512];
  return qel_ellipsize_front(text, width, out, sizeof out);
}

using PickerDone = std::function<void(const char*)>;

// Opens the page's open-file picker; without one in the program the button that asks is disabled.
void pick_open(const char* title, const char* const* patterns, int32_t count, const char* description,
               PickerDone done) {
  // The callback is moved into the picker and runs after the frame whose button asked for it.
  if (g_qel_pick_open_file) g_qel_pick_open_file(title, patterns, count, description, std::move(done));
}

// A labelled text that can be edited in place: the value (or a muted placeholder) with "Edit" at
// the right edge; while editing an input with "Save" (or Enter) and "Cancel".
void editable_row(LauncherModel* m, const QelTheme* theme, const char* label, TextEdit* edit, size_t capacity,
                  const char* input_id, const char* suffix, const char* value, const char* placeholder,
                  float min_width, void (*save)(LauncherModel*, const char*)) {
  // The right edge is taken before the label is drawn, so Edit can be pinned to the row's full
  // width.
  float gap = small_gap(theme);
  float start_x = ImGui::GetCursorPosX();
  float right = start_x + ImGui::GetContentRegionAvail().x;
  ImGui::AlignTextToFramePadding();
  muted(theme, label);
  ImGui::SameLine(0.0f, wide_gap(theme));
  // The suffix keeps each row's buttons distinct: the postal row passes "" and gets plain "Save",
  // while the country row passes "##cc" and gets "Save##cc".
  char save_id[32], cancel_id[32], edit_id[32];
  std::snprintf(save_id, sizeof save_id, "Save%s", suffix);
  std::snprintf(cancel_id, sizeof cancel_id, "Cancel%s", suffix);
  std::snprintf(edit_id, sizeof edit_id, "Edit%s", suffix);
  if (edit->editing) {
    // Two 78-pixel buttons and two gaps sit beside the input, and min_width sets its lower bound;
    // with 400 available and a gap of 8 the input is 400 - 156 - 16 = 228 wide.
    ImGui::SetNextItemWidth(std::max(min_width, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * gap));
    // The postal row passes 16 and the country row 8, so their inputs accept at most 15 and 7
    // bytes.
    bool entered = ImGui::InputText(input_id, edit->text, std::min(capacity, sizeof edit->text),
                                    ImGuiInputTextFlags_EnterReturnsTrue);
    qel_observe_item(input_id, true);
    ImGui::SameLine(0.0f, gap);
    // Enter in the input counts as Save.
    bool saved = button(save_id, ImVec2(78.0f, 28.0f)) || entered;
    ImGui::SameLine(0.0f, gap);
    bool cancelled = button(cancel_id, ImVec2(78.0f, 28.0f));
    if (saved) save(m, edit->text);
    // Both Save and Cancel leave editing, but only Save passes the buffer to the setter; Cancel
    // leaves the stored value as it was.
    if (saved || cancelled) edit->editing = false;
    return;
  }
  if (value && value[0])
    ImGui::TextUnformatted(value);
  else
    muted(theme, placeholder);
  ImGui::SameLine();
  // Edit sits 78 pixels from the right edge, unless the value already runs past that point; then
  // Edit follows right after it on the same line.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - 78.0f));
  if (button(edit_id, ImVec2(78.0f, 28.0f))) {
    // The buffer starts from the current value, so each edit begins with what is stored.
    launcher_copy_text(edit->text, std::min(capacity, sizeof edit->text), value);
    edit->editing = true;
  }
}

// The slot count of the memory-card row: the profile's card count, 1..2 (2 when outside).
int32_t memcard_slots(const LauncherModel* m) {
  int32_t count = m->profile ? m->profile->save_media_count : 2;
  return (count >= 1 && count <= 2) ? count : 2;
}

// Lays the cards in rows of per_row, memory-card slots first and the quick-mods card last.
void memory_card_row(LauncherModel* m, const QelTheme* theme) {
  float gap = small_gap(theme);
  ImVec2 avail = ImGui::GetContentRegionAvail();
  int32_t slots = memcard_slots(m);
  // The quick-mods card appears only when the model asks for it and a drawer is installed.
  bool quick_mods = m->quick_mods_card && g_qel_quick_mods_card;
  int32_t cards = slots + (quick_mods ? 1 : 0);
  // With 620 available and a gap of 10, this gives 630 / 310 = 2 columns.
  int32_t columns = std::max(1, (int32_t)((avail.x + gap) / (gap + kCardWidth)));
  // In a region narrower than one card, the single card takes the whole width.
  float card_width = (columns == 1 && avail.x < kCardWidth) ? avail.x : kCardWidth;
  bool tall = g_qel_save_cards_tall && avail.y > 180.0f;
  // Tall mode holds only while the region is more than 180 pixels high; otherwise the flag is
  // cleared before qel_memcard_page reads it.
  g_qel_save_cards_tall = tall ? 1 : 0;
  int32_t per_row = std::min(cards, std::max(1, (int32_t)((avail.x + gap) / (card_width + gap))));
  for (int32_t i = 0; i < cards; ++i) {
    if (i > 0) {
      // The first card of each new row gets a gap-high spacer instead of SameLine.
      if (i % per_row != 0)
        ImGui::SameLine(0.0f, gap);
      else
        ImGui::Dummy(ImVec2(0.0f, gap));
    }
    bool card_slot = i < slots;
    char outer[16], inner[16];
    std::snprintf(outer, sizeof outer, "mcc%d", i);
    std::snprintf(inner, sizeof inner, "mcp%d", i);
    // The transparent background is popped right after BeginChild, so only the outer region loses
    // its fill and the bordered inner region keeps its own.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // In tall mode a slot card fills the remaining height; otherwise a height of 0 with
    // AutoResizeY grows the card to its content. The quick-mods card is always 250 high.
    float height = card_slot ? (tall ? ImGui::GetContentRegionAvail().y : 0.0f) : 250.0f;
    ImGui::BeginChild(outer, ImVec2(card_width, height),
                      (card_slot && !tall) ? ImGuiChildFlags_AutoResizeY : ImGuiChildFlags_None);
    ImGui::PopStyleColor();
    bool grow = card_slot && !tall;
    // The inner region grows with a growing card; otherwise -FLT_MIN fills the outer card's
    // height. Tall slot cards turn scrolling off.
    ImGui::BeginChild(inner, ImVec2(0.0f, grow ? 0.0f : -FLT_MIN),
                      ImGuiChildFlags_Borders | (grow ? ImGuiChildFlags_AutoResizeY : ImGuiChildFlags_None),
                      (card_slot && tall) ? (ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse) : 0);
    if (card_slot)
      qel_memcard_page(m, theme, i);
    else
      g_qel_quick_mods_card(m, theme);
    ImGui::EndChild();
    ImGui::EndChild();
  }
  // Clearing here makes the flag last for a single draw.
  g_qel_save_cards_tall = 0;
}

}  // namespace

// ---- Completions ----

void qel_memcard_browse_chosen(LauncherModel* m, int32_t slot, const char* path) {
  // The slot is the one captured when Browse was pressed.
  if (path) launcher_memcard_path_set(m, slot, path);
}

void qel_memcard_new_chosen(LauncherModel* m, int32_t slot, const char* path) {
  if (path) launcher_memcard_create(m, slot, path);
}

void qel_sram_import_chosen(LauncherModel* m, const char* path) {
  if (path) launcher_battery_save_import(m, path);
}

// ---- Save row ----

void qel_section_save_draw(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  // Mode 2 draws the cards without a bordered region or the "SAVES" header; any other mode draws
  // the save-data section.
  if (m->profile && m->profile->save_media_mode == 2) {
    memory_card_row(m, theme);
    return;
  }
  ImGui::BeginChild("save", ImVec2(ImGui::GetContentRegionAvail().x, 0.0f),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  qel_section_header("SAVES");
  qel_save_data_section(m, theme);
  ImGui::EndChild();
}

void qel_memcard_page(LauncherModel* m, const QelTheme* theme, int32_t slot) {
  // Only slots 0 and 1 are drawn, which matches memcard_slots' maximum of 2.
  if (!m || slot < 0 || slot > 1) return;
  const QelTheme& t = qel_page_theme(theme);
  // The slot ID keeps the "Enabled", "Browse" and "New" controls distinct between the two cards.
  ImGui::PushID(slot);
  bool tall = g_qel_save_cards_tall != 0;
  bool enabled = m->settings.memory_card_enabled[slot] != 0;
  // Bits 0..14 are the 15 blocks; a mask of 0x8005 keeps 0x0005 and shows "2 / 15".
  int32_t used = std::popcount((unsigned)(launcher_memcard_usage_mask(m, slot) & 0x7FFF));
  ImVec2 avail = ImGui::GetContentRegionAvail();
  // In tall mode the picture follows the card's size within 92..200; a card 300 wide and 400 high
  // gets min(166.2, 290) = 166.2. Otherwise it is always 108.
  float picture = tall ? std::clamp(std::min(avail.x * 0.5f * 1.1081082f, avail.y - 110.0f), 92.0f, 200.0f) : 108.0f;
  ImVec2 top = ImGui::GetCursorPos();
  const QelTexture& texture = g_qel_memcard_texture;
  // Without a usable texture, a spacer of about the same size keeps the layout in place.
  if (texture.name && texture.width > 0 && texture.height > 0)
    qel_draw_image_fit(&texture, picture * (float)texture.width / (float)texture.height, picture);
  else
    ImGui::Dummy(ImVec2(picture * 0.902439f, picture));
  // GetItemRectMax is in screen space, so subtracting the window position and adding the scroll
  // gives a window-local x, 14 pixels right of the picture.
  float column = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetScrollX() + 14.0f;

  ImGui::SetCursorPos(ImVec2(column, top.y));
  // The checkbox edits a copy; a click calls the toggle setter, and the box shows the new state
  // from the settings on the next frame.
  bool checked = enabled;
  if (ImGui::Checkbox("Enabled", &checked)) launcher_memcard_enable_toggle(m, slot);
  qel_observe_item("Enabled", true);
  ImGui::SetCursorPos(ImVec2(column, top.y + ImGui::GetFrameHeight() + 10.0f));
  const char* path = m->settings.memory_card_path[slot];
  char name[40];
  const char* file = file_name_of(path);
  // "%.39s" fits the name into the 40-byte buffer; an unset path shows "Memory Card 1" or "Memory
  // Card 2".
  if (file[0])
    std::snprintf(name, sizeof name, "%.39s", file);
  else
    std::snprintf(name, sizeof name, "%s %d", "Memory Card", slot + 1);
  colored(theme, enabled ? 7 : 12, name);
  ImGui::SetCursorPos(ImVec2(column, top.y + ImGui::GetFrameHeight() + 10.0f + ImGui::GetFontSize() + 6.0f));
  char blocks[16];
  std::snprintf(blocks, sizeof blocks, "%d / 15", used);
  muted(theme, blocks);

  ImGui::SetCursorPos(ImVec2(top.x, top.y + picture + 14.0f));
  // A disabled card keeps its picture and switch; the rest is dimmed but still usable.
  if (!enabled) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
  // Fits 15 squares with 14 gaps of 4 pixels (56 in all), at most 18 each; a width of 320 gives
  // (320 - 56) / 15 = 17.6.
  float side = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56.0f) / 15.0f);
  ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  for (int32_t b = 0; b < 15; ++b) {
    ImVec2 lo(at.x + (float)b * (side + 4.0f), at.y);
    ImVec2 hi(lo.x + side, lo.y + side);
    bool on = (launcher_memcard_usage_mask(m, slot) >> b) & 1u;
    // A used block takes colour 7 and a free one colour 4; all take edge colour 6.
    const float* fill = t.colors[on ? 7 : 4];
    const float* edge = t.colors[6];
    draw->AddRectFilled(lo, hi, ImGui::GetColorU32(ImVec4(fill[0], fill[1], fill[2], fill[3])), 3.0f);
    draw->AddRect(lo, hi, ImGui::GetColorU32(ImVec4(edge[0], edge[1], edge[2], edge[3])), 3.0f, 0, 1.0f);
  }
  // The squares go straight onto the draw list, which does not move the cursor, so this spacer
  // reserves their space.
  ImGui::Dummy(ImVec2(15.0f * side + 56.0f, side));
  // In tall mode this pushes the buttons to the bottom and leaves 32 pixels for them.
  ImGui::Dummy(ImVec2(0.0f, tall ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32.0f) : 16.0f));
  float gap = small_gap(theme);
  float half = (ImGui::GetContentRegionAvail().x - gap) * 0.5f;
  static const char* const kPatterns[] = {"*.mcd", "*.mcr", "*.mc"};
  // Browse is disabled when no open-file picker is installed.
  if (button("Browse", ImVec2(half, 32.0f), g_qel_pick_open_file != nullptr))
    pick_open("Select memory card image", kPatterns, 3, "PS1 memory card (.mcd .mcr .mc)",
              [m, slot](const char* chosen) { qel_memcard_browse_chosen(m, slot, chosen); });
  ImGui::SameLine(0.0f, gap);
  if (button("New", ImVec2(half, 32.0f)))
    qel_pick_save_file(m, "Create new memory card", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd)",
                       [m, slot](const char* chosen) { qel_memcard_new_chosen(m, slot, chosen); });
  if (!enabled) ImGui::PopStyleVar();
  ImGui::PopID();
}

void qel_save_data_section(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  float gap = small_gap(theme);
  bool password = (m->password_text_path && m->password_text_path[0]) ||
                  (m->password_record_path && m->password_record_path[0]);
  if (password) {
    // Uses the first non-empty label of the two, or else "Password".
    const char* label = m->password_label && m->password_label[0]     ? m->password_label
                        : m->password_label2 && m->password_label2[0] ? m->password_label2
                                                                       : "Password";
    ImGui::AlignTextToFramePadding();
    muted(theme, label);
    if (g_password_edit.editing) {
      // The input takes what Save and Cancel leave beside it; where that is below 80 it takes the
      // line and the buttons go below.
      float save_w = std::max(84.0f, qel_button_width("Save##pw"));
      float cancel_w = std::max(84.0f, qel_button_width("Cancel##pw"));
      float buttons = save_w + cancel_w + 2.0f * gap;
      qel_row_next(80.0f + buttons, wide_gap(theme));
      float room = ImGui::GetContentRegionAvail().x;
      // With room 400 and buttons 84 + 84 + 16 = 184, the input is 216 wide; with room 200 only 16
      // would be left, which is below 80, so the input takes all 200.
      ImGui::SetNextItemWidth(room - buttons >= 80.0f ? room - buttons : room);
      ImGui::InputText("##pwedit", g_password_edit.text, sizeof g_password_edit.text);
      qel_observe_item("##pwedit", true);
      float line = qel_row_next(save_w + gap + cancel_w, gap);
      // Save shrinks to the line when the line is narrower than its width.
      if (button("Save##pw", ImVec2(std::min(save_w, line), 30.0f))) {
        launcher_password_save(m, g_password_edit.text);
        g_password_edit.editing = false;
      }
      if (button("Cancel##pw", ImVec2(qel_row_next(cancel_w, gap), 30.0f))) g_password_edit.editing = false;
    } else {
      ImGui::SameLine(0.0f, wide_gap(theme));
      // A wrap position of 0 wraps a long password at the region's right edge.
      ImGui::PushTextWrapPos(0.0f);
      if (m->password[0])
        ImGui::TextUnformatted(m->password);
      else
        muted(theme, "(Not set)");
      ImGui::PopTextWrapPos();
      // Edit is at least 84 wide and sits at the right end of the row.
      float width = qel_row_next_right(std::max(84.0f, qel_button_width("Edit##pw")), ImGui::GetStyle().ItemSpacing.x);
      if (button("Edit##pw", ImVec2(width, 30.0f))) {
        launcher_copy_text(g_password_edit.text, sizeof g_password_edit.text, m->password);
        g_password_edit.editing = true;
      }
    }
    // A null path ends here before the spacer; an empty path still gets the spacer and then ends
    // at the check below.
    if (!m->battery_save_path) return;
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
  }
  // Over a running game the host gives no battery-save path: the game owns the save then.
  if (!m->battery_save_path || !m->battery_save_path[0]) return;
  // The selected ROM's own battery file, where the game keeps it; none before a ROM is chosen. It
  // is judged by the game's own rule, so a file the game would refuse is shown so before PLAY.
  LauncherBatterySaveCheck check;
  // The check supplies the file's path, whether a ROM is chosen, its status and whether its
  // location is out of reach.
  launcher_battery_save_check(m, &check);
  const char* save = check.path;
  bool chosen = check.chosen;
  // Clear acts on whatever stands there: a save it backs up, an unusable file it moves aside, or
  // a refusal that says what the player can do.
  bool exists = chosen && check.status != kBatteryFileMissing;
  char note[640];
  launcher_battery_save_note(&check, note, sizeof note);
  // A non-empty note marks the file unusable: its name takes the warning colour and the note shows
  // below the buttons.
  bool unusable = chosen && note[0];
  ImGui::AlignTextToFramePadding();
  muted(theme, "Save");
  // The status starts at x 76, so it lines up whatever the label's width.
  ImGui::SameLine(76.0f);
  // Import and Clear sit together at the right edge beside the status when both fit there, else on
  // a line of their own below it; the status never runs past the edge.
  float import_w = std::max(84.0f, qel_button_width("Import")), clear_w = std::max(84.0f, qel_button_width("Clear"));
  float buttons = import_w + gap + clear_w;
  float room = ImGui::GetContentRegionAvail().x;
  ImGui::PushTextWrapPos(0.0f);
  // The status cases are checked in order: no ROM, location out of reach, no file, then the file's
  // name.
  if (!chosen) {
    muted(theme, "choose a ROM first");
  } else if (check.block.unseen) {
    colored(theme, 14, "out of reach");  // a save may stand beyond the way, unseen
  } else if (check.status == kBatteryFileMissing) {
    muted(theme, "no save yet");
  } else {
    char name[128];
    // A file name longer than 127 bytes is cut to fit the buffer before it is measured.
    std::snprintf(name, sizeof name, "%s", file_name_of(save));
    // Room beside the name, before Import and Clear with a column gap between; a name that would
    // keep none of its characters there takes the whole line instead.
    std::string shown = fit_end(name, room - buttons - column_gap(theme));
    // With room 300, buttons 176 and a column gap of 12, the name gets 112 pixels; a name that
    // shrinks to the bare ellipsis gets all 300.
    if (room - buttons - column_gap(theme) <= 0.0f || shown == kEllipsis) shown = fit_end(name, room);
    if (unusable)
      colored(theme, 14, shown.c_str());  // the warning colour
    else
      ImGui::TextUnformatted(shown.c_str());
  }
  ImGui::PopTextWrapPos();
  // A line narrower than the pair puts Clear under Import.
  float line = qel_row_next_right(buttons, column_gap(theme));
  static const char* const kPatterns[] = {"*.srm", "*.sav"};
  // Import needs a chosen ROM and an installed picker.
  if (button("Import", ImVec2(std::min(import_w, line), 30.0f), chosen && g_qel_pick_open_file != nullptr))
    pick_open("Import SRAM save", kPatterns, 2, "Battery save (.srm .sav)",
              [m](const char* picked) { qel_sram_import_chosen(m, picked); });
  if (button("Clear", ImVec2(qel_row_next(clear_w, gap), 30.0f), exists)) launcher_battery_save_clear(m);
  if (unusable) {
    ImGui::PushTextWrapPos(0.0f);
    colored(theme, 14, note);
    // The note is reported to the observer so automation can read why the file is refused.
    qel_observe_item(note, true);
    ImGui::PopTextWrapPos();
  }
  if (chosen && m->battery_save_notice[0]) {
    ImGui::PushTextWrapPos(0.0f);
    muted(theme, m->battery_save_notice);
    qel_observe_item(m->battery_save_notice, true);
    ImGui::PopTextWrapPos();
  }
  if (chosen && m->battery_save_error[0]) {
    ImGui::PushTextWrapPos(0.0f);
    colored(theme, 14, m->battery_save_error);  // the warning colour
    // Observed like a control, so automation can tell the reason is on the row.
    qel_observe_item(m->battery_save_error, true);
    ImGui::PopTextWrapPos();
  }
}

// ---- Transfer Paks ----

QelTransferPakScan qel_transfer_pak_scan(const LauncherTransferPakInfo& info) {
  QelTransferPakScan scan;
  // The static_assert in the header makes the two records the same size, so the raw bytes fill
  // every field.
  std::memcpy(&scan, info.bytes, sizeof scan);
  // Forcing a NUL into each text's last byte keeps a full field from running into the next one.
  scan.title[sizeof scan.title - 1] = '\0';
  scan.save_description[sizeof scan.save_description - 1] = '\0';
  scan.save_id[sizeof scan.save_id - 1] = '\0';
  return scan;
}

void qel_section_tpak_draw(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  int32_t seats[4];
  int32_t cards = 0;
  // Collects up to four seats whose pak kind has a card drawer, so at most the four entries of
  // seats are filled.
  for (int32_t seat = 0; seat < launcher_pak_seat_count(m) && cards < 4; ++seat)
    if (g_qel_pak_kinds[qel_pak_kind(m, seat)].card_drawer) seats[cards++] = seat;
  if (cards == 0) return;
  float gap = column_gap(theme);
  float avail = ImGui::GetContentRegionAvail().x;
  // With 940 available and a gap of 20: 960 / 320 = 3 columns, each (940 - 40) / 3 = 300 wide;
  // there are never more columns than cards.
  int32_t columns = std::clamp((int32_t)((avail + gap) / (gap + kCardWidth)), 1, cards);
  float width = (avail - (float)(columns - 1) * gap) / (float)columns;
  // Falls back to the full width when the share drops below one pixel.
  if (width < 1.0f) width = avail;
  for (int32_t i = 0; i < cards; ++i) {
    if (i > 0) {
      if (i % columns != 0)
        ImGui::SameLine(0.0f, gap);
      else
        ImGui::Dummy(ImVec2(0.0f, gap));
    }
    qel_pak_card_frame(m, theme, seats[i], width);
  }
}

void qel_pak_card_draw(LauncherModel* m, const QelTheme* theme, int32_t seat) {
  // Only seats 0..3 are drawn, which matches the per-seat arrays.
  if (!m || seat < 0 || seat >= 4) return;
  float a = std::min(420.0f, ImGui::GetContentRegionAvail().x);
  // g is the width right of the 88-pixel picture and its 12-pixel margin, at least 80; a width of
  // 300 gives 200.
  float g = std::max(80.0f, a - 100.0f);
  float gap = small_gap(theme);
  ImVec2 top = ImGui::GetCursorPos();
  qel_draw_image_fit(&g_qel_tpak_empty_texture, 88.0f, 112.0f);
  float column = top.x + 100.0f;
  const char* rom = m->settings.transfer_pak_rom[seat];
  bool cartridge = rom[0] != '\0';
  bool scanned = cartridge && m->tpak_valid[seat];
  QelTransferPakScan scan = qel_transfer_pak_scan(m->tpak_info[seat]);
  // The coloured picture is used only when the cartridge was scanned and its colour is 1..4;
  // otherwise index 0 shows the plain one.
  int32_t picture = (scanned && scan.color >= 1 && scan.color <= 4) ? scan.color : 0;
  ImGui::SetCursorPos(ImVec2(column, top.y));
  qel_draw_image_fit(&g_qel_cart_textures[picture], 28.0f, 28.0f);

  // The name falls back from "Empty", to the scanned title, to the ROM's file name.
  const char* title = !cartridge ? "Empty" : (scanned && scan.title[0]) ? scan.title : file_name_of(rom);
  ImGui::SetCursorPos(ImVec2(column + 32.0f, top.y + 2.0f));
  // The 28-pixel icon and a 4-pixel gap come off the width, and the name is cut at its front when
  // it is too long.
  colored(theme, cartridge ? 11 : 12, fit_front(title, g - 32.0f).c_str());
  char detail[128];
  // The detail shows the save description joined with its ID, or the description alone, or the
  // empty-pak or no-save text.
  if (!cartridge)
    std::snprintf(detail, sizeof detail, "No cartridge");
  else if (scanned && scan.save_description[0] && scan.save_id[0])
    std::snprintf(detail, sizeof detail, "%s  \xC2\xB7  ID %s", scan.save_description, scan.save_id);
  else if (scanned && scan.save_description[0])
    std::snprintf(detail, sizeof detail, "%s", scan.save_description);
  else
    std::snprintf(detail, sizeof detail, "No save data");
  ImGui::SetCursorPos(ImVec2(column + 32.0f, top.y + 2.0f + ImGui::GetFontSize() + 4.0f));
  muted(theme, fit_front(detail, g - 32.0f).c_str());

  ImGui::SetCursorPos(ImVec2(column, top.y + 48.0f));
  static const char* const kCartPatterns[] = {"*.gb", "*.gbc"};
  if (button(cartridge ? "Change cartridge..." : "Insert cartridge...", ImVec2(g, 28.0f),
             g_qel_pick_open_file != nullptr))
    pick_open("Select Game Boy cartridge", kCartPatterns, 2, "Game Boy cartridge (.gb .gbc)",
              [m, seat](const char* chosen) { qel_tpak_cart_chosen(m, seat, chosen); });
  if (cartridge) {
    ImGui::SetCursorPos(ImVec2(column, top.y + 80.0f));
    if (button("Remove", ImVec2(g, 26.0f))) {
      launcher_tpak_remove(m, seat);
      // Taking the cartridge out leaves the empty Transfer Pak in the controller.
      if (!launcher_pak_state(m, seat)) launcher_pak_toggle(m, seat);
    }
  }
  // The battery-save part starts 122 pixels down, below the 112-pixel picture.
  ImGui::SetCursorPos(ImVec2(top.x, top.y + 122.0f));
  if (!cartridge) {
    // The spacer gives the moved cursor an item, so the region grows to include it.
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    return;
  }
  // Re-read: the Remove button above may have taken the cartridge out this frame.
  if (!m->settings.transfer_pak_rom[seat][0]) {
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    return;
  }
  muted(theme, "Battery save");
  const char* save = m->settings.transfer_pak_save[seat];
  // Shows the save's file name, or the default text for an empty path, cut at its front to width
  // a.
  ImGui::TextUnformatted(fit_front(save[0] ? file_name_of(save) : "Default (runtime chooses)", a).c_str());
  float half = (a - gap) * 0.5f;
  static const char* const kSavePatterns[] = {"*.srm"};
  if (button("Browse save...", ImVec2(half, 26.0f), g_qel_pick_open_file != nullptr))
    pick_open("Select battery save", kSavePatterns, 1, "Game Boy battery save (.srm)",
              [m, seat](const char* chosen) { qel_tpak_save_chosen(m, seat, chosen); });
  ImGui::SameLine(0.0f, gap);
  // An empty save path means the default, which the line above then shows.
  if (button("Use default", ImVec2(half, 26.0f))) launcher_tpak_save_set(m, seat, "");
}

// ---- Solar sensor ----

void qel_solar_sensor_page(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  float gap = small_gap(theme);
  qel_section_header("SOLAR SENSOR");
  // The "###" ids keep each button's identity while its label gains or loses the check mark, and
  // the mark shows the active mode.
  bool fixed = m->settings.solar_live == 0;
  qel_setting_label("Light source", theme, 2.0f * 96.0f + gap);
  if (button(fixed ? "Live###live" : "Live \xE2\x9C\x93###live", ImVec2(96.0f, 28.0f)))
    launcher_solar_fixed_set(m, 0);
  tooltip_now("Read the current sunlight where you are.");
  ImGui::SameLine(0.0f, gap);
  if (button(fixed ? "Fixed \xE2\x9C\x93###fixed" : "Fixed###fixed", ImVec2(96.0f, 28.0f)))
    launcher_solar_fixed_set(m, 1);
  tooltip_now("Hold a chosen level. Makes no network request.");
  if (fixed) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    qel_setting_label("Level", theme, 200.0f);
    ImGui::SetNextItemWidth(200.0f);
    // The slider edits a copy clamped to 0..8; the setter runs only when the slider changes it.
    int32_t level = std::clamp(m->settings.solar_level, 0, 8);
    if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) launcher_solar_level_set(m, level);
    qel_observe_item("##solarlevel", true);
    // Fixed mode ends after the level; the location and full-sun settings belong to live mode
    // only.
    return;
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  editable_row(m, theme, "Postal code", &g_postal_edit, 16, "##solarzip", "", m->settings.solar_postal_code,
               "(not set \xE2\x80\x94 sensor stays dark)", 80.0f, launcher_solar_zip_set);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  editable_row(m, theme, "Country", &g_country_edit, 8, "##solarcc", "##cc", m->settings.solar_country_code, "us",
               60.0f, launcher_solar_cc_set);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  qel_setting_label("Full sun", theme, 200.0f);
  ImGui::SetNextItemWidth(200.0f);
  // An unset irradiance (below 1) shows as 900; that value is stored only when the slider moves.
  int32_t full_sun = m->settings.solar_irradiance < 1 ? 900 : m->settings.solar_irradiance;
  if (ImGui::SliderInt("##solarfullsun", &full_sun, 300, 1200, "%d W/m\xC2\xB2"))
    launcher_solar_full_sun_set(m, full_sun);
  qel_observe_item("##solarfullsun", true);
  tooltip_now("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}

void qel_section_solar_draw(LauncherModel* m, const QelTheme* theme) {
  // Null handling is left to qel_solar_sensor_page, which returns early on a null model.
  ImGui::BeginChild("solar", ImVec2(ImGui::GetContentRegionAvail().x, 0.0f),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  qel_solar_sensor_page(m, theme);
  ImGui::EndChild();
}
