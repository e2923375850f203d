// The controls the Mods screen and the lobby's mods panel place for one feature or package: the
// option editors, the package install completions, the "Files" section with its file and folder
// pickers, the flow that asks for a feature's missing required files, and "Open folder" with the
// folder's file URL. Every outcome goes into the model's mods status line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/shell/theme.h"
#include "mods/mods_provider.h"

struct LauncherModel;

// (stored and ready, chosen path or null for a cancel)
using QelModPickContinuation = std::function<void(bool success, const char* path)>;

// The folder picker the resource pickers use; the file picker's folder request by default.
extern void (*g_qel_mods_pick_folder)(const char* title, std::function<void(const char*)> done);

void qel_mod_feature_option(LauncherModel* model, const ModsProviderFeature* feature, const ModsProviderOption* option);
void qel_mod_package_option(LauncherModel* model, const ModsProviderPackage* package, const ModsProviderOption* option);
bool qel_mod_integer_option(const ModsProviderOption* option, char* out, size_t out_size);
bool qel_mod_text_option(const ModsProviderOption* option, char* out, size_t out_size);
// The integer a field commits: bounded into min..max (min alone when max is below it) and snapped
// down to min plus a multiple of the step (at least 1), without overflow.
int64_t qel_mod_integer_snap(int64_t value, int64_t min, int64_t max, int64_t step);
// Forgets every integer field's edit state and the text buffer's owner (a new launcher window).
void qel_mod_editors_reset(void);

// Opens the open-file picker for a package; its completion installs the chosen archive.
void qel_mod_install_picker(LauncherModel* model);
void qel_mod_list_install_chosen(LauncherModel* model, const char* path);
void qel_mod_details_install_chosen(LauncherModel* model, const char* path);

// The "Files" section of a feature's details.
void qel_mod_files_section(LauncherModel* model, const QelTheme* theme, const ModsProviderFeature* feature);
void qel_mod_pick_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                           const ModsProviderResource* resource, QelModPickContinuation continuation);
void qel_mod_required_files_next(LauncherModel* model, const char* package_id, const char* feature_id,
                                 int32_t first_index);
bool qel_resource_is_folder(const ModsProviderResource* resource);
// "File patterns" split at each "," into the non-empty pieces.
std::vector<std::string> qel_mod_resource_patterns(const char* patterns);

bool qel_folder_url(const char* path, std::string* url, std::string* error);
std::string qel_file_url_from_path(const std::string& path);
// "Open folder": the folder's URL through SDL's URL opener, the outcome in the status line.
void qel_mod_open_folder(LauncherModel* model, const char* label, const char* path);
