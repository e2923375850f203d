// Process services: starting a program without a shell, waiting for it, the process's CPU time,
// sleeping the calling thread and creating a directory.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts `path` with the argument vector `argv` (null-terminated; argv[0] included), the caller's
// environment and working directory. Only stdin, stdout and stderr are inherited. No shell is
// involved, so every argument reaches the child byte for byte. On success stores the child's
// process id in `pid_out` (when given) and returns true; on failure `error` (when given) holds
// the reason.
bool platform_spawn_process(const char* path, const char* const* argv, int64_t* pid_out, char* error,
                            size_t error_size);

// Waits for a child started by platform_spawn_process; its exit code, or -1 when it did not exit
// normally or cannot be waited for.
int platform_wait_process(int64_t pid);

// User plus system CPU time of this process in seconds; -1 when the system cannot tell.
double platform_process_cpu_seconds(void);

// This process's id.
int64_t platform_process_id(void);

// Sleeps the calling thread for `ms` milliseconds; 0 gives up the rest of its time slice.
void platform_sleep_ms(uint32_t ms);

// Creates one directory; true when it was created or already exists as a directory.
bool platform_make_directory(const char* path);
