// The disc cover gallery: the artwork folder scan, the texture cache kept per disc serial, the
// thumbnail with its arrows and counter, and the enlarged popup.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/pages/dashboard/game_card.h"
#include "launcher/pages/settings/settings_screen.h"
#include "launcher/widgets/widgets.h"

namespace fs = std::filesystem;

// Hooks for loading and releasing cover textures, set to the real texture functions by default and
// replaceable as plain pointers. With a null loader, every image counts as unloadable and is
// skipped.
QelTexture (*g_qel_cover_texture_load)(const char* path) = qel_texture_load;
void (*g_qel_cover_texture_release)(QelTexture* texture) = qel_texture_release;

namespace {

// The one gallery shared by every call in the process: its paths and textures line up index for
// index, and key names the disc serial they were loaded for.
QelCoverGallery g_gallery;

std::string lower(std::string text) {
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
  for (char& c : text) c = (char)std::tolower((unsigned char)c);
  return text;
}

bool image_extension(const fs::path& path) {
  // The extension is lowered first, so ".PNG" and ".Jpg" are accepted too.
  std::string ext = lower(path.extension().string());
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga";
}

// Loads the scanned images in order, keeping those that load and still fit the pixel budget.
void load_gallery(const std::vector<std::string>& paths) {
  // A running total of width times height over the textures kept so far. A 1000x1000 image adds
  // 1,000,000 to it.
  uint64_t pixels = 0;
  for (const std::string& path : paths) {
    QelTexture texture = g_qel_cover_texture_load ? g_qel_cover_texture_load(path.c_str()) : QelTexture{0, 0, 0};
    // A failed or zero-sized load is still handed to the release hook, so a partly loaded texture
    // is freed.
    if (texture.name == 0 || texture.width <= 0 || texture.height <= 0) {
      if (g_qel_cover_texture_release) g_qel_cover_texture_release(&texture);
      continue;
    }
    uint64_t size = (uint64_t)texture.width * (uint64_t)texture.height;
    // An image that would push the total over the budget is released and skipped rather than
    // ending the loop, so later, smaller images can still fit.
    if (pixels + size > kQelCoverPixelBudget) {
      if (g_qel_cover_texture_release) g_qel_cover_texture_release(&texture);
      continue;
    }
    pixels += size;
    // Both vectors grow together, which keeps index i naming the same image in each.
    g_gallery.paths.push_back(path);
    g_gallery.textures.push_back(texture);
  }
}

bool texture_usable(const QelTexture& texture) { return texture.name != 0 && texture.width > 0 && texture.height > 0; }

}  // namespace

const QelCoverGallery& qel_cover_gallery_state(void) { return g_gallery; }

// Accepts a single folder name only: empty, longer than 64 bytes, a leading dot (so "." and "..")
// and any byte other than letters, digits, '-', '.' and '_' (so any '/') are refused.
bool qel_is_plain_name(const std::string& text) {
  if (text.empty() || text.size() > 64 || text[0] == '.') return false;
  for (unsigned char c : text) {
    if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

int32_t qel_cover_kind_rank(const std::string& path) {
  std::string name = lower(fs::path(path).filename().string());
  // The tests run in this order, so a file named "front_back.png" ranks 0.
  if (name.find("front") != std::string::npos) return 0;
  if (name.find("back") != std::string::npos) return 1;
  if (name.find("disc") != std::string::npos) return 2;
  return 3;
}

bool qel_cover_path_less(const std::string& a, const std::string& b) {
  int32_t ra = qel_cover_kind_rank(a);
  int32_t rb = qel_cover_kind_rank(b);
  if (ra != rb) return ra < rb;
  // Within one rank, paths order by their bytes.
  return a < b;  // std::string compares bytes as unsigned char
}

// Lists the regular image files directly inside base/key, sorted front, back, disc, then the rest.
// A key that is not a plain name gives an empty list, and so does any filesystem error, even one
// hit partway through.
std::vector<std::string> qel_cover_scan(const std::string& base, const std::string& key) {
  std::vector<std::string> result;
  if (!qel_is_plain_name(key)) return result;
  std::error_code ec;
  fs::path folder = fs::absolute(fs::path(base) / key, ec);
  if (ec) return {};
  folder = folder.lexically_normal();
  // Folders that cannot be read for permission reasons are skipped instead of reported as errors.
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return {};
  // increment(ec) reports a failed step through ec instead of throwing, which the next pass
  // checks.
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return {};
    std::error_code entry_ec;
    fs::file_status link = it->symlink_status(entry_ec);
    // symlink_status does not follow links, so a link to an image is skipped even when its target
    // is a regular file.
    if (entry_ec || fs::is_symlink(link) || !fs::is_regular_file(link)) continue;
    if (!image_extension(it->path())) continue;
    uintmax_t size = it->file_size(entry_ec);
    // Files over kQelCoverMaxFileBytes, or whose size cannot be read, are left out before any load
    // is tried.
    if (entry_ec || size > kQelCoverMaxFileBytes) continue;
    result.push_back(it->path().string());
  }
  // An error from the last increment ends the loop without passing through the check inside it.
  if (ec) return {};
  std::sort(result.begin(), result.end(), qel_cover_path_less);
  return result;
}

// Releases every loaded texture and clears the key, so the next gallery draw rescans, even for the
// same disc.
void qel_clear_cover_gallery(void) {
  for (QelTexture& texture : g_gallery.textures) {
    if (g_qel_cover_texture_release) g_qel_cover_texture_release(&texture);
  }
  g_gallery.textures.clear();
  g_gallery.paths.clear();
  g_gallery.index = 0;
  g_gallery.popup_open = false;
  g_gallery.key.clear();
}

// Draws the texture fitted to the box with its aspect kept and centred across the box. A 100x200
// texture in a 150x150 box gets scale min(0.75, 1.5) = 0.75, so it is drawn 75x150 and shifted
// right by 37.5. The button lies over the drawn image, and its click is returned.
bool qel_cover_thumb_button(const QelTexture* texture, float box_width, float box_height, const char* id) {
  float scale = 0.0f;
  if (texture && texture->width > 0 && texture->height > 0 && box_width > 0.0f && box_height > 0.0f)
    scale = std::min(box_height / (float)texture->height, box_width / (float)texture->width);
  ImVec2 size(texture ? (float)texture->width * scale : 0.0f, texture ? (float)texture->height * scale : 0.0f);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (box_width - size.x) * 0.5f);
  ImVec2 at = ImGui::GetCursorScreenPos();
  if (texture && scale > 0.0f)
    ImGui::GetWindowDrawList()->AddImage(ImTextureRef((ImTextureID)(uintptr_t)texture->name), at,
                                         ImVec2(at.x + size.x, at.y + size.y), ImVec2(0, 0), ImVec2(1, 1),
                                         IM_COL32_WHITE);
  // ImGui refuses a zero-sized button; an image without size still takes one point.
  bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(1.0f, size.x), std::max(1.0f, size.y)));
  qel_observe_item(id, true);
  return clicked;
}

