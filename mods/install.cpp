// Package installation: the archive is extracted and its manifest validated in a staging folder
// beside the packages, and only a complete, valid package moves into place, with one rename.
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "mods/mods.h"

namespace fs = std::filesystem;

namespace {

bool fail(std::string* error, const std::string& message) {
  mods_assign_string(error, message);
  return false;
}

// The text from the file name's last dot (not a leading one) up to any colon.
std::string archive_extension(const fs::path& archive) {
  std::string name = archive.filename().string();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string extension = name.substr(dot);
  return extension.substr(0, extension.find(':'));
}

std::string staging_name(void) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return ".staging-" + std::to_string((uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec);
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace

bool mods_install_package(const fs::path& root, const fs::path& archive, std::string* package_id,
                          std::string* version, std::string* error) {
  if (archive_extension(archive) != ".wendpak")
    return fail(error, "SNES mod archives must use the .wendpak extension");
  std::vector<uint8_t> bytes;
  std::vector<ZipEntry> entries;
  if (!mods_read_file(archive, bytes, error) || !zip_read_central_directory(bytes, entries, error)) return false;
  bool has_manifest = false;
  for (const ZipEntry& entry : entries) has_manifest |= !entry.is_directory && entry.name == "manifest.toml";
  if (!has_manifest) return fail(error, "archive has no root manifest.toml");

  fs::path staging = root / staging_name();
  std::string message;
  if (!zip_extract_archive(bytes, entries, staging, &message)) {
    remove_quietly(staging);
    return fail(error, message);
  }
  ModManifest manifest;
  if (!mods_parse_manifest(staging / "manifest.toml", manifest, &message)) {
    remove_quietly(staging);
    return fail(error, message);
  }
  // The engine's own package id would make every later scan of the catalog fail.
  if (manifest.id == kModsBuiltinPackageId) {
    remove_quietly(staging);
    return fail(error, "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.");
  }
  // The parser admits only plain one-component ids and versions; the destination is checked to be
  // packages/<id>/<version> all the same, since it is built from the archive's text.
  fs::path package_dir = root / "packages" / manifest.id;
  fs::path destination = package_dir / manifest.version;
  if (!mods_valid_package_id(manifest.id) || !mods_valid_version(manifest.version) ||
      destination.parent_path() != package_dir || package_dir.parent_path() != root / "packages") {
    remove_quietly(staging);
    return fail(error, "manifest has an invalid package version");
  }
  struct stat existing;
  if (::lstat(destination.c_str(), &existing) == 0) {
    remove_quietly(staging);
    return fail(error, manifest.id + " " + manifest.version + " is already installed");
  }
  std::error_code code;
  fs::create_directories(package_dir, code);
  if (!code && std::rename(staging.c_str(), destination.c_str()) != 0) code.assign(errno, std::generic_category());
  if (code) {
    remove_quietly(staging);
    return fail(error, "cannot publish installed package: " + code.message());
  }
  mods_assign_string(package_id, manifest.id);
  mods_assign_string(version, manifest.version);
  return true;
}
