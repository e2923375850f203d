// The program-module registry (each generated program announces its id, compiled-entry tables and
// digests) and the variant registry that the mods system fills with its packages' variants.
#pragma once

#include <cstddef>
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
  int32_t selector_order;
  uint32_t has_selector_wram;
  uint32_t selector_wram_address;
  uint8_t selector_wram_value;
  char package_id[64];
  char feature_id[64];
  char source_rom[64];  // a resource id of the variant's feature
  uint8_t source_rom_sha256[32];
  uint32_t has_source_rom_sha256;
  char patch_path[1024];
  uint8_t patch_target_sha256[32];
  uint32_t has_patch_target_sha256;
  VariantBootPoke boot_pokes[kVariantBootPokeMax];
  uint32_t boot_poke_count;
  uint32_t boot_entry;
};
static_assert(sizeof(VariantBootPoke) == 8);
static_assert(offsetof(VariantDescription, selector_group) == 256);
static_assert(offsetof(VariantDescription, selector_order) == 320);
static_assert(offsetof(VariantDescription, has_selector_wram) == 324);
static_assert(offsetof(VariantDescription, selector_wram_address) == 328);
static_assert(offsetof(VariantDescription, selector_wram_value) == 332);
static_assert(offsetof(VariantDescription, package_id) == 333);
static_assert(offsetof(VariantDescription, feature_id) == 397);
static_assert(offsetof(VariantDescription, source_rom) == 461);
static_assert(offsetof(VariantDescription, source_rom_sha256) == 525);
static_assert(offsetof(VariantDescription, has_source_rom_sha256) == 560);
static_assert(offsetof(VariantDescription, patch_path) == 564);
static_assert(offsetof(VariantDescription, patch_target_sha256) == 1588);
static_assert(offsetof(VariantDescription, has_patch_target_sha256) == 1620);
static_assert(offsetof(VariantDescription, boot_pokes) == 1624);
static_assert(offsetof(VariantDescription, boot_poke_count) == 1688);
static_assert(offsetof(VariantDescription, boot_entry) == 1692);
static_assert(sizeof(VariantDescription) == 1696);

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