// Reloads only when the model's disc serial differs from the cached key, so most frames reuse the
// textures. The folder is the model's artwork folder when one is set, else the bundled artwork
// asset path.
void qel_artwork_gallery(LauncherModel* model, float h, float w) {
  if (!model) return;
  std::string key = model->disc_serial;
  if (key != g_gallery.key) {
    qel_clear_cover_gallery();
    g_gallery.key = key;
    std::string base = model->artwork_folder && model->artwork_folder[0] ? std::string(model->artwork_folder)
                                                                          : std::string(qel_asset_path("artwork"));
    load_gallery(qel_cover_scan(base, key));
  }

  uint32_t count = (uint32_t)g_gallery.textures.size();
  // An index left over from a larger set is reset to the first image.
  if (g_gallery.index >= count) g_gallery.index = 0;
  const QelTexture* image = nullptr;
  if (count > 0)
    image = &g_gallery.textures[g_gallery.index];
  else if (texture_usable(g_qel_cover_texture))
    image = &g_qel_cover_texture;
  if (!image) {
    qel_draw_cover_art(nullptr, h, w);
    qel_page_text_color(nullptr, 12);
    ImGui::TextUnformatted("No readable cover images in this folder.");
    ImGui::PopStyleColor();
    return;
  }

  float frame = ImGui::GetFrameHeight();
  // Room for an arrow on each side is kept only when there is more than one image to step through.
  float arrow = count > 1 ? frame + 4.0f : 0.0f;
  ImVec2 s = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(s.x + arrow, s.y));
  if (qel_cover_thumb_button(image, std::max(1.0f, w - 2.0f * arrow), h, "##enlarge_cover")) {
    g_gallery.popup_open = true;
    ImGui::OpenPopup("Cover gallery");
  }
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNone)) ImGui::SetTooltip("Click to enlarge");
  if (count > 1) {
    ImGui::SetCursorScreenPos(ImVec2(s.x, s.y + h * 0.5f));
    // Adding count before subtracting keeps the unsigned index from wrapping: with 3 images,
    // previous from index 0 gives (0 + 3 - 1) % 3 = 2.
    if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left)) g_gallery.index = (g_gallery.index + count - 1) % count;
    qel_observe_item("##cover_previous", true);
    ImGui::SetCursorScreenPos(ImVec2(s.x + w - frame, s.y + h * 0.5f));
    if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) g_gallery.index = (g_gallery.index + 1) % count;
    qel_observe_item("##cover_next", true);
    ImGui::SetCursorScreenPos(ImVec2(s.x, s.y + h));
    qel_page_text_color(nullptr, 12);
    ImGui::Text("%u / %u", g_gallery.index + 1, count);
    ImGui::PopStyleColor();
    // Read again after the arrows, so the popup below shows the image just stepped to.
    image = &g_gallery.textures[g_gallery.index];
  }

  // The flag is what keeps the popup open. If ImGui has no popup open while the flag is set, it is
  // opened again here.
  if (g_gallery.popup_open && !ImGui::IsPopupOpen("Cover gallery")) ImGui::OpenPopup("Cover gallery");
  ImVec2 display = ImGui::GetIO().DisplaySize;
  // The size is applied only when the popup appears, so a size the user gives it afterwards is
  // kept.
  ImGui::SetNextWindowSize(ImVec2(display.x * 0.8f, display.y * 0.85f), ImGuiCond_Appearing);
  // Passing the flag lets the modal's own close button clear it, and it is cleared by Close as
  // well.
  if (ImGui::BeginPopupModal("Cover gallery", &g_gallery.popup_open, ImGuiWindowFlags_NoSavedSettings)) {
    ImVec2 avail = ImGui::GetContentRegionAvail();
    qel_cover_thumb_button(image, avail.x, std::max(1.0f, avail.y - 2.0f * ImGui::GetFrameHeightWithSpacing()),
                           "##large_cover");
    if (ImGui::Button("Close")) {
      g_gallery.popup_open = false;
      ImGui::CloseCurrentPopup();
    }
    qel_observe_item("Close##cover_gallery", true);
    ImGui::EndPopup();
  }
}
