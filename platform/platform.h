// The only layer that knows the operating system: the executable's path, a monotonic clock and
// atomic file publishing. machine/ and runtime/ reach the OS through here and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

// Absolute path of the running executable; false when it cannot be found or does not fit.
bool platform_executable_path(char* out, size_t out_size);

// Directory part of the executable's path (no trailing slash); false on failure.
bool platform_executable_dir(char* out, size_t out_size);

// Monotonic wall clock (never process CPU time), in nanoseconds and milliseconds.
uint64_t platform_monotonic_ns(void);
uint64_t platform_monotonic_ms(void);

// Replaces `path` with `size` bytes so that readers see either the old file or the new one,
// never a torn mix: write a temporary file beside it, fsync, rename over the target, fsync the
// folder. An existing file keeps its permission bits. On failure the target is untouched, the
// temporary file is removed and `error` (when given) holds the reason.
bool platform_publish_file(const char* path, const void* data, size_t size, char* error, size_t error_size);

// Moves the finished file `from` over `to` the same way: flush `from` to disk, rename it over the
// target, flush the folder. On failure `from` is left where it is and `error` holds the reason.
bool platform_replace_file(const char* from, const char* to, char* error, size_t error_size);
