/* The provider table as the launcher calls it: from C, through the table only. */
#include "tests/mods/provider_calls.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

_Static_assert(sizeof(ModsProviderLink) == 320, "link record");
_Static_assert(sizeof(ModsProviderPackage) == 4148, "package record");
_Static_assert(sizeof(ModsProviderVersion) == 40, "version record");
_Static_assert(sizeof(ModsProviderFeature) == 4420, "feature record");
_Static_assert(sizeof(ModsProviderOption) == 1128, "option record");
_Static_assert(sizeof(ModsProviderChoice) == 256, "choice record");
_Static_assert(sizeof(ModsProviderDiagnostic) == 900, "diagnostic record");
_Static_assert(sizeof(ModsProviderResource) == 2344, "resource record");
_Static_assert(offsetof(ModsProviderOption, min) == 1096, "option integers");
/* One word per entry, except the two flags, which share one. */
_Static_assert(offsetof(ModsProvider, provider_diagnostic_get) == 21 * sizeof(void*), "operations");
/* The eight words from here up to the flags hold the table's text pointers, starting with the
   package extension right after the operation at word 21. */
_Static_assert(offsetof(ModsProvider, package_extension) == 22 * sizeof(void*), "texts");
/* The two flags sit 4 bytes apart inside word 30, and prepare follows at word 31, so both flags
   must fit in that one word for the entries after them to keep their places. */
_Static_assert(offsetof(ModsProvider, locking) == 30 * sizeof(void*), "locking flag");
_Static_assert(offsetof(ModsProvider, background_preparation) == offsetof(ModsProvider, locking) + 4,
               "the flags share one word");
_Static_assert(offsetof(ModsProvider, prepare) == 31 * sizeof(void*), "after the flags");
/* Three entries from prepare onward close the table at 34 words. */
_Static_assert(sizeof(ModsProvider) == 34 * sizeof(void*), "table size");

/* Holds the message of the first failed check; the pointer a scenario returns stays valid only
   until another failure in any function here overwrites this shared buffer. */
static char g_failure[512];

/* CHECK needs a `const ModsProvider* p` in scope: on failure it formats file, line, the
   condition's text and the provider's last error into g_failure and returns it, so every caller
   must return const char* and the first failing check ends the scenario. */
#define CHECK(cond)                                                                       \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      snprintf(g_failure, sizeof g_failure, "%s:%d: %s (last error: %s)", __FILE__, __LINE__, #cond, \
               p->provider_error(p->context));                                            \
      return g_failure;                                                                   \
    }                                                                                     \
  } while (0)
/* An exact comparison, so ERROR_IS("") asserts that the previous call left the last error empty. */
#define ERROR_IS(text) (strcmp(p->provider_error(p->context), (text)) == 0)

/* A record that was prefilled with 0xAA holds no such byte after the call. */
static int all_written(const void* record, size_t size) {
  const unsigned char* bytes = (const unsigned char*)record;
  /* Every byte counts, padding included, so a provider that copies only the used part of a field
     or skips padding fails; this relies on no written byte happening to equal 0xAA. */
  for (size_t i = 0; i < size; ++i)
    if (bytes[i] == 0xAA) return 0;
  return 1;
}

/* The text's tail after its terminator is all zero. */
static int zero_tail(const char* text, size_t size) {
  /* Starting at the terminator, every byte up to size must be zero, which shows the provider
     cleared the whole array rather than copying the string alone. */
  for (size_t i = strlen(text); i < size; ++i)
    if (text[i] != 0) return 0;
  return 1;
}

static int find_feature(const ModsProvider* p, const char* package_id, const char* feature_id,
                        ModsProviderFeature* out) {
  /* A get that fails is skipped rather than ending the search; on a miss, out keeps whatever the
     last get wrote. */
  int32_t count = p->provider_feature_count(p->context);
  for (int32_t i = 0; i < count; ++i)
    if (p->provider_feature_get(p->context, i, out) && strcmp(out->package_id, package_id) == 0 &&
        strcmp(out->id, feature_id) == 0)
      return 1;
  return 0;
}

