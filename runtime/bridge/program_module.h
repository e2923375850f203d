// The program-module registry (each generated program announces its id, compiled-entry tables and
// digests) and the variant registry that the mods system fills with its packages' variants.
#pragma once

#include <cstdint>

struct AotEntry;
struct RamGuardEntry;

struct ProgramModule {
  const char* id;
  const char* description;
  const AotEntry* aot_entries;
  uint32_t aot_entry_count;
  const RamGuardEntry* ram_guards;
  uint32_t ram_guard_count;
  uint32_t rom_size;
  uint8_t rom_sha256[32];
  const char* program_digest;     // 64 lower-case hex digits
  const char* generation_digest;  // 64 hex digits
};

constexpr int kProgramModuleMax = 16;

bool program_module_register(const ProgramModule* module);
const ProgramModule* program_module_find(const char* id);
// Nothing in this program sets a current module, so this is null.
const ProgramModule* program_module_current(void);
// The module whose tables and digests are in force: the current one, else "main"; null when
// neither is registered.
const ProgramModule* program_module_in_force(void);
// Registrations so far (changes whenever a module is added).
int program_module_count(void);
// Empties the registry (tests).
void program_module_registry_clear(void);

// The mods system's variant description; the registry copies it whole.
struct VariantBootPoke {
  uint32_t address;
  uint8_t value;
};
constexpr int kVariantBootPokeMax = 8;
struct VariantDescription {
  char id[64];
  char display_name[64];
  char module[64];
  char save_namespace[64];
  char selector_group[64];
  VariantBootPoke boot_pokes[kVariantBootPokeMax];
  uint32_t boot_poke_count;
  uint32_t boot_entry;
};

struct VariantRecord {
  VariantDescription description;
  uint64_t builtin;  // non-zero for the title's own variants
  char status[160];
  uint64_t reserved;
};

constexpr int kVariantMax = 32;

// The record with that id, else a new zeroed one; null when all 32 are taken (with a message).
VariantRecord* variant_slot(const char* id);
const VariantRecord* variant_register_package(const VariantRecord* description);
void variant_drop_package_variants(void);
int variant_count(void);
VariantRecord* variant_at(int index);
VariantRecord* variant_current(void);
void variant_set_current(VariantRecord* record);
// Empties the registry (tests).
void variant_registry_clear(void);
