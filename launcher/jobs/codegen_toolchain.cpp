// Installing and updating the portable toolchain: download with curl, extraction with our own ZIP
// reader into a staging folder that replaces the old pack only once it holds a pack, and the
// update check against the latest release.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "launcher/jobs/codegen_internal.h"
#include "mods/mods.h"
#include "platform/platform_fs.h"
#include "services/digests.h"

namespace fs = std::filesystem;

namespace {

// The downloaded archive is saved under this name in the cache's "dl" folder.
constexpr const char* kAssetName = "cmake-clang-v1-linux-x64.zip";
// The whole zip is read into memory, up to 4 GiB.
constexpr size_t kMaxZipSize = (size_t)4 << 30;
// A toolchain holds far more files than a mod package.
const ZipLimits kToolchainLimits = {65535, (uint64_t)8 << 30};

// Always returns false, so callers can write "return Fail(...)".
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// Whether `path` lies strictly inside `folder` (lexically, after tidying both).
bool InsideFolder(const std::string& path, const std::string& folder) {
  // Both paths are made absolute and normalised without touching the disk. For example, with
  // folder "/c", "/c/x" is inside, while "/c" and "/cx" are not.
  std::string inner = fs::absolute(path).lexically_normal().string();
  std::string outer = fs::absolute(folder).lexically_normal().string();
  while (outer.size() > 1 && outer.back() == '/') outer.pop_back();
  return inner.size() > outer.size() + 1 && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

// Removes a folder of the cache; never anything outside it.
bool RemoveInsideCache(const std::string& path, const std::string& cache) {
  // Refuses, returning false, for any path outside the cache. A missing folder counts as removed,
  // since remove_all reports no error for it.
  if (!InsideFolder(path, cache)) return false;
  std::error_code code;
  fs::remove_all(path, code);
  return !code;
}

void Progress(LauncherJobProgress progress, void* job, float fraction, const char* text) {
  if (progress) progress(job, fraction, text);
}

// Returns "" on any read failure, including a file larger than the limit, so a failure reads the
// same as an empty file.
std::string ReadSmallFile(const std::string& path, size_t limit) {
  uint8_t* data = nullptr;
  size_t size = 0;
  if (platform_read_regular_file(path.c_str(), limit, &data, &size) != kPlatformReadOk) return "";
  std::string text((const char*)data, size);
  std::free(data);
  return text;
}

// One numeric component at `at`; false at the end of the version (or at a non-numeric part).
bool NextComponent(const char*& at, unsigned long long* value) {
  if (!*at || *at < '0' || *at > '9') return false;
  unsigned long long v = 0;
  while (*at >= '0' && *at <= '9') {
    // Past about 10^12, further digits are consumed but no longer added, which keeps the value
    // from overflowing.
    if (v < 1000000000000ULL) v = v * 10 + (unsigned)(*at - '0');
    ++at;
  }
  *value = v;
  if (*at == '.') ++at;
  return true;
}

// Programs come down this way and are then run: only over TLS, except from this machine itself.
bool AddressAllowed(const std::string& url) {
  if (url.rfind("https://", 0) == 0) return true;
  // Each local prefix ends in ':' or '/', so a host such as "localhost.example" does not pass.
  for (const char* local : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/",
                            "http://[::1]:", "http://[::1]/"})
    if (url.rfind(local, 0) == 0) return true;
  return false;
}

// Whether `hex` is a SHA-256 digest written as 64 hex digits (either case).
bool IsSha256Hex(const std::string& hex) {
  if (hex.size() != 64) return false;
  for (char c : hex)
    if (!std::isxdigit((unsigned char)c)) return false;
  return true;
}

bool DigestMatches(const std::vector<uint8_t>& bytes, const std::string& expected) {
  uint8_t digest[32];
  char hex[65];
  sha256_digest(bytes.data(), bytes.size(), digest);
  digest_to_hex(digest, sizeof digest, hex);
  // An expected value that is not 64 hex digits never matches. Case is ignored in the comparison.
  return IsSha256Hex(expected) && strcasecmp(hex, expected.c_str()) == 0;
}

}  // namespace

bool codegen_json_string_field(const std::string& text, const char* name, std::string* out) {
  // Parses without exceptions; bad JSON is reported as discarded instead of throwing.
  nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return false;
  auto member = document.find(name);
  if (member == document.end() || !member->is_string()) return false;
  std::string value = member->get<std::string>();
  // An empty string is treated the same as a missing field.
  if (value.empty()) return false;
  *out = value;
  return true;
}

// Compares dotted numbers left to right, after dropping one leading 'v'. For example, "v1.2"
// against "1.10" gives 2 < 10, so true. "1.2" against "1.2.0" ends first on the installed side, so
// also true. Equal versions give false.
bool codegen_version_older(const char* installed, const char* latest) {
  if (!installed || !latest) return false;
  if (*installed == 'v' || *installed == 'V') ++installed;
  if (*latest == 'v' || *latest == 'V') ++latest;
  for (;;) {
    unsigned long long a = 0, b = 0;
    bool has_a = NextComponent(installed, &a);
    bool has_b = NextComponent(latest, &b);
    if (!has_a && !has_b) return false;
    if (!has_a || !has_b) return !has_a;
    if (a != b) return a < b;
  }
}

