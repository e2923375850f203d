// The Mods screen: the Features view and the Installed packages view over the mods provider table,
// the rules that decide which features and packages are usable (the lobby's mods panel shares
// them), and the screen's operations on features. Every provider slot may be null; a missing slot
// hides the control that needs it. Changes go to the provider at once and reach the game through
// PLAY's commit.
#pragma once

#include <cstdint>

#include "launcher/shell/theme.h"
#include "mods/mods_provider.h"

struct LauncherModel;

// Theme colour roles the mods pages draw with.
enum : int32_t {
  kQelModsHeading = 7,
  kQelModsTitle = 11,
  kQelModsText = 11,
  kQelModsMuted = 12,
  kQelModsWarning = 14,
};

// One Features view entry: the provider's index and the record read this frame.
struct QelModFeatureEntry {
  int32_t index;
  ModsProviderFeature record;
};

bool qel_mod_feature_locked(const ModsProvider* provider, const ModsProviderFeature* feature);
bool qel_mod_feature_usable(const ModsProvider* provider, const ModsProviderFeature* feature);
int32_t qel_mod_usable_feature_count(const ModsProvider* provider);
bool qel_mod_package_usable(const ModsProvider* provider, const char* package_id);
// The provider has the five feature slots (count, get, option get, enable, set option).
bool qel_mod_provider_feature_based(const ModsProvider* provider);
// The page-ops form of qel_mod_feature_usable over the model's provider.
bool qel_mod_feature_usable_in_model(const LauncherModel* model, const void* feature);

// Turns one feature on or off; on enabling, asks for its missing required files.
void qel_change_mod_feature(LauncherModel* model, const ModsProviderFeature* feature, bool enabled);
// Turns every enabled, unlocked feature off; a refusal turns the ones already done back on.
bool qel_disable_all_mods(LauncherModel* model);
// The provider's last error, or "The mod operation failed.", into the status line.
void qel_mod_error_text(LauncherModel* model);

bool qel_mod_feature_matches_filter(const char* search, const ModsProviderFeature* feature);
bool qel_mod_matches_filter(const char* search, const ModsProviderPackage* package);
bool qel_mod_sort_less(const QelModFeatureEntry& a, const QelModFeatureEntry& b);

void qel_mod_author_line(const char* author, const ModsProviderLink* links, int32_t link_count, const QelTheme* theme);
void qel_mod_check_report(LauncherModel* model, const QelTheme* theme, const ModsProviderFeature* feature);

void qel_mods_page(LauncherModel* model, const QelTheme* theme);
void qel_mod_features_view(LauncherModel* model, const QelTheme* theme);
void qel_mod_packages_view(LauncherModel* model, const QelTheme* theme);
