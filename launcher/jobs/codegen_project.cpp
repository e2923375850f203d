// Finding the project and the toolchain, the children's environment, and installing the jobs.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/jobs/codegen_internal.h"
#include "platform/platform_fs.h"
#include "platform/process.h"
#include "runtime/startup/launcher.h"

// The process environment, read once by codegen_capture_environment; every later lookup goes
// through the copies kept in the state.
extern char** environ;

namespace fs = std::filesystem;

#ifndef TW_TOOLCHAIN_ASSET_URL
// An empty default leaves automatic download unset, so codegen_download reports that download is
// not set up and refuses to fetch.
#define TW_TOOLCHAIN_ASSET_URL ""
#endif
#ifndef TW_TOOLCHAIN_LATEST_URL
#define TW_TOOLCHAIN_LATEST_URL ""
#endif
#ifndef TW_TOOLCHAIN_ASSET_SHA256
#define TW_TOOLCHAIN_ASSET_SHA256 ""
#endif

namespace {

// Longest folder or executable path accepted; longer build folders, executable paths and generated
// markers fall back to the non-rebuild or forced-setup paths in codegen_install.
constexpr size_t kMaxFolder = 1023;
// Longest cache path accepted, both by codegen_mkdir_p and by the cache candidates.
constexpr size_t kMaxCachePath = 1399;
// Tried in this order inside a pack; the first one that is a regular file becomes the python to
// run.
const char* const kPythonLocations[] = {"python/bin/python3", "python/bin/python", "python/python3"};

const char* Or(const char* text, const char* fallback) { return text ? text : fallback; }

// Trailing slashes are dropped before the last component is cut off. For example, "/a/b/" gives
// "/a", "/a" gives "/", and a bare "a" gives ".", so a walk upward ends when the parent equals the
// folder.
std::string Parent(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  size_t cut = folder.rfind('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return folder.substr(0, cut);
}

// Replaces the first entry that begins with "NAME=", otherwise appends one. Matching on the '='
// keeps "PATH" from replacing a "PATHEXT" entry.
void SetVariable(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  std::string entry = name + "=" + value;
  for (std::string& e : env)
    if (e.compare(0, name.size() + 1, name + "=") == 0) {
      e = entry;
      return;
    }
  env.push_back(entry);
}

// PATH with `folder` in front, unless it already holds that text.
void PathPrepend(std::vector<std::string>& env, const std::string& folder) {
  const char* path = codegen_env_lookup(env, "PATH");
  std::string current = path ? path : "";
  if (current.find(folder) != std::string::npos) return;
  SetVariable(env, "PATH", current.empty() ? folder : folder + ":" + current);
}

// True when the variable is set, is not empty, and does not start with '0'. So "1" or "yes" forces
// setup, while "0" or "" does not.
bool ForceSetupVariable(const char* name) {
  const char* value = codegen_getenv(name);
  return value && *value && *value != '0';
}

}  // namespace

CodegenState& codegen_state(void) {
  // Never destroyed: a job thread still running when the window closes and the process exits
  // must not meet freed buffers.
  static CodegenState* state = new CodegenState;
  return *state;
}

// ---- Small helpers ----

std::string codegen_path_join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (a.back() == '/' || a.back() == '\\') return a + b;
  return a + "/" + b;
}

bool codegen_is_file(const std::string& path) {
  std::error_code code;
  return !path.empty() && fs::is_regular_file(path, code);
}

bool codegen_is_folder(const std::string& path) {
  std::error_code code;
  return !path.empty() && fs::is_directory(path, code);
}

// Success is judged by whether the folder exists afterwards, so a folder that was already there
// counts as success, and the error code is not consulted.
bool codegen_mkdir_p(const std::string& path) {
  if (path.empty() || path.size() > kMaxCachePath) return false;
  std::error_code code;
  fs::create_directories(path, code);
  return codegen_is_folder(path);
}

