// The generator run with its progress lines and rebuild log, the deferred rebuild script and the
// relaunch after the launcher has closed.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "launcher/jobs/codegen_internal.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "runtime/startup/launcher.h"

namespace {

constexpr size_t kMaxLine = 1023;
// Bound on the error_lines deque: codegen_scan_output_line drops the oldest entry once a seventh
// arrives, and codegen_failure_text shows only the newest two.
constexpr size_t kKeptErrorLines = 6;

// The callback may be null, so every caller can report progress without checking for one.
void Progress(LauncherJobProgress progress, void* job, float fraction, const char* text) {
  if (progress) progress(job, fraction, text);
}

// A string member in the generator's own line form: "name":"value" with nothing between.
std::string StringMember(const char* line, const char* name) {
  // The pattern allows no space after the colon, so "event": "phase" is not found and yields "".
  // For name "event", the pattern searched for is "event":" and reading starts just after it.
  std::string pattern = std::string("\"") + name + "\":\"";
  const char* at = std::strstr(line, pattern.c_str());
  if (!at) return "";
  at += pattern.size();
  std::string out;
  // Reading stops at the first unescaped quote or at the end of the text, so an unterminated value
  // returns whatever was read.
  while (*at && *at != '"') {
    char c = *at++;
    // A backslash that is the last character is kept as a literal backslash instead of reading
    // past the terminator.
    if (c != '\\' || !*at) {
      out += c;
      continue;
    }
    char e = *at++;
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned value = 0;
        int digits = 0;
        while (digits < 4 && std::isxdigit((unsigned char)*at)) {
          char h = *at++;
          // OR-ing with 32 lowercases 'A'..'F', so both cases map to 10..15.
          value = value * 16 + (unsigned)(h <= '9' ? h - '0' : (h | 32) - 'a' + 10);
          ++digits;
        }
        out += value >= 0x20 && value <= 0x7E ? (char)value : '?';
        break;
      }
      default: out += e; break;
    }
  }
  return out;
}

// The number after "pct": and optional spaces; -1 when absent or not a number.
float PercentMember(const char* line) {
  const char* at = std::strstr(line, "\"pct\":");
  if (!at) return -1.0f;
  // Skips the six characters of "pct": so strtod starts at the value. "pct": 42 gives 42.0f, and
  // "pct":"x" gives -1.
  at += 6;
  while (*at == ' ') ++at;
  char* end = nullptr;
  double value = std::strtod(at, &end);
  return end == at ? -1.0f : (float)value;
}

// Opens the log lazily and only once; later calls return at once while s.log is set. The log goes
// into the build folder, or the project root when no build folder is known. It is opened for
// append, so each run adds to earlier ones.
void OpenLog(CodegenState& s) {
  if (s.log) return;
  std::string folder = s.build_dir.empty() ? s.root : s.build_dir;
  codegen_mkdir_p(folder);
  s.log_path = codegen_path_join(folder, "korvane_rebuild.log");
  s.log = std::fopen(s.log_path.c_str(), "a");
}

// The heading is written to stderr even when the log could not be opened.
void LogHeading(CodegenState& s, const char* tool) {
  OpenLog(s);
  if (s.log) {
    std::fprintf(s.log, "\n==== %s ====\n", tool);
    std::fflush(s.log);
  }
  std::fprintf(stderr, "korvane-codegen: ==== %s ====\n", tool);
}

// Builds the null-terminated pointer array that argv and the environment need. The pointers stay
// valid only while the source vector is alive and unchanged.
std::vector<const char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<const char*> out;
  for (const std::string& s : strings) out.push_back(s.c_str());
  out.push_back(nullptr);
  return out;
}

