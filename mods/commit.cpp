// The commit before play: every check first, then the selection file, the applied resolution, the
// MSU-1 pack hand-off and the variants of the installed packages.
#include <cstring>

#include "mods/mods.h"
#include "runtime/bridge/program_module.h"
#include "runtime/runtime_hooks.h"

namespace fs = std::filesystem;

// Every enabled MSU-1 pack must be usable; the first one is the pack handed over.
static bool find_msu1_pack(ModCatalog& catalog, std::string& pack_path, std::string* error) {
  // pack_path starts empty, so an empty result means no enabled MSU-1 pack was found, and the
  // caller hands that on as "none".
  pack_path.clear();
  // Walks the active manifests, then each enabled feature, then every resource of that feature
  // whose identity is "snes.msu1.pack". A resource that fails its status check stops the whole
  // search with that status as the error, even after an earlier pack was chosen.
  for (const ModManifest* manifest : mods_active_manifests(catalog)) {
    for (const ModFeature& feature : manifest->features) {
      if (!mods_feature_enabled(*manifest, feature)) continue;
      for (const ModResource& resource : manifest->resources) {
        if (resource.feature != feature.id || resource.identity != "snes.msu1.pack") continue;
        std::string path = mods_resource_path(catalog, *manifest, feature.id, resource);
        std::string status;
        if (!mods_resource_status(resource, path, &status)) {
          mods_assign_string(error, status);
          return false;
        }
        // Only the first usable pack in manifest, feature and resource order is kept. Later packs
        // are still checked, but they are not handed over.
        if (pack_path.empty()) pack_path = path;
      }
    }
  }
  return true;
}

// A record, not the environment: other threads may be reading the environment.
static void hand_off_msu1_pack(const std::string& pack_path) {
  // An empty path clears the record instead of leaving a previous pack in place, so a commit with
  // no pack enabled undoes an earlier hand-off.
  if (pack_path.empty()) msu1_handoff_set_none();
  else msu1_handoff_set_pack(pack_path.c_str());
}

// Checks and hands off the pack without writing the selection file or changing the applied
// resolution, unlike mods_commit.
bool mods_apply_msu1_resource(ModCatalog& catalog, std::string* error) {
  std::string pack_path;
  // On failure nothing is handed off, so the previously recorded pack stays in effect.
  if (!find_msu1_pack(catalog, pack_path, error)) return false;
  hand_off_msu1_pack(pack_path);
  return true;
}

// Built-in manifests are skipped, so only installed packages count. For example, one built-in
// feature enabled and no package feature gives false.
static bool any_package_feature_enabled(ModCatalog& catalog) {
  bool any = false;
  for (const ModManifest* manifest : mods_active_manifests(catalog)) {
    if (manifest->builtin) continue;
    // The loop does not stop at the first hit; the result is the OR over every feature of every
    // non-built-in manifest.
    for (const ModFeature& feature : manifest->features) any |= mods_feature_enabled(*manifest, feature);
  }
  return any;
}

// The message is stored in the catalog first, so snes_mod_runtime_last_error_c can report it
// later, and then it is copied to the caller's string.
static bool refuse(ModCatalog& catalog, const std::string& message, std::string* error) {
  catalog.last_error = message;
  mods_assign_string(error, catalog.last_error);
  return false;
}

// The steps run in order: ROM check, resolution, MSU-1 check, state write, then the applied state,
// the hand-off and the variants. A refusal before the write leaves catalog.applied, the hand-off
// and the registered variants unchanged, although catalog.current already holds the new
// resolution.
bool mods_commit(const fs::path& rom_path, std::string* error) {
  ModCatalog& catalog = mods_catalog();
  // An uninitialised catalog means mods are off, so the commit succeeds with nothing done.
  if (!catalog.initialised) return true;
  // The ROM matters only to package features; a cartridge run unverified with none enabled goes on.
  if (!rom_path.empty() && any_package_feature_enabled(catalog)) {
    std::string hash, message;
    // A ROM that cannot be hashed is refused with the hashing message itself.
    if (!mods_rom_sha256(rom_path, hash, &message)) return refuse(catalog, message, error);
    // The hash is compared with the one the catalog was initialised with. A different cartridge is
    // refused only when some package feature is enabled.
    if (hash != catalog.rom_sha256)
      return refuse(catalog, "The selected ROM does not match this mod catalog target.", error);
  }
  // current is overwritten even when the resolution fails, so its conflicts remain available for
  // display.
  catalog.current = mods_resolve(catalog);
  if (!catalog.current.ok) return refuse(catalog, "Resolve the highlighted mod conflicts before Play.", error);
  std::string pack_path, message;
  // This is the same search as mods_apply_msu1_resource, kept apart from the hand-off so that a
  // bad pack refuses before anything is written.
  if (!find_msu1_pack(catalog, pack_path, &message)) return refuse(catalog, message, error);
  // Every check has passed: only now is anything written.
  if (!mods_write_state(catalog, &message)) return refuse(catalog, message, error);
  // applied changes only after the write has succeeded, so it follows what was written.
  catalog.applied = catalog.current;
  hand_off_msu1_pack(pack_path);
  // Variants are registered from the active manifests after the pack hand-off.
  mods_register_variants(catalog);
  // A successful commit clears any earlier refusal message.
  catalog.last_error.clear();
  return true;
}

