/* The table of mod operations the launcher calls, and the fixed-size records it hands them. Plain C:
   the launcher allocates the records (on its stack), every operation zeroes the whole record and
   fills it, texts NUL-terminated and cut to the array length less one. Operations return 1, 0 or
   a count; the reason for a 0 is the text `provider_error` returns. Null slots are not offered. */
#ifndef THORNWAKE_MODS_PROVIDER_H
#define THORNWAKE_MODS_PROVIDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A named link with both texts cut to fit their arrays; records carry up to eight, and link_count
   says how many are filled. */
typedef struct ModsProviderLink {
  char name[64];
  char url[256];
} ModsProviderLink;

/* One package as the launcher lists it, fetched by index through provider_package_get; the flag
   words hold 0 or 1. The status text says Needs attention, Enabled or Installed, with attention
   taking priority. option_count counts only options tied to a feature the manifest has. */
typedef struct ModsProviderPackage {
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  /* Only the first link_count entries are meaningful; the rest stay zero from the zeroing. */
  ModsProviderLink links[8];
  int32_t link_count;
  char description[512];
  char license[64];
  char source_label[128];
  char source_url[256];
  char status[256];
  int32_t any_feature_enabled;
  int32_t option_count;
  /* Nonzero when the package may be removed; built-in packages report 0. */
  int32_t removable;
  int32_t needs_attention;
} ModsProviderPackage;

/* One held version of a package, listed by index below provider_version_count. selected marks the
   version in use, and removable is 0 only for the selected version while one of its features is
   switched on. */
typedef struct ModsProviderVersion {
  char version[32];
  int32_t selected;
  int32_t removable;
} ModsProviderVersion;

/* One feature of an active package, listed by index across all active packages. The package fields
   repeat the owner's, so the launcher can group features without a second call. Ids are cut to 95
   characters, and the operations that take them back expand such a cut id. */
typedef struct ModsProviderFeature {
  char id[96];
  char package_id[96];
  char package_version[32];
  char package_name[128];
  char name[128];
  char package_author[96];
  ModsProviderLink links[8];
  int32_t link_count;
  char description[512];
  char source_label[128];
  char source_url[256];
  char group[96];
  char status[256];
  int32_t enabled;
  int32_t option_count;
  int32_t needs_attention;
  int32_t camera_controls;
  /* Set only for a built-in package's features, and then only while cov_expose_as_mod reports
     false. */
  int32_t locked;
  int32_t maturity; /* 1 experimental, 2 developer */
  int32_t quick;
  int32_t reserved;
} ModsProviderFeature;

/* A feature option. value holds the current setting and default_value the manifest's, both as text
   whatever the kind. min, max and step bound integer options, and choice_count is how many indices
   provider_feature_choice_get answers for this option. */
typedef struct ModsProviderOption {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  char value[128];
  char default_value[128];
  int32_t kind; /* 0 boolean, 1 choice, 2 integer, 3 text */
  int64_t min;
  int64_t max;
  int64_t step;
  int32_t choice_count;
  int32_t read_only;
} ModsProviderOption;

/* One choice of a choice option: the value held as text and its display label. */
typedef struct ModsProviderChoice {
  char value[128];
  char label[128];
} ModsProviderChoice;

/* A problem tied to a feature. It names the package and feature on the other side of the conflict
   when there is one, and conflicts are reported with severity 2. */
typedef struct ModsProviderDiagnostic {
  int32_t severity;
  char key[192];
  char message[512];
  char other_package_id[96];
  char other_feature_id[96];
} ModsProviderDiagnostic;

/* A file a feature needs. path is where it is currently looked for, and ready and status are the
   result of checking that path. */
typedef struct ModsProviderResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];
  char status[256];
  char file_patterns[128];
  char file_description[128];
  int32_t required;
  int32_t ready;
  char format[64];
} ModsProviderResource;

/* Each operation gets the table's context word as its first argument. */
typedef struct ModsProvider {
  void* context;
  /* Count and get operations pair up: a get takes an index from 0 to below the matching count, and
     returns 0 for any other index or for a null record. */
  int32_t (*provider_package_count)(void* context);
  int32_t (*provider_package_get)(void* context, int32_t index, ModsProviderPackage* out);
  int32_t (*provider_option_get)(void* context, const char* package_id, int32_t index, ModsProviderOption* out);
  int32_t (*provider_choice_get)(void* context, const char* package_id, const ModsProviderOption* option,
                                 int32_t index, ModsProviderChoice* out);
  int32_t (*provider_version_count)(void* context, const char* package_id);
  int32_t (*provider_version_get)(void* context, const char* package_id, int32_t index, ModsProviderVersion* out);
  /* Installs an archive and selects its version. The listing changes afterwards, so indices taken
     from earlier counts are stale. */
  int32_t (*provider_install)(void* context, const char* archive_path);
  int32_t (*provider_remove)(void* context, const char* package_id, const char* version);
  int32_t (*provider_enable)(void* context, const char* package_id, int32_t enabled);
  int32_t (*provider_select)(void* context, const char* package_id, const char* version);
  int32_t (*provider_set_option)(void* context, const char* package_id, const ModsProviderOption* option,
                                 const char* value);
  /* Applies the current selection for the given ROM path; a null path is passed on as an empty
     one. */
  int32_t (*provider_commit)(void* context, const char* rom_path);
  /* The reason for the last 0. The pointer stays valid only until the next operation changes that
     text. */
  const char* (*provider_error)(void* context);
  int32_t (*provider_feature_count)(void* context);
  int32_t (*provider_feature_get)(void* context, int32_t index, ModsProviderFeature* out);
  int32_t (*provider_feature_option_get)(void* context, const char* package_id, const char* feature_id,
                                         int32_t index, ModsProviderOption* out);
  int32_t (*provider_feature_choice_get)(void* context, const char* package_id, const char* feature_id,
                                         const char* option_id, int32_t index, ModsProviderChoice* out);
  int32_t (*provider_feature_enable)(void* context, const char* package_id, const char* feature_id, int32_t enabled);
  int32_t (*provider_feature_set_option)(void* context, const char* package_id, const char* feature_id,
                                         const char* option_id, const char* value);
  int32_t (*provider_diagnostic_count)(void* context, const char* package_id, const char* feature_id);
  int32_t (*provider_diagnostic_get)(void* context, const char* package_id, const char* feature_id, int32_t index,
                                     ModsProviderDiagnostic* out);
  /* Texts describing installable archives: their extension and a readable description. */
  const char* package_extension;
  const char* package_description;
  int32_t (*match_mods)(void* context, const char* rom_path);
  int32_t (*provider_feature_resource_count)(void* context, const char* package_id, const char* feature_id);
  int32_t (*provider_feature_resource_get)(void* context, const char* package_id, const char* feature_id,
                                           int32_t index, ModsProviderResource* out);
  int32_t (*provider_feature_resource_set_path)(void* context, const char* package_id, const char* feature_id,
                                                const char* resource_id, const char* path);
  int32_t (*load_error_count)(void* context);
  int32_t (*load_error_get)(void* context, int32_t index, ModsProviderDiagnostic* out);
  uint32_t locking;
  uint32_t background_preparation;
  /* 1 already prepared, 0 commit needed, anything else a failure. */
  int32_t (*prepare)(void* context, const char* content_path);
  void* (*preparation_token)(void* context);
  int32_t (*set_quick_mod)(void* context, const char* package_id, const char* feature_id, int32_t show);
} ModsProvider;

/* The table once the mods catalog is initialised, else null. */
const ModsProvider* snes_mod_runtime_launcher_provider_c(void);

#ifdef __cplusplus
}
#endif

#endif
