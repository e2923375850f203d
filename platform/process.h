// Process services: starting a program without a shell (optionally in another folder, with an
// environment of the caller's choosing, its output on a pipe, or in a session of its own), waiting
// for it, ending the processes a library started behind our back, the process's CPU time, sleeping
// the calling thread and creating a directory.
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

// How platform_spawn_process_with starts a child; a zeroed record behaves as platform_spawn_process.
struct PlatformSpawnOptions {
  const char* working_dir;         // null or "": the caller's
  const char* const* environment;  // "NAME=value" entries, null-terminated; null: the caller's
  bool stdout_pipe;                // the child's stdout goes to a pipe whose read end the caller gets
  // The child runs in a new session (setsid): no controlling terminal, and a terminal's hang-up or
  // Ctrl+C for this process does not reach it. Used for a child that outlives this process.
  bool detached;
  // The child's stdin is a pipe whose write end this process keeps open until it exits, so the
  // child learns of that exit by reading stdin to its end; unlike a process id, this cannot be
  // fooled by a reused id.
  bool stdin_until_exit;
};

// Starts a child as above. With stdout_pipe, *stdout_fd receives the read end (read it with
// platform_read_pipe, close it with platform_close_pipe); it never leaks into later children.
bool platform_spawn_process_with(const char* path, const char* const* argv, const PlatformSpawnOptions* options,
                                 int64_t* pid_out, int* stdout_fd, char* error, size_t error_size);

// Reads up to `size` bytes from a pipe; the count, 0 at its end, -1 on an error.
long platform_read_pipe(int fd, void* buffer, size_t size);
void platform_close_pipe(int fd);

// The full path of an executable file found in the folders of a PATH text (':'-separated; an
// empty element is the working folder); false when none holds it. A name with a '/' is checked
// as it is.
bool platform_find_in_path(const char* name, const char* path_list, char* out, size_t out_size);

// Waits for a child started by platform_spawn_process; its exit code, or -1 when it did not exit
// normally or cannot be waited for.
int platform_wait_process(int64_t pid);

// The direct children of this process at one moment, so that the ones started later can be told
// apart from them (a process id with its start time: an id alone may be reused).
struct PlatformChildren {
  bool complete;  // false when /proc could not be read or there were more than fit
  int32_t count;
  struct {
    int32_t pid;
    uint64_t start;
  } child[256];
};
void platform_list_children(PlatformChildren* out);

// Ends what a library started for us since `before` (a dialog program it runs on a thread of its
// own): the direct children that are not in `before` and were not started through
// platform_spawn_process*, with everything below them. SIGTERM first, SIGKILL for any still
// running `grace_ms` later (SIGKILL at once for one that blocks or ignores SIGTERM); waits at
// most `grace_ms` more for those. Children that were there
// before, children this layer started, and everything else are never signalled; nothing is
// reaped (the child's starter waits for it). Does nothing when `before` is incomplete. Returns
// how many processes were signalled.
int32_t platform_end_new_children(const PlatformChildren* before, uint32_t grace_ms);

// User plus system CPU time of this process in seconds; -1 when the system cannot tell.
double platform_process_cpu_seconds(void);

// This process's id.
int64_t platform_process_id(void);

// Sleeps the calling thread for `ms` milliseconds; 0 gives up the rest of its time slice.
void platform_sleep_ms(uint32_t ms);

// Creates one directory; true when it was created or already exists as a directory.
bool platform_make_directory(const char* path);
// Removes a directory that is empty (never a file, nor one that holds anything); false otherwise.
bool platform_remove_empty_directory(const char* path);

// Makes the C library's character type a UTF-8 one when it is not (the "C" locale of a program
// that never chose one). Window titles are UTF-8 and the window system's client library turns
// them into the title properties through that character type. False when no UTF-8 one exists.
bool platform_use_utf8_character_type(void);