bool codegen_download(const char* url, const std::string& destination, std::string* error) {
  if (!url || !*url)
    return Fail(error,
                "Automatic toolchain download is not set up in this build. Pick a cmake-clang-v1 zip you "
                "downloaded, or set DUNMARK_TOOLCHAIN_DIR.");
  if (!AddressAllowed(url)) return Fail(error, std::string("Toolchain downloads must use https: ") + url);
  fs::path folder = fs::path(destination).parent_path();
  if (destination.size() > 1399 || !codegen_mkdir_p(folder.string())) return Fail(error, "Bad download destination.");
  std::error_code code;
  // A stale file from an earlier run is removed so that the final existence check reflects this
  // download.
  fs::remove(destination, code);
  std::string curl = codegen_find_program("curl");
  int exit_code = -1;
  bool started = !curl.empty() &&
                 codegen_run_command({curl, "-fsSL", "--proto-redir", "=https", "--retry", "3", "--retry-delay", "2", "-o",
                                      destination, url},
                                     nullptr, &exit_code);
  if (!started || exit_code != 0) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Toolchain download failed (curl exit %d). Check your network, or pick a cmake-clang-v1 zip you "
                  "downloaded.",
                  started ? exit_code : -1);
    return Fail(error, text);
  }
  return codegen_is_file(destination) || Fail(error, "Toolchain download failed (no file was written).");
}

bool codegen_extract_zip(const std::string& zip, const std::string& destination, const std::string& cache,
                         std::string* error, const char* expected_sha256) {
  if (!codegen_is_file(zip)) return Fail(error, "Toolchain zip not found: " + zip);
  // The destination must lie inside the cache, because the staging and previous folders beside it
  // are later removed with RemoveInsideCache.
  if (!InsideFolder(destination, cache)) return Fail(error, "Bad toolchain destination: " + destination);
  uint8_t* data = nullptr;
  size_t size = 0;
  PlatformReadStatus status = platform_read_regular_file(zip.c_str(), kMaxZipSize, &data, &size);
  if (status != kPlatformReadOk) return Fail(error, "Cannot read the toolchain zip: " + zip);
  std::vector<uint8_t> archive(data, data + size);
  std::free(data);
  // Checked on the very bytes that get unpacked: the download is run as a program.
  if (expected_sha256 && !DigestMatches(archive, expected_sha256))
    return Fail(error,
                "The downloaded toolchain zip does not match the checksum this build expects, so it was not "
                "installed. Try again later, or pick a cmake-clang-v1 zip you downloaded.");
  std::vector<ZipEntry> entries;
  std::string reason;
  // The old pack stays in place until a complete new one is ready beside it.
  std::string staging = destination + ".staging";
  // Leftovers from an interrupted run are cleared first, so extraction starts into an empty
  // folder.
  RemoveInsideCache(staging, cache);
  bool ok = zip_read_central_directory(archive, entries, &reason, kToolchainLimits) &&
            zip_extract_archive(archive, entries, staging, &reason);
  if (!ok) {
    RemoveInsideCache(staging, cache);
    return Fail(error, "Failed to extract the toolchain zip: " + reason);
  }
  std::string pack;
  if (!codegen_find_pack(staging, &pack)) {
    RemoveInsideCache(staging, cache);
    return Fail(error, "The zip did not contain a cmake-clang-v1 pack (no bin/cmake).");
  }
  std::string previous = destination + ".previous";
  RemoveInsideCache(previous, cache);
  std::error_code code;
  bool had_old = codegen_is_folder(destination);
  // The old pack moves aside to ".previous". If moving the new pack in fails, it is renamed back
  // below.
  if (had_old) fs::rename(destination, previous, code);
  // A zip that wraps the pack in a folder of its own still gives the pack at the destination.
  if (!code) fs::rename(pack, destination, code);
  if (code) {
    if (had_old && !codegen_is_folder(destination)) fs::rename(previous, destination, code);
    RemoveInsideCache(staging, cache);
    return Fail(error, "Failed to put the new toolchain in place: " + code.message());
  }
  // Once the new pack is in place, the old copy and whatever remains of staging are deleted.
  RemoveInsideCache(previous, cache);
  RemoveInsideCache(staging, cache);
  return true;
}