static int find_package(const ModsProvider* p, const char* package_id, ModsProviderPackage* out) {
  int32_t count = p->provider_package_count(p->context);
  for (int32_t i = 0; i < count; ++i)
    if (p->provider_package_get(p->context, i, out) && strcmp(out->id, package_id) == 0) return 1;
  return 0;
}

/* Checks the table's fixed shape (null context, the package texts, the hooks this provider leaves
   null, zero flags), then that package-level option calls are refused and that calls with null
   arguments or bad indices return 0 without replacing the error. */
const char* provider_c_table(const ModsProvider* p) {
  CHECK(p->context == NULL);
  CHECK(strcmp(p->package_extension, ".wendpak") == 0);
  CHECK(strcmp(p->package_description, "Korvane mod package (.wendpak)") == 0);
  CHECK(p->match_mods == NULL && p->load_error_count == NULL && p->load_error_get == NULL);
  CHECK(p->prepare == NULL && p->preparation_token == NULL && p->set_quick_mod == NULL);
  CHECK(p->locking == 0 && p->background_preparation == 0);
  CHECK(p->provider_package_count && p->provider_feature_resource_set_path && p->provider_error);
  ModsProviderOption option;
  ModsProviderChoice choice;
  /* Zeroed so the option calls that read it as input see defined bytes. */
  memset(&option, 0, sizeof option);
  CHECK(p->provider_option_get(p->context, "pack.a", 0, &option) == 0);
  CHECK(p->provider_choice_get(p->context, "pack.a", &option, 0, &choice) == 0);
  CHECK(p->provider_set_option(p->context, "pack.a", &option, "true") == 0);
  /* Set by the refused set_option; the block below repeats this check to prove that none of its
     eight failing calls touched the message. */
  CHECK(ERROR_IS("Package-level options are not used; edit the feature."));
  /* Null arguments and indices out of range: 0, and the last error stays. */
  CHECK(p->provider_package_get(p->context, -1, NULL) == 0);
  CHECK(p->provider_feature_get(p->context, 0, NULL) == 0);
  CHECK(p->provider_version_count(p->context, NULL) == 0);
  CHECK(p->provider_install(p->context, NULL) == 0);
  CHECK(p->provider_remove(p->context, NULL, "1.0.0") == 0);
  CHECK(p->provider_select(p->context, "pack.a", NULL) == 0);
  CHECK(p->provider_feature_enable(p->context, NULL, "main", 1) == 0);
  CHECK(p->provider_diagnostic_count(p->context, "pack.a", NULL) == 0);
  CHECK(ERROR_IS("Package-level options are not used; edit the feature."));
  return NULL;
}

/* Runs one session whose steps depend on the state left by earlier ones: two pack.a versions
   installed and the older selected, rival features, options, the folder resource, a package for
   another ROM, commit, then clearing the path. Reordering the steps changes the statuses expected. */
