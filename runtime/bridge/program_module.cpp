/*
 * Keeps two fixed-size registries for the process. Program modules are held as pointers, at most
 * 16, each with a unique id. Variants are copied by value into 32 records, and a current pointer
 * aims into that array. A package variant is copied whole, then each text field is terminated and
 * empty fields get defaults. Dropping package variants moves the builtin ones to the front and
 * re-aims the current pointer. The clear functions empty each registry.
 */
#include "runtime/bridge/program_module.h"

#include <cstdio>
#include <cstring>

namespace {

// Only the pointer is stored, so a registered module must stay alive while it is registered.
// Entries keep registration order.
const ProgramModule* g_modules[kProgramModuleMax];
int g_module_count = 0;

// g_variant_current points into this array, so any step that moves records must re-aim it.
VariantRecord g_variants[kVariantMax];
int g_variant_count = 0;
VariantRecord* g_variant_current = nullptr;

bool text_empty(const char* text) { return !text || !text[0]; }

// Copies a NUL-terminated text into a fixed field, always terminated.
template <size_t N>
void copy_field(char (&field)[N], const char* text) {
  // Text longer than the field is cut to N-1 characters. A 70-character id in a 64-byte field
  // keeps its first 63.
  std::snprintf(field, N, "%s", text);
}

}  // namespace

bool program_module_register(const ProgramModule* module) {
  // A missing module or an empty id is refused first. The duplicate check comes before the
  // capacity check, so a duplicate is reported as a duplicate even when the registry is full.
  if (!module || text_empty(module->id)) {
    std::fprintf(stderr, "[program-module] refusing a module with no id\n");
    return false;
  }
  if (program_module_find(module->id)) {
    std::fprintf(stderr,
                 "[program-module] duplicate module id '%s' -- two generated trees claim the same identity; the "
                 "second is ignored\n",
                 module->id);
    return false;
  }
  if (g_module_count >= kProgramModuleMax) {
    std::fprintf(stderr, "[program-module] registry full (%u); module '%s' dropped\n", (unsigned)kProgramModuleMax,
                 module->id);
    return false;
  }
  g_modules[g_module_count++] = module;
  return true;
}

const ProgramModule* program_module_find(const char* id) {
  // The search is linear and exact with strcmp. A null id matches nothing.
  if (!id) return nullptr;
  for (int i = 0; i < g_module_count; ++i) {
    if (std::strcmp(g_modules[i]->id, id) == 0) return g_modules[i];
  }
  return nullptr;
}

const ProgramModule* program_module_current(void) { return nullptr; }

const ProgramModule* program_module_in_force(void) {
  const ProgramModule* module = program_module_current();
  // When nothing is registered under "main", the result is null.
  return module ? module : program_module_find("main");
}

int program_module_count(void) { return g_module_count; }

void program_module_registry_clear(void) {
  g_module_count = 0;
  // Resetting the count alone already hides the old entries from find. Zeroing also drops the
  // stale pointers.
  std::memset(g_modules, 0, sizeof g_modules);
}

// This is a lookup or a create. A new record starts with zeroes, so builtin is 0, and only its id
// is set. The caller fills in everything else.
VariantRecord* variant_slot(const char* id) {
  if (!id) return nullptr;
  for (int i = 0; i < g_variant_count; ++i) {
    if (std::strcmp(g_variants[i].description.id, id) == 0) return &g_variants[i];
  }
  if (g_variant_count >= kVariantMax) {
    std::fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", (unsigned)kVariantMax, id);
    return nullptr;
  }
  VariantRecord* record = &g_variants[g_variant_count++];
  std::memset(record, 0, sizeof *record);
  copy_field(record->description.id, id);
  return record;
}

const VariantRecord* variant_register_package(const VariantRecord* description) {
  if (!description) return nullptr;
  // The id field may fill its 64 bytes; work on a terminated copy.
  char id[sizeof description->description.id + 1];
  std::memcpy(id, description->description.id, sizeof description->description.id);
  id[sizeof id - 1] = 0;
  // An id that is empty after termination is refused.
  if (!id[0]) return nullptr;
  // Only builtin records block the id. A package variant whose id matches an earlier package
  // variant replaces that record in place through variant_slot.
  for (int i = 0; i < g_variant_count; ++i) {
    if (g_variants[i].builtin && std::strcmp(g_variants[i].description.id, id) == 0) {
      std::fprintf(stderr, "[variant] package variant '%s' collides with the title's builtin variant; ignored\n", id);
      return nullptr;
    }
  }
  VariantRecord* record = variant_slot(id);
  if (!record) return nullptr;
  // memmove still works if the caller passes a record that already lives in the array. The
  // builtin, status and reserved fields copied here are overwritten below.
  std::memmove(record, description, sizeof *record);
  VariantDescription& d = record->description;
  // Each text field is forced to end inside its array, because the copied bytes may fill it
  // completely.
  d.id[sizeof d.id - 1] = 0;
  d.display_name[sizeof d.display_name - 1] = 0;
  d.module[sizeof d.module - 1] = 0;
  d.save_namespace[sizeof d.save_namespace - 1] = 0;
  d.selector_group[sizeof d.selector_group - 1] = 0;
  d.package_id[sizeof d.package_id - 1] = 0;
  d.feature_id[sizeof d.feature_id - 1] = 0;
  d.source_rom[sizeof d.source_rom - 1] = 0;
  d.patch_path[sizeof d.patch_path - 1] = 0;
  if (!d.display_name[0]) copy_field(d.display_name, d.id);
  if (!d.save_namespace[0]) copy_field(d.save_namespace, d.id);
  if (!d.selector_group[0]) copy_field(d.selector_group, "default");
  // The count is clamped to 8, so readers of boot_pokes stay inside the array.
  if (d.boot_poke_count > (uint32_t)kVariantBootPokeMax) d.boot_poke_count = kVariantBootPokeMax;
  record->builtin = 0;
  copy_field(record->status, "not yet checked");
  record->reserved = 0;
  return record;
}

// Compaction keeps the order of the builtin records. With [B0, P1, B2] and the current record at
// B2 (index 2), the result is [B0, B2] with current at index 1. If the current record was a
// package variant or null, it becomes the first record, or null when no records remain.
void variant_drop_package_variants(void) {
  int kept = 0;
  VariantRecord* new_current = nullptr;
  for (int i = 0; i < g_variant_count; ++i) {
    if (!g_variants[i].builtin) continue;
    if (g_variant_current == &g_variants[i]) new_current = &g_variants[kept];
    if (kept != i) g_variants[kept] = g_variants[i];
    ++kept;
  }
  // The freed tail is zeroed, so variant_slot later starts from clean records.
  for (int i = kept; i < g_variant_count; ++i) std::memset(&g_variants[i], 0, sizeof g_variants[i]);
  g_variant_count = kept;
  g_variant_current = new_current;
  if (!g_variant_current && g_variant_count > 0) g_variant_current = &g_variants[0];
}

int variant_count(void) { return g_variant_count; }

VariantRecord* variant_at(int index) {
  // An index out of range, including a negative one, gives null.
  return index >= 0 && index < g_variant_count ? &g_variants[index] : nullptr;
}

VariantRecord* variant_current(void) { return g_variant_current; }

void variant_set_current(VariantRecord* record) { g_variant_current = record; }

void variant_registry_clear(void) {
  std::memset(g_variants, 0, sizeof g_variants);
  g_variant_count = 0;
  g_variant_current = nullptr;
}