// Mode 0 only installs from an offline zip. Mode 1 may also download. Mode 2 reinstalls even when
// tools are already found, and is labelled as an update.
int32_t codegen_install_toolchain(int32_t mode, const char* offline_zip, char* error, size_t error_size,
                                  LauncherJobProgress progress, void* job) {
  CodegenState& s = codegen_state();
  char tools_error[256] = "";
  if (mode != 2 && codegen_find_tools(tools_error, sizeof tools_error)) return 1;
  std::string cache;
  if (!codegen_writable_cache(&cache)) {
    codegen_copy(error, error_size, "No writable toolchain cache (set DUNMARK_TOOLCHAIN_CACHE).");
    return 0;
  }
  std::string reason;
  if (offline_zip && *offline_zip) {
    Progress(progress, job, 0.05f, "Installing toolchain from zip…");
    // An offline zip goes to cache/offline and a download goes to cache/latest. Within one cache
    // folder, codegen_find_pack prefers "latest" over "offline".
    if (!codegen_extract_zip(offline_zip, codegen_path_join(cache, "offline"), cache, &reason)) {
      codegen_copy(error, error_size, reason);
      return 0;
    }
  } else {
    if (mode == 0) {
      char text[512];
      std::snprintf(text, sizeof text,
                    "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set "
                    "DUNMARK_TOOLCHAIN_DIR. (%s)",
                    tools_error);
      codegen_copy(error, error_size, text);
      return 0;
    }
    // What comes down is run, so without a checksum to hold it to nothing is fetched.
    if (AddressAllowed(s.asset_url) && !IsSha256Hex(s.asset_sha256)) {
      codegen_copy(error, error_size,
                   "Automatic toolchain download is off: this build has no checksum for the toolchain zip. Pick a "
                   "cmake-clang-v1 zip you downloaded, or set DUNMARK_TOOLCHAIN_DIR.");
      return 0;
    }
    Progress(progress, job, 0.05f,
             mode == 2 ? "Downloading toolchain update…"
                       : "Downloading portable cmake/clang (this is large; one time per machine)…");
    std::string zip = codegen_path_join(cache, std::string("dl/") + kAssetName);
    if (!codegen_download(s.asset_url.c_str(), zip, &reason)) {
      codegen_copy(error, error_size, reason);
      return 0;
    }
    Progress(progress, job, 0.7f, "Unpacking toolchain…");
    bool extracted =
        codegen_extract_zip(zip, codegen_path_join(cache, "latest"), cache, &reason, s.asset_sha256.c_str());
    std::error_code code;
    // The zip is deleted whether or not extraction worked, so a failed attempt downloads again
    // next time.
    fs::remove(zip, code);
    if (!extracted) {
      codegen_copy(error, error_size, reason);
      return 0;
    }
  }
  Progress(progress, job, 0.95f, "Checking toolchain…");
  // Re-resolves the pack through the usual search order and confirms that cmake, ninja, python and
  // a compiler are now all found.
  if (!codegen_find_tools(tools_error, sizeof tools_error)) {
    codegen_copy(error, error_size, std::string("Toolchain installed but unusable: ") + tools_error);
    return 0;
  }
  Progress(progress, job, 1.0f, "Toolchain ready");
  return 1;
}

// Returns 1 only when the latest release tag is newer than the installed pack's version. Both
// buffers are emptied first, so on failure each holds only what was learned before it.
int32_t codegen_check_toolchain_update(char* installed, size_t installed_size, char* latest, size_t latest_size) {
  codegen_copy(installed, installed_size, "");
  codegen_copy(latest, latest_size, "");
  CodegenState& s = codegen_state();
  codegen_toolchain_env();
  if (s.pack.empty()) return 0;
  std::string current;
  // The installed version is read from the pack's dunmark-toolchain.json, and the file is read up
  // to 64 KiB.
  if (!codegen_json_string_field(ReadSmallFile(codegen_path_join(s.pack, "dunmark-toolchain.json"), 1 << 16), "version",
                                 &current))
    return 0;
  codegen_copy(installed, installed_size, current);
  // No release address in this build: nothing is asked of the network.
  if (s.latest_url.empty() || !AddressAllowed(s.latest_url)) return 0;
  std::string cache;
  if (!codegen_writable_cache(&cache) || !codegen_mkdir_p(codegen_path_join(cache, "dl"))) return 0;
  std::string answer = codegen_path_join(cache, "dl/latest.json");
  std::string curl = codegen_find_program("curl");
  int exit_code = -1;
  if (curl.empty() ||
      !codegen_run_command({curl, "-fsSL", "--proto-redir", "=https", "--connect-timeout", "5", "--max-time", "15",
                            "-o", answer, s.latest_url},
                           nullptr, &exit_code) ||
      exit_code != 0)
    return 0;
  std::string text = ReadSmallFile(answer, 1 << 20);
  std::error_code code;
  // The answer file is removed once it has been read, so the next check fetches a fresh one.
  fs::remove(answer, code);
  std::string tag;
  if (!codegen_json_string_field(text, "tag_name", &tag)) return 0;
  codegen_copy(latest, latest_size, tag);
  return codegen_version_older(current.c_str(), tag.c_str()) ? 1 : 0;
}
