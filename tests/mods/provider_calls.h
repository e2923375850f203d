/* The launcher's side of the provider table, written in C as the launcher is its caller: each
   function drives the table through one scenario and returns null, or the first failed check. */
#ifndef THORNWAKE_TESTS_MODS_PROVIDER_CALLS_H
#define THORNWAKE_TESTS_MODS_PROVIDER_CALLS_H

#include "mods/mods_provider.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Archives the scenarios install (made by the C++ side). */
typedef struct ProviderArchives {
  const char* pack_a_1; /* pack.a 1.0.0: features main (options, a folder resource) and turbo */
  const char* pack_a_2; /* pack.a 1.1.0, the same */
  const char* pack_b;   /* pack.b: main claims turbo's plugin */
  const char* other;    /* other.rom: targets another ROM */
  const char* long_names; /* long.pack: a feature named with 200 bytes */
  const char* music_dir;  /* an existing folder for the resource */
  const char* state_file; /* where the commit writes the selection */
} ProviderArchives;

const char* provider_c_table(const ModsProvider* p);
const char* provider_c_flow(const ModsProvider* p, const ProviderArchives* a);
const char* provider_c_records(const ModsProvider* p, const ProviderArchives* a);
const char* provider_c_remove(const ModsProvider* p, const ProviderArchives* a);
/* Expects feature 0's record to fail inside the provider. */
const char* provider_c_failing_feature_get(const ModsProvider* p);

#ifdef __cplusplus
}
#endif

#endif
