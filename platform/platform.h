// The only layer that knows the operating system: the executable's path, a monotonic clock and
// atomic file publishing. machine/ and runtime/ reach the OS through here and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct tm;

// Absolute path of the running executable; false when it cannot be found or does not fit.
bool platform_executable_path(char* out, size_t out_size);

// Directory part of the executable's path (no trailing slash); false on failure.
bool platform_executable_dir(char* out, size_t out_size);

// Monotonic wall clock (never process CPU time), in nanoseconds and milliseconds.
uint64_t platform_monotonic_ns(void);
uint64_t platform_monotonic_ms(void);

// Creates `temp_path` for a publish step to write: a stale file or link left there by an earlier,
// interrupted write is removed first (a link itself, never what it points at), then the name is
// created with O_CREAT | O_EXCL | O_NOFOLLOW, so no write ever goes through a planted link. Null
// (errno kept) when it cannot be created, for example because a folder stands there.
std::FILE* platform_create_temp_file(const char* temp_path);

// Replaces `path` with `size` bytes so that readers see either the old file or the new one,
// never a torn mix: write `path`.tmp (created as platform_create_temp_file does), fsync, rename
// over the target, fsync the folder. A regular file standing at `path` itself passes its
// permission bits on (never a set-id or sticky bit, never through a link); otherwise the new file
// is 0644 less the umask. On failure the target is untouched, the temporary file is removed and
// `error` (when given) holds the reason, naming the file that failed (the temporary one when it
// cannot be created).
bool platform_publish_file(const char* path, const void* data, size_t size, char* error, size_t error_size);

// As platform_publish_file, for a copy of another file: the new file takes `mode`'s permission
// bits (0777 only, as that file has them) whatever stood at `path`, so a copy is never left
// unreadable by the file it replaced.
bool platform_publish_copy(const char* path, const void* data, size_t size, uint32_t mode, char* error,
                           size_t error_size);
// The first half of a publish, for a caller with work to do before the new file takes its name:
// `size` bytes written to `temp_path` (created as platform_create_temp_file does) with `mode`'s
// permission bits (0777 only; kPlatformStageDefaultMode: 0644 less the umask, as any new file of
// ours) and flushed to disk. platform_replace_file then puts it in place. On
// failure nothing is left at `temp_path` and `error` (when given) holds the reason, naming the file.
constexpr uint32_t kPlatformStageDefaultMode = 0xFFFFFFFFu;
bool platform_stage_file(const char* temp_path, const void* data, size_t size, uint32_t mode, char* error,
                         size_t error_size);
// Gives the regular file standing at `path` itself (never a link's target) `mode`'s permission bits
// (0777 only; kPlatformStageDefaultMode: those a new file of ours is created with, 0644 less the
// umask). False with errno set when there is no such file or the bits cannot be set.
bool platform_set_file_mode(const char* path, uint32_t mode);
// The steps of platform_publish_file_via, so a caller can tell them apart in its messages.
enum PlatformPublishResult : int {
  kPlatformPublishOk = 0,
  kPlatformPublishOpenFailed = 1,   // the temporary file cannot be created
  kPlatformPublishWriteFailed = 2,  // writing, flushing or closing it failed
  kPlatformPublishRenameFailed = 3, // it cannot replace the target
};
// Publishes `size` bytes at `path` through the named temporary file (created as
// platform_create_temp_file does): write, flush it to disk, one rename over the target, flush the
// folder; permission bits as in platform_publish_file. On failure the target is untouched, the
// temporary file stays and `error_number` (when given) holds the system's error. `rename_fn`
// replaces rename(2) when given (tests inject failures with it).
PlatformPublishResult platform_publish_file_via(const char* path, const char* temp_path, const void* data, size_t size,
                                                int (*rename_fn)(const char* from, const char* to),
                                                int* error_number);

// The publish step for a writer that streams its file and must leave what it wrote at the name even
// when it dies midway (the crash report, written from a signal handler): a new, empty file of our
// own is created at `temp_path` (as platform_create_temp_file does) and renamed over `path` at
// once, so a link or FIFO standing there is replaced, never followed, opened or waited on; the
// permission bits as in platform_publish_file. Returns the descriptor to write (the caller flushes
// and closes it), or -1 with `error_number` (when given) set, the target untouched and no
// temporary file left; `failed_step` (when given) then tells which name to report:
// kPlatformPublishOpenFailed when `temp_path` cannot be created, kPlatformPublishRenameFailed when
// `path` cannot be replaced (a folder standing at either, say). Allocates nothing and takes no
// lock, so a signal handler may call it.
int platform_publish_stream(const char* path, const char* temp_path, int* error_number,
                            PlatformPublishResult* failed_step);

// Makes `to` (replaced whole, never torn) hold the bytes of `from`: a hard link when the file
// system allows one, else a flushed copy with `from`'s permission bits. False with `error` on failure; `to` is then unchanged.
bool platform_link_or_copy_file(const char* from, const char* to, char* error, size_t error_size);

// True when `path` names a regular file.
bool platform_is_file(const char* path);
// A regular file's size and modification time (seconds since 1970); false when there is none.
bool platform_file_info(const char* path, uint64_t* size, int64_t* modified_seconds);
// Seconds since 1970 as the local calendar time; false when it cannot be converted.
bool platform_local_time(int64_t seconds, struct tm* out);
// Moves the finished file `from` over `to` the same way: flush `from` to disk, rename it over the
// target, flush the folder. On failure `from` is left where it is and `error` holds the reason.
bool platform_replace_file(const char* from, const char* to, char* error, size_t error_size);