// Copies at most size-1 bytes and always terminates. For example, "abcdef" into a 4-byte buffer
// gives "abc".
void codegen_copy(char* out, size_t size, const std::string& text) {
  if (!out || size == 0) return;
  size_t n = std::min(size - 1, text.size());
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Needs the byte right after the name to be '=', so "PATH" does not match "PATHX=…" and a bare
// "PATH" entry without '=' is skipped. "PATH=" matches and yields "".
const char* codegen_env_lookup(const std::vector<std::string>& env, const char* name) {
  size_t length = std::strlen(name);
  for (const std::string& e : env)
    if (e.size() > length && e[length] == '=' && e.compare(0, length, name) == 0) return e.c_str() + length + 1;
  return nullptr;
}

// Resets child_env as well as base_env, so codegen_toolchain_env has to run again before children
// get the pack's variables.
void codegen_capture_environment(void) {
  std::vector<std::string> copy;
  for (char** e = environ; e && *e; ++e) copy.emplace_back(*e);
  codegen_set_environment(copy);
}

void codegen_set_environment(const std::vector<std::string>& entries) {
  CodegenState& s = codegen_state();
  s.base_env = entries;
  s.child_env = entries;
}

// Reads base_env, not child_env, so variables that codegen_toolchain_env adds (CC,
// DUNMARK_TOOLCHAIN_DIR and the rest) are never seen here.
const char* codegen_getenv(const char* name) { return codegen_env_lookup(codegen_state().base_env, name); }

void codegen_set_release_addresses(const char* asset_url, const char* latest_url, const char* asset_sha256) {
  codegen_state().asset_url = asset_url ? asset_url : "";
  codegen_state().latest_url = latest_url ? latest_url : "";
  codegen_state().asset_sha256 = asset_sha256 ? asset_sha256 : "";
}

// Searches the children's PATH, so once codegen_toolchain_env has run, the pack's bin folders are
// found before the system's.
std::string codegen_find_program(const char* name) {
  const char* path = codegen_env_lookup(codegen_state().child_env, "PATH");
  char found[4096];
  if (!platform_find_in_path(name, path ? path : "", found, sizeof found)) return "";
  return found;
}

// The pointer arrays point into argv and child_env, which stay alive until the child is waited
// for. The call blocks until the child ends.
bool codegen_run_command(const std::vector<std::string>& argv, const char* working_dir, int* exit_code) {
  std::vector<const char*> args;
  for (const std::string& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  std::vector<const char*> env;
  for (const std::string& e : codegen_state().child_env) env.push_back(e.c_str());
  env.push_back(nullptr);
  PlatformSpawnOptions options = {};
  options.working_dir = working_dir;
  options.environment = env.data();
  int64_t pid = 0;
  // The empty check comes first, so args[0] is never a null program path. *exit_code is left
  // untouched when nothing started.
  if (argv.empty() || !platform_spawn_process_with(args[0], args.data(), &options, &pid, nullptr, nullptr, 0))
    return false;
  int code = platform_wait_process(pid);
  if (exit_code) *exit_code = code;
  return true;
}

// ---- Project ----

bool codegen_is_project_root(const char* folder) {
  const CodegenState& s = codegen_state();
  if (!folder || !*folder) return false;
  return codegen_is_file(codegen_path_join(folder, Or(s.project.cli_path, "korvane/korvane_cli.py"))) &&
         codegen_is_file(codegen_path_join(folder, Or(s.project.config_marker, "trevant/bank00.cfg")));
}

// A folder named by the root variable wins, then the current directory, then the executable's
// folder.
bool codegen_find_project_root(std::string* root) {
  const CodegenState& s = codegen_state();
  const char* named = codegen_getenv(Or(s.project.root_variable, "KORVANE_PROJECT_ROOT"));
  if (named && codegen_is_project_root(named)) {
    *root = named;
    return true;
  }
  char cwd[4096];
  std::vector<std::string> starts;
  if (platform_current_directory(cwd, sizeof cwd)) starts.emplace_back(cwd);
  if (!s.exe_dir.empty()) starts.push_back(s.exe_dir);
  for (std::string folder : starts) {
    // Each start is checked itself and then up to seven parents. The walk stops early at the
    // filesystem root (where the parent equals the folder) or when a parent path grows too long.
    for (int step = 0; step < 8; ++step) {
      if (codegen_is_project_root(folder.c_str())) {
        *root = folder;
        return true;
      }
      std::string parent = Parent(folder);
      if (parent == folder || parent.size() > kMaxFolder) break;
      folder = parent;
    }
  }
  return false;
}

// ---- Toolchain ----

std::vector<std::string> codegen_toolchain_cache_candidates(void) {
  struct Row {
    const char* variable;
    const char* suffix;
  } rows[] = {
      {"DUNMARK_TOOLCHAIN_CACHE", ""},
      {"DUNMARK_DATA_HOME", "toolchains/cmake-clang-v1"},
      {"XDG_DATA_HOME", "dunmark/toolchains/cmake-clang-v1"},
      {"HOME", ".local/share/dunmark/toolchains/cmake-clang-v1"},
  };
  std::vector<std::string> out;
  for (const Row& row : rows) {
    const char* value = codegen_getenv(row.variable);
    if (!value || !*value) continue;
    std::string path = *row.suffix ? codegen_path_join(value, row.suffix) : value;
    if (path.size() <= kMaxCachePath) out.push_back(path);
  }
  return out;
}

// Only the first candidate is tried; if it cannot be created, the later ones are not used as a
// fallback.
bool codegen_writable_cache(std::string* cache) {
  std::vector<std::string> candidates = codegen_toolchain_cache_candidates();
  if (candidates.empty() || !codegen_mkdir_p(candidates[0])) return false;
  *cache = candidates[0];
  return true;
}

bool codegen_pack_has_cmake(const std::string& folder) { return codegen_is_file(codegen_path_join(folder, "bin/cmake")); }

// A pack is any folder holding bin/cmake. The folder itself, then "latest", then "offline" are
// checked before any other subfolder.
bool codegen_find_pack(const std::string& folder, std::string* pack) {
  if (!codegen_is_folder(folder)) return false;
  for (const char* sub : {"", "latest", "offline"}) {
    std::string candidate = *sub ? codegen_path_join(folder, sub) : folder;
    if (codegen_pack_has_cmake(candidate)) {
      *pack = candidate;
      return true;
    }
  }
  // The first other subfolder, in directory order, that holds a pack.
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    // Skips ".", ".." and hidden entries. Non-folder entries fail the codegen_is_folder check.
    if (entry->d_name[0] == '.') continue;
    std::string candidate = codegen_path_join(folder, entry->d_name);
    if (codegen_is_folder(candidate) && codegen_pack_has_cmake(candidate)) {
      *pack = candidate;
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// Search order is the DUNMARK_TOOLCHAIN_DIR folder, then exe_dir/toolchain, then root/toolchain,
// then the cache candidates; the first place holding a pack wins.
bool codegen_toolchain_dir(std::string* pack) {
  const CodegenState& s = codegen_state();
  std::vector<std::string> places;
  if (const char* named = codegen_getenv("DUNMARK_TOOLCHAIN_DIR")) places.emplace_back(named);
  if (!s.exe_dir.empty()) places.push_back(codegen_path_join(s.exe_dir, "toolchain"));
  if (!s.root.empty()) places.push_back(codegen_path_join(s.root, "toolchain"));
  std::vector<std::string> caches = codegen_toolchain_cache_candidates();
  if (caches.size() > 6) caches.resize(6);
  places.insert(places.end(), caches.begin(), caches.end());
  for (const std::string& place : places)
    if (!place.empty() && codegen_find_pack(place, pack)) return true;
  return false;
}

// child_env is rebuilt from base_env on every call, so repeated calls do not stack PATH entries.
void codegen_toolchain_env(void) {
  CodegenState& s = codegen_state();
  s.pack.clear();
  std::vector<std::string> env = s.base_env;
  std::string pack;
  if (codegen_toolchain_dir(&pack)) {
    s.pack = pack;
    // Each prepend goes in front of the last. When both python folders exist, PATH ends up as
    // "pack/python:pack/python/bin:pack/bin:old PATH".
    PathPrepend(env, codegen_path_join(pack, "bin"));
    for (const char* sub : {"python/bin", "python"}) {
      std::string folder = codegen_path_join(pack, sub);
      if (codegen_is_folder(folder)) PathPrepend(env, folder);
    }
    SetVariable(env, "DUNMARK_TOOLCHAIN_DIR", pack);
    std::string clang = codegen_path_join(pack, "bin/clang");
    std::string clangxx = codegen_path_join(pack, "bin/clang++");
    if (codegen_is_file(clang)) SetVariable(env, "CC", clang);
    if (codegen_is_file(clangxx)) SetVariable(env, "CXX", clangxx);
    std::string sdl = codegen_path_join(pack, "deps/lib/cmake/SDL3");
    if (codegen_is_folder(sdl)) SetVariable(env, "SDL3_DIR", sdl);
    if (codegen_is_file(codegen_path_join(pack, "deps/include/zlib.h")))
      SetVariable(env, "ZLIB_ROOT", codegen_path_join(pack, "deps"));
  }
  // Set even when no pack is found, so children always ignore the user's site-packages.
  SetVariable(env, "PYTHONNOUSERSITE", "1");
  s.child_env = env;
}

const std::vector<std::string>& codegen_child_environment(void) { return codegen_state().child_env; }

// Re-resolves the pack and the children's environment first. cmake and python are cleared so that
// an earlier result does not survive a pack that has gone away.
bool codegen_find_tools(char* error, size_t error_size) {
  CodegenState& s = codegen_state();
  codegen_toolchain_env();
  s.cmake.clear();
  s.python.clear();
  auto fail = [&](const char* text) {
    codegen_copy(error, error_size, text);
    return false;
  };
  if (!s.pack.empty()) {
    // Taken without a check, because codegen_find_pack only accepts folders that hold bin/cmake.
    s.cmake = codegen_path_join(s.pack, "bin/cmake");
    for (const char* location : kPythonLocations) {
      std::string candidate = codegen_path_join(s.pack, location);
      if (codegen_is_file(candidate)) {
        s.python = candidate;
        break;
      }
    }
  }
  if (s.cmake.empty()) {
    const char* named = codegen_getenv("CMAKE");
    // A CMAKE value that is not an existing file is ignored in favour of a PATH search.
    s.cmake = named && codegen_is_file(named) ? named : codegen_find_program("cmake");
    if (s.cmake.empty()) return fail("cmake was not found (no toolchain pack, none on PATH).");
  }
  // The deferred rebuild configures with Ninja.
  if (codegen_find_program("ninja").empty()) return fail("ninja was not found (no toolchain pack, none on PATH).");
  if (s.python.empty()) {
    const char* named = codegen_getenv("PYTHON");
    if (named && codegen_is_file(named)) s.python = named;
    // A python from PYTHON stops the PATH search, because the loop only fills an empty result.
    for (const char* name : {"python3", "python"})
      if (s.python.empty()) s.python = codegen_find_program(name);
    if (s.python.empty()) return fail("python3 was not found (no toolchain pack, none on PATH).");
  }
  bool compiler = !s.pack.empty() && codegen_is_file(codegen_path_join(s.pack, "bin/clang"));
  // The pack's clang is enough; otherwise any of cc, clang or gcc on the children's PATH counts as
  // a compiler.
  for (const char* name : {"cc", "clang", "gcc"})
    if (!compiler) compiler = !codegen_find_program(name).empty();
  if (!compiler) return fail("No C compiler found (toolchain pack incomplete?).");
  // On success, any earlier error text in the caller's buffer is cleared.
  if (error && error_size) error[0] = '\0';
  return true;
}

std::string codegen_cmake_path(void) { return codegen_state().cmake; }
std::string codegen_python_path(void) { return codegen_state().python; }
std::string codegen_pack_dir(void) { return codegen_state().pack; }

int32_t codegen_tools_ready(void) { return codegen_find_tools(nullptr, 0) ? 1 : 0; }

// Leaves an empty string when the tools cannot all be found.
void codegen_tools_describe(char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  out[0] = '\0';
  if (!codegen_find_tools(nullptr, 0)) return;
  const CodegenState& s = codegen_state();
  codegen_copy(out, out_size,
               s.pack.empty() ? "Using the system's build tools (cmake at " + s.cmake + ")."
                              : "Using the portable toolchain in " + s.pack + ".");
}

// ---- Installing the jobs ----

bool codegen_install(LauncherDescriptor* d, const CodegenProject* project) {
  // Without a target and an executable name nothing is installed, and both the descriptor and the
  // state stay as they were.
  CodegenState& s = codegen_state();
  if (!d || !project || !project->target || !*project->target || !project->exe_name || !*project->exe_name)
    return false;
  // Everything from a previous install is reset before any check that can fail. A later failure
  // therefore leaves ready false and the paths empty, with the descriptor untouched.
  s.root.clear();
  s.cli.clear();
  s.python.clear();
  s.cmake.clear();
  s.build_dir.clear();
  s.exe_path.clear();
  s.pack.clear();
  s.project = *project;
  s.ready = false;
  // A new install may name another build folder: the next generate opens its log there.
  if (s.log) std::fclose(s.log);
  s.log = nullptr;
  s.log_path.clear();
  s.rebuild_scheduled = false;
  s.display_name = Or(project->title, "Game");
  s.config_folder = Or(project->config_folder, "trevant");
  s.output_folder = Or(project->output_folder, "src/gen");
  // A null funcs_header means the option is on with the default header; an empty string turns it
  // off.
  s.header_option = !project->funcs_header || *project->funcs_header;
  s.funcs_header = Or(project->funcs_header, "trevant/funcs.h");
  s.target = project->target;
  s.config_roots = project->config_roots != 0;
  char exe_dir[4096];
  // The Parent of the path returned for "." is used as the executable's folder; it is empty when
  // the launcher cannot tell.
  s.exe_dir = launcher_exe_dir_file(".", exe_dir, sizeof exe_dir) ? Parent(exe_dir) : "";

  if (!codegen_find_project_root(&s.root)) return false;
  s.cli = codegen_path_join(s.root, Or(project->cli_path, "korvane/korvane_cli.py"));
  if (!codegen_is_file(s.cli)) return false;

  // The result is ignored. The jobs are still offered when tools are missing, because
  // toolchain_ensure can install them.
  codegen_find_tools(nullptr, 0);
  d->jobs_offered = 1;
  d->toolchain_needed = 1;
  d->job_has_toolchain_step = 1;
  d->job_uses_content = 1;
  d->tools_check = codegen_tools_ready;
  d->tools_describe = codegen_tools_describe;
  d->toolchain_ensure = codegen_install_toolchain;
  d->update_check = codegen_check_toolchain_update;
  d->generate = codegen_generate;
  d->generate_title = "Generate C sources & rebuild";
  d->prepare_status = "Generating sources…";
  d->sources_ready_text = "Sources ready — building…";
  s.ready = true;

  const char* build_value = codegen_getenv(Or(project->build_variable, "KORVANE_BUILD_DIR"));
  // The build variable overrides the default, which is the build folder (default "build") under
  // the project root.
  s.build_dir = build_value && *build_value ? build_value
                                            : codegen_path_join(s.root, Or(project->build_folder, "build"));
  // The folder and the joined executable path are each checked against kMaxFolder. Either one
  // being too long leads to the sources-only branch below.
  if (s.build_dir.size() <= kMaxFolder) s.exe_path = codegen_path_join(s.build_dir, project->exe_name);
  if (!s.exe_path.empty() && s.exe_path.size() <= kMaxFolder) {
    d->generate_button = "Generate & rebuild…";
    d->rebuild_status = "Scheduling rebuild…";
    d->build_complete_text = "Exiting to rebuild — the build finishes after the launcher closes…";
    d->build_after_prepare = 1;
    d->restart_after_build = 1;
    d->job_rebuilds = 1;
    d->job_continues_after_prepare = 1;
    d->rebuild = codegen_schedule_rebuild;
    d->generate_explanation =
        Or(project->rebuild_description,
           "Regenerates sources with the local korvane SDK, then quits and rebuilds via a helper so the running "
           "program is not replaced under itself. You must legally own this ROM.");
  } else {
    // Without a usable executable path, no rebuild hook is set, and the user is told to rebuild by
    // hand.
    s.build_dir.clear();
    s.exe_path.clear();
    d->generate_button = "Generate sources…";
    d->build_complete_text = "Sources generated. Rebuild manually, then relaunch.";
    d->generate_explanation =
        Or(project->generate_description,
           "Regenerates sources with the local korvane SDK. CMake/build dir not found — rebuild manually with "
           "cmake --build, then relaunch.");
  }
  std::string marker = codegen_path_join(s.root, Or(project->generated_marker, "src/gen/dispatch_v2.c"));
  // A missing generated marker means sources were never generated, so setup is both forced and
  // required; the force variable does the same on demand.
  if (marker.size() > kMaxFolder || !codegen_is_file(marker) ||
      ForceSetupVariable(Or(project->force_setup_variable, "KORVANE_FORCE_SETUP"))) {
    d->setup_forced = 1;
    d->setup_required = 1;
  }
  return true;
}

void codegen_setup_launcher(LauncherDescriptor* d, const char* title) {
  if (!d) return;
  // Static, because the project keeps pointers to this text after codegen_install copies the
  // struct, and those pointers must stay valid.
  static char exe_name[256];
  if (!launcher_exe_base_name(exe_name, sizeof exe_name) || !exe_name[0]) return;
  codegen_capture_environment();
  // Addresses already set by an earlier codegen_set_release_addresses call are kept; the
  // build-time defaults only fill an unset pair.
  if (codegen_state().asset_url.empty() && codegen_state().latest_url.empty())
    codegen_set_release_addresses(TW_TOOLCHAIN_ASSET_URL, TW_TOOLCHAIN_LATEST_URL, TW_TOOLCHAIN_ASSET_SHA256);
  // Static for the same reason as exe_name: project.title points into it.
  static std::string title_copy;
  title_copy = title && *title ? title : "Game";
  CodegenProject project = {};
  project.title = title_copy.c_str();
  project.target = exe_name;
  project.exe_name = exe_name;
  project.config_roots = 1;
  codegen_install(d, &project);
}
