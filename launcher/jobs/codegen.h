// The game's own source project, when it sits beside (or above) the program: finding it and the
// portable "cmake-clang-v1" build toolchain, installing and updating that toolchain, running the
// project's Python code generator on the player's ROM, writing the deferred rebuild script, and
// the relaunch once the launcher has closed. The job callbacks run on the launcher's job thread;
// setup and relaunch run on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/launcher_records.h"

struct CodegenProject {
  const char* title;              // "Game" when null
  const char* root_variable;      // KORVANE_PROJECT_ROOT
  const char* build_variable;     // KORVANE_BUILD_DIR
  const char* force_setup_variable;  // KORVANE_FORCE_SETUP
  const char* cli_path;           // "korvane/korvane_cli.py"
  const char* config_marker;      // "trevant/bank00.cfg"
  const char* config_folder;      // "trevant"
  const char* output_folder;      // "src/gen"
  const char* funcs_header;       // null: "trevant/funcs.h"; "": no header option
  const char* generated_marker;   // "src/gen/dispatch_v2.c"
  const char* build_folder;       // "build"
  const char* target;             // required
  const char* exe_name;           // required
  const char* expected_crc32;
  const char* expected_sha256;
  int32_t config_roots;
  const char* rebuild_description;
  const char* generate_description;
};

// ---- Set-up (main thread) ----

// Fills the project from the title and this program's name and installs the jobs; nothing when
// the descriptor is null or the program's name cannot be had.
void codegen_setup_launcher(LauncherDescriptor* descriptor, const char* title);
// Installs the jobs for the project; false when no project root (or no generator) is found.
bool codegen_install(LauncherDescriptor* descriptor, const CodegenProject* project);

// The environment the children get is built from this copy, taken on the main thread: the job
// thread never reads or writes the process environment (glibc's setenv races getenv).
void codegen_capture_environment(void);
void codegen_set_environment(const std::vector<std::string>& entries);  // tests
// A variable of that copy; null when unset.
const char* codegen_getenv(const char* name);
// The release asset and latest-release query addresses and the SHA-256 (hex) a downloaded asset
// must have (build settings). A download is made only with both an address and a digest, and
// installed only when it matches; an offline zip the player picks needs neither.
void codegen_set_release_addresses(const char* asset_url, const char* latest_url, const char* asset_sha256 = nullptr);

// ---- Project and toolchain ----

bool codegen_is_project_root(const char* folder);
bool codegen_find_project_root(std::string* root);
// Cache candidates in order, each only when its variable is set.
std::vector<std::string> codegen_toolchain_cache_candidates(void);
bool codegen_writable_cache(std::string* cache);
bool codegen_pack_has_cmake(const std::string& folder);
bool codegen_find_pack(const std::string& folder, std::string* pack);
bool codegen_toolchain_dir(std::string* pack);
// Builds the children's environment (PATH with the pack's folders first, the pack's variables).
void codegen_toolchain_env(void);
const std::vector<std::string>& codegen_child_environment(void);
bool codegen_find_tools(char* error, size_t error_size);
// Paths the last successful codegen_find_tools chose.
std::string codegen_cmake_path(void);
std::string codegen_python_path(void);
std::string codegen_pack_dir(void);

// ---- Job callbacks ----

int32_t codegen_tools_ready(void);
// Looks for the tools again and names them in out: the portable pack's folder, or the system's
// cmake; empty when the tools are not all there.
void codegen_tools_describe(char* out, size_t out_size);
int32_t codegen_install_toolchain(int32_t mode, const char* offline_zip, char* error, size_t error_size,
                                  LauncherJobProgress progress, void* job);
int32_t codegen_check_toolchain_update(char* installed, size_t installed_size, char* latest, size_t latest_size);
int32_t codegen_generate(const char* rom_path, char* result, size_t result_size, char* error, size_t error_size,
                         LauncherJobProgress progress, void* job);
int32_t codegen_schedule_rebuild(const char* rom_path, char* result, size_t result_size, char* error,
                                 size_t error_size, LauncherJobProgress progress, void* job);

// ---- Pieces (tests) ----

bool codegen_download(const char* url, const std::string& destination, std::string* error);
// With `expected_sha256` (hex) the zip is unpacked only when its bytes have that digest.
bool codegen_extract_zip(const std::string& zip, const std::string& destination, const std::string& cache,
                         std::string* error, const char* expected_sha256 = nullptr);
// A string member of a JSON object text; false when absent, empty or not a string.
bool codegen_json_string_field(const std::string& text, const char* name, std::string* out);
// True when `installed` is older than `latest` ("v1.2" < "1.2.1"; "1.10" > "1.9").
bool codegen_version_older(const char* installed, const char* latest);
void codegen_progress_line(const char* line, LauncherJobProgress progress, void* job);
void codegen_scan_output_line(const char* line);
std::string codegen_failure_text(const char* tool, int exit_code);
bool codegen_write_rebuild_helper(std::string* script_path, std::string* error);
// The generator's argument vector for this ROM.
std::vector<std::string> codegen_generator_arguments(const char* rom_path);
// A shell word: the text in single quotes, each quote written as '\''.
std::string codegen_shell_quote(const std::string& text);

// Starts the deferred rebuild script (or the program with "--launcher") detached and ends the
// process with 0; prints the reason and ends it with 1 when it cannot. rom.cfg gets the ROM path.
[[noreturn]] void codegen_relaunch_with(const char* rom_path, const char* rebuild_argument);
