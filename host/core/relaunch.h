// Starting the program again with a new command line (the in-game launcher's restart), and the
// small process services beside it. Arguments travel as an argument vector, never through a shell,
// so paths with spaces, quotes, backslashes or any UTF-8 reach the new process unchanged.
#pragma once

#include <cstdint>

enum : int32_t { kRestartArgumentsMax = 8 };

// The restart command line (pointers into the caller's strings).
struct RestartArguments {
  const char* argv[kRestartArgumentsMax];
  int32_t argc;
};

// "--no-launcher", then "--config" and the path when one is in use, then "--resume-state" and
// the path when a resume state was saved, then "--rom" and the ROM path. Null or empty optional
// paths are left out.
void BuildRestartArguments(RestartArguments* out, const char* config_path, const char* resume_state_path,
                           const char* rom_path);

// Starts the running executable again with `argv` (argc entries, the program itself not
// included): 1 started, 0 failed (with a line on stderr). The new process inherits the
// environment, the working directory and the standard streams only.
int32_t RelaunchSelf(int32_t argc, const char* const* argv);

// The same for a given executable; stores the child's process id in `pid_out` when given.
int32_t RelaunchExecutable(const char* path, int32_t argc, const char* const* argv, int64_t* pid_out);

// Creates one directory: 1 when it was created or already exists, 0 otherwise.
int32_t MakeDirectory(const char* path);