// Runs the generator in the project root with the captured child environment and its stdout piped.
// Each output line is fed to codegen_progress_line. The child is waited for only after the pipe
// reaches end of file. Exit 0 is success, exit 3 is reported as a wrong dump, and any other code
// goes through codegen_failure_text.
bool RunGenerator(const char* rom_path, LauncherJobProgress progress, void* job, std::string* error) {
  CodegenState& s = codegen_state();
  std::vector<std::string> args = codegen_generator_arguments(rom_path);
  std::vector<const char*> argv = Pointers(args);
  std::vector<const char*> env = Pointers(s.child_env);
  PlatformSpawnOptions options = {};
  options.working_dir = s.root.c_str();
  options.environment = env.data();
  options.stdout_pipe = true;
  int64_t pid = 0;
  int fd = -1;
  // argv[0] is the Python path, the first element of codegen_generator_arguments.
  if (!platform_spawn_process_with(argv[0], argv.data(), &options, &pid, &fd, nullptr, 0)) {
    *error = "Failed to spawn korvane generate.";
    return false;
  }
  // Lines keep at most kMaxLine characters; the rest of a longer one is dropped.
  std::string line;
  char chunk[512];
  long n;
  // Reading continues until the pipe returns 0 or an error. A line split across two 512-byte
  // chunks is rebuilt in line.
  while ((n = platform_read_pipe(fd, chunk, sizeof chunk)) > 0) {
    for (long i = 0; i < n; ++i) {
      char c = chunk[i];
      if (c == '\n') {
        codegen_progress_line(line.c_str(), progress, job);
        line.clear();
      } else if (c != '\r' && line.size() < kMaxLine) {
        line += c;
      }
    }
  }
  // A last line without a trailing newline is still handled.
  if (!line.empty()) codegen_progress_line(line.c_str(), progress, job);
  platform_close_pipe(fd);
  int code = platform_wait_process(pid);
  if (code == 0) return true;
  *error = code == 3 ? "ROM verification failed (wrong dump)." : codegen_failure_text("korvane generate", code);
  return false;
}

}  // namespace

// Example: it's becomes 'it'\''s', and empty text becomes ''.
std::string codegen_shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// For example, the order is: python, cli, generate, --project-root ROOT, --rom ROM, --cfg-dir,
// --out-dir, then optional flags. --json-progress always comes last.
std::vector<std::string> codegen_generator_arguments(const char* rom_path) {
  const CodegenState& s = codegen_state();
  std::vector<std::string> args = {s.python,        s.cli,        "generate",      "--project-root", s.root,
                                   "--rom",         rom_path,     "--cfg-dir",     s.config_folder,  "--out-dir",
                                   s.output_folder};
  if (s.header_option) {
    args.push_back("--funcs-h");
    args.push_back(s.funcs_header);
  }
  // --cfg-roots is a bare flag with no value after it.
  if (s.config_roots) args.push_back("--cfg-roots");
  if (s.project.expected_crc32 && *s.project.expected_crc32) {
    args.push_back("--expected-crc32");
    args.push_back(s.project.expected_crc32);
  }
  if (s.project.expected_sha256 && *s.project.expected_sha256) {
    args.push_back("--expected-sha256");
    args.push_back(s.project.expected_sha256);
  }
  args.push_back("--json-progress");
  return args;
}

// Echoes each line to stderr and to the open log. It records at most one kept error line per
// output line because of the break. Kept lines are cut to 199 characters.
void codegen_scan_output_line(const char* line) {
  CodegenState& s = codegen_state();
  std::fprintf(stderr, "  %s\n", line);
  if (s.log) {
    std::fprintf(s.log, "%s\n", line);
    std::fflush(s.log);
  }
  // The hint is set only while empty, so the first one stays until codegen_generate clears it for
  // the next run.
  if (std::strstr(line, "still dirty after 100 tries") && s.hint.empty())
    s.hint =
        "Files in this folder are dated in the future (zip from another time zone). In this folder run: find . "
        "-exec touch {} +";
  for (const char* word : {"error", "Error", "ERROR", "FAILED", "undefined reference", "fatal", "No such file",
                           "ninja: build stopped"}) {
    if (!std::strstr(line, word)) continue;
    s.error_lines.emplace_back(line, std::min<size_t>(std::strlen(line), 199));
    if (s.error_lines.size() > kKeptErrorLines) s.error_lines.pop_front();
    break;
  }
}

// Plain lines go to codegen_scan_output_line, and empty ones are skipped. Lines starting with '{'
// are read as JSON events: "phase" reports its message (or phase name) with the pct value, "log"
// and "error" are scanned and shown with fraction -1, and any other event is ignored.
void codegen_progress_line(const char* line, LauncherJobProgress progress, void* job) {
  if (!line) return;
  if (line[0] != '{') {
    if (line[0]) codegen_scan_output_line(line);
    return;
  }
  // Without a callback, JSON lines are dropped entirely, so even "error" events are neither logged
  // nor kept.
  if (!progress) return;
  std::string event = StringMember(line, "event").substr(0, 63);
  if (event == "phase") {
    std::string message = StringMember(line, "message");
    if (message.empty()) message = StringMember(line, "phase");
    progress(job, PercentMember(line), message.empty() ? nullptr : message.c_str());
  } else if (event == "log" || event == "error") {
    std::string message = StringMember(line, "message");
    if (message.empty()) return;
    codegen_scan_output_line(message.c_str());
    progress(job, -1.0f, message.c_str());
  }
}