const char* provider_c_flow(const ModsProvider* p, const ProviderArchives* a) {
  void* c = p->context;
  ModsProviderPackage package;
  ModsProviderVersion version;
  ModsProviderFeature feature;
  ModsProviderOption option;
  ModsProviderChoice choice;
  ModsProviderDiagnostic diagnostic;
  ModsProviderResource resource;

  CHECK(p->provider_package_count(c) == 0); /* the built-in package stays hidden */
  CHECK(p->provider_feature_count(c) == 1); /* but its feature is listed, locked */
  /* Index 0 is the built-in feature because nothing is installed yet. */
  CHECK(p->provider_feature_get(c, 0, &feature) == 1);
  CHECK(strcmp(feature.package_id, "korvane.diagnostics.coverage") == 0 && feature.locked == 1);
  CHECK(strcmp(feature.status, "Disabled (default)") == 0);

  /* Install: the new version becomes the selected one. */
  CHECK(p->provider_install(c, a->pack_a_1) == 1);
  /* A successful install leaves the last error empty. */
  CHECK(ERROR_IS(""));
  CHECK(p->provider_install(c, a->pack_a_2) == 1);
  /* The versions come back as 1.0.0 at index 0, unselected and removable, then 1.1.0, the one just
     installed and now selected; index 2 is past the end. */
  CHECK(p->provider_version_count(c, "pack.a") == 2);
  CHECK(p->provider_version_get(c, "pack.a", 0, &version) == 1);
  CHECK(strcmp(version.version, "1.0.0") == 0 && version.selected == 0 && version.removable == 1);
  CHECK(p->provider_version_get(c, "pack.a", 1, &version) == 1);
  CHECK(strcmp(version.version, "1.1.0") == 0 && version.selected == 1);
  CHECK(p->provider_version_get(c, "pack.a", 2, &version) == 0);
  /* Installing an id and version already present is refused with a message naming both. */
  CHECK(p->provider_install(c, a->pack_a_1) == 0);
  CHECK(ERROR_IS("pack.a 1.0.0 is already installed"));

  /* Select. */
  CHECK(p->provider_select(c, "pack.a", "9.9.9") == 0);
  CHECK(ERROR_IS("Unknown package version."));
  CHECK(p->provider_select(c, "nobody", "1.0.0") == 0);
  /* Selection clears the error; afterwards version 0 reports selected and the package record shows
     1.0.0. */
  CHECK(p->provider_select(c, "pack.a", "1.0.0") == 1);
  CHECK(ERROR_IS(""));
  CHECK(p->provider_version_get(c, "pack.a", 0, &version) == 1 && version.selected == 1);
  CHECK(find_package(p, "pack.a", &package));
  CHECK(strcmp(package.version, "1.0.0") == 0 && strcmp(package.status, "Installed") == 0);
  /* option_count 2 counts fast and mode from kPackA; nothing is enabled yet. */
  CHECK(package.option_count == 2 && package.removable == 1 && package.any_feature_enabled == 0);

  /* Enable with rivals: pack.b's main claims turbo's plugin, so enabling one disables the other. */
  CHECK(p->provider_install(c, a->pack_b) == 1);
  /* Turbo goes on first, then pack.b's main, which turns turbo off: the later enable wins. */
  CHECK(p->provider_feature_enable(c, "pack.a", "turbo", 1) == 1);
  CHECK(p->provider_feature_enable(c, "pack.b", "main", 1) == 1);
  CHECK(find_feature(p, "pack.a", "turbo", &feature) && feature.enabled == 0);
  CHECK(find_feature(p, "pack.b", "main", &feature) && feature.enabled == 1);
  /* The fixture clears the trusted plugins before each test, so shared.plugin is unknown and
     pack.b's main carries one severity-2 diagnostic keyed "plugin:" plus the plugin id; index 1 is
     past the end. */
  CHECK(strcmp(feature.status, "Needs attention") == 0 && feature.needs_attention == 1);
  CHECK(p->provider_diagnostic_count(c, "pack.b", "main") == 1);
  CHECK(p->provider_diagnostic_get(c, "pack.b", "main", 0, &diagnostic) == 1);
  CHECK(diagnostic.severity == 2 && strcmp(diagnostic.key, "plugin:shared.plugin") == 0);
  CHECK(strcmp(diagnostic.message, "The executable does not provide this trusted plugin.") == 0);
  CHECK(p->provider_diagnostic_get(c, "pack.b", "main", 1, &diagnostic) == 0);
  CHECK(find_package(p, "pack.b", &package) && strcmp(package.status, "Needs attention") == 0);
  /* Commit is refused while any enabled feature needs attention. */
  CHECK(p->provider_commit(c, NULL) == 0);
  CHECK(ERROR_IS("Resolve the highlighted mod conflicts before Play."));
  CHECK(p->provider_enable(c, "pack.a", 1) == 1); /* all of pack.a, and pack.b's main gives way */
  CHECK(find_feature(p, "pack.b", "main", &feature) && feature.enabled == 0);
  CHECK(find_package(p, "pack.a", &package) && package.any_feature_enabled == 1);
  /* Turbo declares the same untrusted plugin, so it is switched off again to leave commit possible
     later on. */
  CHECK(p->provider_feature_enable(c, "pack.a", "turbo", 0) == 1);
  CHECK(p->provider_enable(c, "nobody", 1) == 0);

  /* Options. */
  CHECK(p->provider_feature_option_get(c, "pack.a", "main", 0, &option) == 1);
  CHECK(strcmp(option.id, "fast") == 0 && strcmp(option.value, "false") == 0 && option.kind == 0);
  /* "yes" is rejected with a message built from the option's label, while "true" is stored and
     clears the error; the default stays "false". */
  CHECK(p->provider_feature_set_option(c, "pack.a", "main", "fast", "yes") == 0);
  CHECK(ERROR_IS("Fast must be true or false"));
  CHECK(p->provider_feature_set_option(c, "pack.a", "main", "fast", "true") == 1);
  CHECK(ERROR_IS(""));
  CHECK(p->provider_feature_option_get(c, "pack.a", "main", 0, &option) == 1);
  CHECK(strcmp(option.value, "true") == 0 && strcmp(option.default_value, "false") == 0);
  /* Mode is kind 1 with choices a and b; choice 2, option 2 and the unknown option id "nope" all
     fail. */
  CHECK(p->provider_feature_option_get(c, "pack.a", "main", 1, &option) == 1);
  CHECK(option.kind == 1 && option.choice_count == 2);
  CHECK(p->provider_feature_choice_get(c, "pack.a", "main", "mode", 1, &choice) == 1);
  CHECK(strcmp(choice.value, "b") == 0 && strcmp(choice.label, "Bee") == 0);
  CHECK(p->provider_feature_choice_get(c, "pack.a", "main", "mode", 2, &choice) == 0);
  CHECK(p->provider_feature_option_get(c, "pack.a", "main", 2, &option) == 0);
  CHECK(p->provider_feature_set_option(c, "pack.a", "main", "nope", "true") == 0);

  /* Resources: the required folder needs attention until a folder is chosen. */
  CHECK(p->provider_feature_resource_count(c, "pack.a", "main") == 1);
  CHECK(p->provider_feature_resource_count(c, "pack.a", "nope") == 0);
  CHECK(p->provider_feature_resource_get(c, "pack.a", "main", 0, &resource) == 1);
  CHECK(strcmp(resource.id, "music") == 0 && resource.required == 1 && resource.ready == 0);
  CHECK(strcmp(resource.status, "Required: select a folder") == 0 && strcmp(resource.format, "directory") == 0);
  /* Main is enabled, and its required resource not being ready makes the feature need attention;
     choosing an existing folder makes the resource "Selected" and the feature "Enabled". */
  CHECK(find_feature(p, "pack.a", "main", &feature) && strcmp(feature.status, "Needs attention") == 0);
  CHECK(p->provider_feature_resource_set_path(c, "pack.a", "main", "music", a->music_dir) == 1);
  CHECK(p->provider_feature_resource_get(c, "pack.a", "main", 0, &resource) == 1);
  CHECK(strcmp(resource.path, a->music_dir) == 0 && resource.ready == 1 && strcmp(resource.status, "Selected") == 0);
  CHECK(find_feature(p, "pack.a", "main", &feature) && strcmp(feature.status, "Enabled") == 0);
  /* An unknown resource id fails. */
  CHECK(p->provider_feature_resource_set_path(c, "pack.a", "main", "nope", a->music_dir) == 0);

  /* A package for another ROM needs attention once enabled. */
  CHECK(p->provider_install(c, a->other) == 1);
  CHECK(p->provider_feature_enable(c, "other.rom", "main", 1) == 1);
  CHECK(p->provider_diagnostic_get(c, "other.rom", "main", 0, &diagnostic) == 1);
  CHECK(strncmp(diagnostic.key, "target:", 7) == 0);
  CHECK(find_package(p, "other.rom", &package) && strcmp(package.status, "Needs attention") == 0);
  CHECK(p->provider_feature_enable(c, "other.rom", "main", 0) == 1);

  /* Commit writes the selection. */
  CHECK(fopen(a->state_file, "rb") == NULL);
  CHECK(p->provider_commit(c, NULL) == 1);
  CHECK(ERROR_IS(""));
  FILE* state = fopen(a->state_file, "rb");
  CHECK(state != NULL);
  fclose(state);

  /* Clearing the path brings the requirement back. */
  CHECK(p->provider_feature_resource_set_path(c, "pack.a", "main", "music", "") == 1);
  CHECK(p->provider_feature_resource_get(c, "pack.a", "main", 0, &resource) == 1);
  CHECK(resource.path[0] == 0 && resource.ready == 0);
  return NULL;
}

