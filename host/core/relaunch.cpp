/*
 * Builds the restart command line and starts a program from an argument vector passed to
 * platform_spawn_process, so no shell parses it. BuildRestartArguments fills a fixed
 * RestartArguments whose pointers still belong to the caller. RelaunchSelf finds the running
 * executable's path and hands off to RelaunchExecutable, which puts that path in front of the
 * arguments and the null terminator after them.
 */
#include "host/core/relaunch.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/process.h"

static void push_argument(RestartArguments* out, const char* argument) {
  // Arguments beyond kRestartArgumentsMax are dropped silently; the longest line built here has 1
  // + 2 + 2 + 2 = 7 entries, under the cap of 8.
  if (out->argc < kRestartArgumentsMax) out->argv[out->argc++] = argument;
}

void BuildRestartArguments(RestartArguments* out, const char* config_path, const char* resume_state_path,
                           const char* rom_path) {
  out->argc = 0;
  push_argument(out, "--no-launcher");
  if (config_path && *config_path) {
    push_argument(out, "--config");
    push_argument(out, config_path);
  }
  if (resume_state_path && *resume_state_path) {
    push_argument(out, "--resume-state");
    push_argument(out, resume_state_path);
  }
  push_argument(out, "--rom");
  // A null ROM path still gives an empty value after --rom, so the flag always has its operand.
  push_argument(out, rom_path ? rom_path : "");
}

int32_t RelaunchExecutable(const char* path, int32_t argc, const char* const* argv, int64_t* pid_out) {
  if (!path || !*path || argc < 0 || (argc > 0 && !argv)) return 0;
  std::vector<const char*> vector;
  vector.reserve((size_t)argc + 2);
  vector.push_back(path);
  std::string shown = path;
  for (int32_t i = 0; i < argc; ++i) {
    // A missing argument would end the vector early: never start with a cut command line.
    if (!argv[i]) return 0;
    vector.push_back(argv[i]);
    shown += ' ';
    shown += argv[i];
  }
  vector.push_back(nullptr);
  char error[256];
  if (!platform_spawn_process(path, vector.data(), pid_out, error, sizeof error)) {
    std::fprintf(stderr, "[relaunch] cannot start the program (%s): %s\n", error, shown.c_str());
    return 0;
  }
  return 1;
}

int32_t RelaunchSelf(int32_t argc, const char* const* argv) {
  char path[4096];
  if (!platform_executable_path(path, sizeof path)) {
    std::fprintf(stderr, "[relaunch] cannot determine this executable's path\n");
    return 0;
  }
  return RelaunchExecutable(path, argc, argv, nullptr);
}

int32_t MakeDirectory(const char* path) { return platform_make_directory(path) ? 1 : 0; }