// For example, tool "korvane generate" with exit 2 starts the text with "korvane generate failed
// (exit 2)."; the hint, kept lines and log path follow. stderr gets every kept line, while the
// returned text gets at most two.
std::string codegen_failure_text(const char* tool, int exit_code) {
  const CodegenState& s = codegen_state();
  char head[160];
  std::snprintf(head, sizeof head, "%s failed (exit %d).", tool, exit_code);
  std::string text = head;
  if (!s.hint.empty()) text += "\n" + s.hint;
  int shown = 0;
  // Reverse iteration puts the newest kept lines first, each cut to 120 characters.
  for (auto it = s.error_lines.rbegin(); it != s.error_lines.rend() && shown < 2; ++it, ++shown)
    text += "\n" + it->substr(0, 120);
  if (!s.log_path.empty()) text += "\nLog: " + s.log_path;
  std::fprintf(stderr, "korvane-codegen: %s failed (exit %d)\n", tool, exit_code);
  if (!s.hint.empty()) std::fprintf(stderr, "korvane-codegen: %s\n", s.hint.c_str());
  for (const std::string& kept : s.error_lines) std::fprintf(stderr, "korvane-codegen:   %s\n", kept.c_str());
  if (!s.log_path.empty()) std::fprintf(stderr, "korvane-codegen: full log: %s\n", s.log_path.c_str());
  return text;
}

int32_t codegen_generate(const char* rom_path, char* result, size_t result_size, char* error, size_t error_size,
                         LauncherJobProgress progress, void* job) {
  CodegenState& s = codegen_state();
  if (!s.ready) {
    codegen_copy(error, error_size, "Local codegen tools are not available.");
    return 0;
  }
  if (!rom_path || !*rom_path) {
    codegen_copy(error, error_size, "No ROM selected.");
    return 0;
  }
  // codegen_find_tools writes its own error text when it fails.
  if (!codegen_find_tools(error, error_size)) return 0;
  // Clearing here stops lines and hints from an earlier run appearing in this run's failure text.
  s.error_lines.clear();
  s.hint.clear();
  LogHeading(s, "korvane generate");
  Progress(progress, job, 0.02f, "Starting korvane generate…");
  std::string reason;
  if (!RunGenerator(rom_path, progress, job, &reason)) {
    codegen_copy(error, error_size, reason);
    return 0;
  }
  // On success, the result echoes the ROM path back.
  codegen_copy(result, result_size, rom_path);
  Progress(progress, job, 1.0f, "Generate complete");
  return 1;
}

bool codegen_write_rebuild_helper(std::string* script_path, std::string* error) {
  const CodegenState& s = codegen_state();
  std::string path = codegen_path_join(s.build_dir, "trevant_deferred_rebuild.sh");
  // The path is joined before the check, but it is used only when build_dir is non-empty and the
  // joined path is at most 1099 characters.
  if (s.build_dir.empty() || path.size() > 1099) {
    *error = "Failed to form helper path.";
    return false;
  }
  codegen_mkdir_p(s.build_dir);
  std::ostringstream out;
  out << "#!/bin/sh\n"
         "# Rebuilds the game once the launcher has exited (a running program is never replaced under\n"
         "# itself), then starts the rebuilt program's launcher.\n";
  const std::pair<const char*, std::string> values[] = {
      {"CMAKE", s.cmake},     {"BUILD_DIR", s.build_dir}, {"EXE", s.exe_path}, {"ROOT", s.root},
      {"TARGET", s.target},   {"GAME_NAME", s.display_name}, {"PACK", s.pack},
  };
  // Every value is single-quoted, so spaces, quotes and $ in paths reach the script literally.
  for (const auto& value : values) out << value.first << '=' << codegen_shell_quote(value.second) << '\n';
  // The script blocks in cat until the launcher's end of its stdin closes, then configures only
  // when no CMakeCache.txt exists. The build's own exit status is sent through descriptor 4,
  // because a plain pipe into tee would report tee's status.
  out << "LOG=\"$BUILD_DIR/korvane_rebuild.log\"\n"
         "echo \"Waiting for $GAME_NAME to exit...\"\n"
         "# Standard input is a pipe the launcher holds open until it exits (a process id may be reused).\n"
         "cat >/dev/null\n"
         "exec </dev/null\n"
         "if [ -n \"$PACK\" ] && [ -f \"$PACK/env.sh\" ]; then . \"$PACK/env.sh\"; fi\n"
         "cd \"$ROOT\" || exit 1\n"
         "if [ ! -f \"$BUILD_DIR/CMakeCache.txt\" ]; then\n"
         "  # Sources from a zip made in another time zone can be dated in the future; the build would loop.\n"
         "  find . -path ./build -prune -o -newermt now -exec touch -c {} + 2>/dev/null\n"
         "  echo \"Configuring...\"\n"
         "  if ! \"$CMAKE\" -S \"$ROOT\" -B \"$BUILD_DIR\" -G Ninja -DCMAKE_BUILD_TYPE=Release; then\n"
         "    echo\n"
         "    echo \"Configure failed. Fix the errors above, then retry.\"\n"
         "    exit 1\n"
         "  fi\n"
         "fi\n"
         "echo \"Building...\"\n"
         "exec 3>&1\n"
         "status=$( { { \"$CMAKE\" --build \"$BUILD_DIR\" --parallel --target \"$TARGET\" 2>&1; echo $? >&4; } | "
         "tee -a \"$LOG\" >&3; } 4>&1 )\n"
         "if [ \"$status\" != 0 ]; then\n"
         "  echo\n"
         "  echo \"Build failed. Fix the errors above, then rebuild manually.\"\n"
         "  exit 1\n"
         "fi\n"
         "echo \"Starting $GAME_NAME...\"\n"
         "\"$EXE\" --launcher </dev/null &\n";
  // Published whole, never through a link planted at the name (the script is run as a program).
  const std::string text = out.str();
  char reason[256] = "";
  if (!platform_publish_file(path.c_str(), text.data(), text.size(), reason, sizeof reason)) {
    *error = "Failed to write rebuild helper: " + path + ": " + reason;
    return false;
  }
  *script_path = path;
  return true;
}

