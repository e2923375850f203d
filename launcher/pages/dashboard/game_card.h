// The dashboard's game card: cover, verdict with its badge and "Copy details", region and file, the
// content picker, the system-file notice and the MSU-1 patch offer; and the cover gallery of a disc
// console, built from the artwork images in a folder named after the disc's serial.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/shell/platform.h"
#include "launcher/shell/theme.h"

struct LauncherModel;

// The "game" row's section function: the page, in column mode while the dashboard draws it in its
// fixed-width left column (g_qel_game_card_layout).
void qel_section_game_draw(LauncherModel* model, const QelTheme* theme);
// The page in child region "game": filling its region in column mode, else growing to its content.
void qel_game_page(LauncherModel* model, const QelTheme* theme, bool column_mode);

// Opens the content picker for the game page. Starts as the desktop dialog with the built-in browser
// as fallback (qel_select_game_file); the completion selects the chosen file.
extern void (*g_qel_game_page_pick)(LauncherModel* model, const char* title, const char* const* patterns,
                                    int32_t pattern_count, const char* description);
// The text "Copy details" puts on the clipboard (the model's details of the selected file).
std::string qel_game_details_text(const LauncherModel* model);

// ---- Cover gallery ----

// At most this many bytes per image file and pixels over all loaded gallery images.
constexpr uint64_t kQelCoverMaxFileBytes = 33554432;
constexpr uint64_t kQelCoverPixelBudget = 33554432;

void qel_artwork_gallery(LauncherModel* model, float box_height, float box_width);
// The images of folder base/key (not recursive): regular files, no links, ".png", ".jpg", ".jpeg"
// or ".tga" of at most kQelCoverMaxFileBytes, fronts first, then backs, discs and the rest. Empty
// for a key that is not a plain name and on any filesystem error.
std::vector<std::string> qel_cover_scan(const std::string& base, const std::string& key);
// 0 "front", 1 "back", 2 "disc", 3 anything else, from the lower-cased file name.
int32_t qel_cover_kind_rank(const std::string& path);
bool qel_cover_path_less(const std::string& a, const std::string& b);
// 1 to 64 of a-z A-Z 0-9 '-' '.' '_', not starting with '.'.
bool qel_is_plain_name(const std::string& text);
// The texture scaled to fit the box and centred across it; true when clicked.
bool qel_cover_thumb_button(const QelTexture* texture, float box_width, float box_height, const char* id);
// Releases the gallery's textures and forgets its serial, images, index and popup.
void qel_clear_cover_gallery(void);

struct QelCoverGallery {
  std::string key;
  std::vector<std::string> paths;
  std::vector<QelTexture> textures;
  uint32_t index = 0;
  bool popup_open = false;
};
const QelCoverGallery& qel_cover_gallery_state(void);
// The gallery's texture loader and releaser (the platform's, for GL textures).
extern QelTexture (*g_qel_cover_texture_load)(const char* path);
extern void (*g_qel_cover_texture_release)(QelTexture* texture);