/* Each record is prefilled with 0xAA before its get, then checked for untouched bytes and for zero
   tails after the text; long.pack's 200-byte name and 600-byte description come back cut to 127
   and 511 characters. */
const char* provider_c_records(const ModsProvider* p, const ProviderArchives* a) {
  void* c = p->context;
  CHECK(p->provider_install(c, a->pack_a_1) == 1);
  CHECK(p->provider_install(c, a->long_names) == 1);
  /* Turbo's untrusted plugin gives it the diagnostic read at the end. */
  CHECK(p->provider_feature_enable(c, "pack.a", "turbo", 1) == 1); /* one diagnostic */

  ModsProviderFeature feature;
  int32_t count = p->provider_feature_count(c), found = 0;
  for (int32_t i = 0; i < count; ++i) {
    memset(&feature, 0xAA, sizeof feature);
    CHECK(p->provider_feature_get(c, i, &feature) == 1);
    CHECK(all_written(&feature, sizeof feature));
    CHECK(zero_tail(feature.name, sizeof feature.name) && zero_tail(feature.status, sizeof feature.status));
    if (strcmp(feature.id, "long") == 0) {
      found = 1;
      CHECK(strlen(feature.name) == 127);
      CHECK(strlen(feature.description) == 511);
    }
  }
  CHECK(found);
  memset(&feature, 0xAA, sizeof feature);
  /* An index equal to the count is out of range. */
  CHECK(p->provider_feature_get(c, count, &feature) == 0);

  ModsProviderPackage package;
  for (int32_t i = 0; i < p->provider_package_count(c); ++i) {
    memset(&package, 0xAA, sizeof package);
    CHECK(p->provider_package_get(c, i, &package) == 1);
    CHECK(all_written(&package, sizeof package));
    CHECK(zero_tail(package.id, sizeof package.id) && zero_tail(package.license, sizeof package.license));
  }
  ModsProviderVersion version;
  memset(&version, 0xAA, sizeof version);
  CHECK(p->provider_version_get(c, "pack.a", 0, &version) == 1 && all_written(&version, sizeof version));
  ModsProviderOption option;
  memset(&option, 0xAA, sizeof option);
  /* Option 1 is mode, whose choice 0 is read next. */
  CHECK(p->provider_feature_option_get(c, "pack.a", "main", 1, &option) == 1 && all_written(&option, sizeof option));
  ModsProviderChoice choice;
  memset(&choice, 0xAA, sizeof choice);
  CHECK(p->provider_feature_choice_get(c, "pack.a", "main", "mode", 0, &choice) == 1);
  CHECK(all_written(&choice, sizeof choice));
  ModsProviderDiagnostic diagnostic;
  memset(&diagnostic, 0xAA, sizeof diagnostic);
  CHECK(p->provider_diagnostic_get(c, "pack.a", "turbo", 0, &diagnostic) == 1);
  CHECK(all_written(&diagnostic, sizeof diagnostic));
  ModsProviderResource resource;
  memset(&resource, 0xAA, sizeof resource);
  CHECK(p->provider_feature_resource_get(c, "pack.a", "main", 0, &resource) == 1);
  CHECK(all_written(&resource, sizeof resource));
  return NULL;
}