// Copies at most N-1 bytes and always writes a terminator, so longer text is cut. With N = 32, a
// 40-character text keeps its first 31 characters and field[31] becomes 0.
template <size_t N>
static void copy_text(char (&field)[N], const std::string& text) {
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

// Accepts both letter cases. -1 marks any other character, so the caller can refuse the whole
// text.
static int hex_nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes 64 hex digits pair by pair; true only when all of them decoded.
static bool decode_sha256(const std::string& text, uint8_t (&out)[32]) {
  // A wrong length fails before any byte is written. A bad digit found later can leave out partly
  // filled, so callers must rely on the return value. For example, "ab" decodes to (10 << 4) | 11
  // = 171.
  if (text.size() != 64) return false;
  for (size_t i = 0; i < 32; ++i) {
    int high = hex_nibble(text[2 * i]), low = hex_nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = (uint8_t)(high << 4 | low);
  }
  return true;
}

// Package variants from an earlier registration are dropped first. Then each variant of each
// active manifest becomes one record, built field by field.
void mods_register_variants(ModCatalog& catalog) {
  variant_drop_package_variants();
  for (const ModManifest* manifest : mods_active_manifests(catalog)) {
    for (const ModVariant& variant : manifest->variants) {
      VariantRecord record;
      // Zeroing the record makes every text field an empty string and every has_ flag 0 until it
      // is set below. A variant without a source ROM or patch therefore registers with those flags
      // off.
      std::memset(&record, 0, sizeof record);
      VariantDescription& d = record.description;
      copy_text(d.id, variant.id);
      copy_text(d.display_name, variant.display_name);
      copy_text(d.module, variant.module);
      copy_text(d.save_namespace, variant.save_namespace);
      copy_text(d.selector_group, variant.selector_group);
      // The 64-bit order keeps only its low 32 bits. For example, 0x100000005 registers as 5 and
      // 0xFFFFFFFF as -1.
      d.selector_order = (int32_t)(uint32_t)(uint64_t)variant.selector_order;
      d.has_selector_wram = variant.has_selector_wram ? 1 : 0;
      d.selector_wram_address = variant.selector_wram_address;
      d.selector_wram_value = variant.selector_wram_value;
      copy_text(d.package_id, manifest->id);
      copy_text(d.feature_id, variant.feature);
      copy_text(d.source_rom, variant.source_rom);
      // The source ROM is looked up among the resources of the variant's own feature. If none
      // matches, the hash flag stays 0.
      if (!variant.source_rom.empty()) {
        const ModResource* source = mods_find_resource(*manifest, variant.feature, variant.source_rom);
        // A missing or malformed sha256 leaves has_source_rom_sha256 at 0 rather than failing the
        // registration.
        if (source) d.has_source_rom_sha256 = decode_sha256(source->sha256, d.source_rom_sha256) ? 1 : 0;
      }
      if (!variant.patch.empty()) {
        // Every patch with the matching feature and id is copied in turn, so the last match would
        // win. check_manifest refuses duplicate (feature, id) pairs.
        for (const ModPatch& patch : manifest->patches) {
          if (patch.feature != variant.feature || patch.id != variant.patch) continue;
          // The patch path is the manifest's directory joined with the declared file name.
          copy_text(d.patch_path, (manifest->directory / patch.file).string());
          d.has_patch_target_sha256 = decode_sha256(patch.target_sha256, d.patch_target_sha256) ? 1 : 0;
        }
      }
      // At most kVariantBootPokeMax pokes are copied and any extra ones are dropped. The manifest
      // parser already refuses lists longer than eight.
      size_t pokes = variant.boot_pokes.size() < (size_t)kVariantBootPokeMax ? variant.boot_pokes.size()
                                                                              : (size_t)kVariantBootPokeMax;
      for (size_t i = 0; i < pokes; ++i) d.boot_pokes[i] = {variant.boot_pokes[i].address, variant.boot_pokes[i].value};
      d.boot_poke_count = (uint32_t)pokes;
      d.boot_entry = variant.boot_entry;
      variant_register_package(&record);
    }
  }
}