// The ROM path is ignored. The flag is reset first, so any failure leaves codegen_relaunch_with in
// plain relaunch mode.
int32_t codegen_schedule_rebuild(const char*, char* result, size_t result_size, char* error, size_t error_size,
                                 LauncherJobProgress progress, void* job) {
  CodegenState& s = codegen_state();
  s.rebuild_scheduled = false;
  if (!s.ready || s.build_dir.empty()) {
    codegen_copy(error, error_size, "Project tree is not available.");
    return 0;
  }
  if (!codegen_find_tools(nullptr, 0)) {
    Progress(progress, job, 0.02f, "Toolchain missing — fetching…");
    // The install result is not checked here; whether a usable cmake exists is judged from s.cmake
    // just below.
    codegen_install_toolchain(1, nullptr, error, error_size, progress, job);
  }
  if (s.cmake.empty()) {
    codegen_copy(error, error_size, "CMake build environment is not available.");
    return 0;
  }
  Progress(progress, job, 0.4f, "Scheduling rebuild after exit…");
  std::string script, reason;
  if (!codegen_write_rebuild_helper(&script, &reason)) {
    codegen_copy(error, error_size, reason);
    return 0;
  }
  // codegen_relaunch_with reads this flag to decide whether to run the script instead of the
  // program.
  s.rebuild_scheduled = true;
  codegen_copy(result, result_size, script);
  Progress(progress, job, 1.0f, "Exiting so the rebuild can run safely…");
  return 1;
}

// The argument is the script path when a rebuild is scheduled, and the program path otherwise.
// rom.cfg is written before spawning, so the new process sees the chosen ROM.
void codegen_relaunch_with(const char* rom_path, const char* argument) {
  const CodegenState& s = codegen_state();
  if (!argument || !*argument) {
    std::fprintf(stderr, "korvane-codegen: relaunch requested but no path\n");
    std::exit(1);
  }
  if (rom_path && *rom_path) rom_cfg_write(rom_path);
  std::vector<std::string> args;
  PlatformSpawnOptions options = {};
  options.detached = true;
  options.working_dir = s.root.empty() ? nullptr : s.root.c_str();
  if (s.rebuild_scheduled) {
    std::fprintf(stderr, "korvane-codegen: starting deferred rebuild helper\n");
    args = {"/bin/sh", argument};
    // Holding stdin open until this process exits is what ends the script's cat; a reused process
    // id cannot fool it.
    options.stdin_until_exit = true;
  } else {
    std::fprintf(stderr, "korvane-codegen: relaunching %s\n", argument);
    args = {argument, "--launcher"};
  }
  std::vector<const char*> argv = Pointers(args);
  std::vector<const char*> env = Pointers(s.child_env);
  // The captured environment is passed only when one was built.
  if (!s.child_env.empty()) options.environment = env.data();
  char reason[160] = "";
  if (!platform_spawn_process_with(argv[0], argv.data(), &options, nullptr, nullptr, reason, sizeof reason)) {
    std::fprintf(stderr, "korvane-codegen: could not start %s: %s\n", argv[0], reason);
    std::exit(1);
  }
  std::fflush(nullptr);
  std::exit(0);
}