/* Removal rules: the selected version with an enabled feature is refused with its own message,
   texts the catalog does not hold are refused, the built-in package is refused silently, and an
   unselected version or a selected one with its features off is removed. */
const char* provider_c_remove(const ModsProvider* p, const ProviderArchives* a) {
  void* c = p->context;
  CHECK(p->provider_install(c, a->pack_a_1) == 1);
  CHECK(p->provider_install(c, a->pack_a_2) == 1); /* active */
  CHECK(p->provider_feature_enable(c, "pack.a", "main", 1) == 1);

  ModsProviderVersion version;
  /* 1.1.0 is selected and main is enabled, so it is marked not removable. */
  CHECK(p->provider_version_get(c, "pack.a", 1, &version) == 1 && version.selected == 1 && version.removable == 0);
  CHECK(p->provider_remove(c, "pack.a", "1.1.0") == 0);
  CHECK(ERROR_IS("Disable this package's features before removing it."));

  /* Versions and ids the catalog does not hold are refused, whatever the text. */
  const char* refused[][2] = {{"x", "1.0.0"},   {"pack.a", "../.."}, {"../..", "x"}, {"pack.a", "9.9.9"},
                              {"pack.a", ""},    {"", ""},            {"pack.a/../pack.a", "1.0.0"},
                              {"pack.a", "1.0.0/.."}};
  /* Each pair, whether unknown, empty or shaped like a path, gets the same message; the C++ test
     then checks that the folders these texts could reach survive, and both versions remain. */
  for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
    CHECK(p->provider_remove(c, refused[i][0], refused[i][1]) == 0);
    CHECK(ERROR_IS("Cannot remove package version."));
  }
  CHECK(p->provider_version_count(c, "pack.a") == 2);

  /* The built-in package: refused without a message. */
  CHECK(p->provider_select(c, "pack.a", "1.1.0") == 1);
  CHECK(p->provider_remove(c, "korvane.diagnostics.coverage", "1.0.0") == 0);
  CHECK(ERROR_IS(""));

  /* An inactive version goes. */
  CHECK(p->provider_remove(c, "pack.a", "1.0.0") == 1);
  CHECK(ERROR_IS(""));
  CHECK(p->provider_version_count(c, "pack.a") == 1);
  CHECK(p->provider_remove(c, "pack.a", "1.0.0") == 0);
  CHECK(ERROR_IS("Cannot remove package version."));

  /* The active one once its features are off. */
  CHECK(p->provider_enable(c, "pack.a", 0) == 1);
  CHECK(p->provider_version_get(c, "pack.a", 0, &version) == 1 && version.removable == 1);
  CHECK(p->provider_remove(c, "pack.a", "1.1.0") == 1);
  CHECK(p->provider_version_count(c, "pack.a") == 0);
  return NULL;
}

const char* provider_c_failing_feature_get(const ModsProvider* p) {
  ModsProviderFeature feature;
  /* The C++ side makes a coverage hook throw; the get returns 0 and the last error is "Mods are
     unavailable: " followed by the exception's text. */
  CHECK(p->provider_feature_get(p->context, 0, &feature) == 0);
  CHECK(ERROR_IS("Mods are unavailable: source lost"));
  return NULL;
}
