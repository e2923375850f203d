// Working-directory services for the start-up: the current folder, changing it, and absolute paths.
#pragma once

#include <cstddef>

// The current working directory; false when it cannot be read or does not fit.
bool platform_current_directory(char* out, size_t out_size);

// Makes `path` the working directory; false on failure.
bool platform_change_directory(const char* path);

// The absolute form of `path`, resolved against the working directory and tidied lexically
// ("." and ".." steps, repeated separators); the file need not exist. False for a null or empty
// path, a missing working directory or a result that does not fit.
bool platform_full_path(const char* path, char* out, size_t out_size);
