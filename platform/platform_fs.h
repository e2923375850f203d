// Working-directory services for the start-up: the current folder, changing it, and absolute paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The current working directory; false when it cannot be read or does not fit.
bool platform_current_directory(char* out, size_t out_size);

// Makes `path` the working directory; false on failure.
bool platform_change_directory(const char* path);

// The absolute form of `path`, resolved against the working directory and tidied lexically
// ("." and ".." steps, repeated separators); the file need not exist. False for a null or empty
// path, a missing working directory or a result that does not fit.
bool platform_full_path(const char* path, char* out, size_t out_size);

// Outcome of a bounded file read.
enum PlatformReadStatus : int {
  kPlatformReadOk = 0,
  kPlatformReadCannotOpen = 1,  // missing, no permission, or a read error (errno kept)
  kPlatformReadNotFile = 2,     // a folder, FIFO, device or socket: never read
  kPlatformReadTooLarge = 3,    // a regular file larger than the limit: never read
};

// Reads a regular file of at most `max_size` bytes whole into a new buffer (free with std::free)
// with a NUL after the last byte. The file is opened without blocking and checked with fstat
// before any byte is read, so a FIFO cannot hang the caller and /dev/zero cannot fill memory; a
// file that grows past the limit while it is read is refused too. On failure *data is null.
PlatformReadStatus platform_read_regular_file(const char* path, size_t max_size, uint8_t** data, size_t* size);

// Opens a regular file for streaming reads (a large data file read piece by piece), with the same
// checks as above and no size limit; null for anything else. *not_file (when given) is true when
// the path names a folder, FIFO or device rather than a missing or unreadable file.
std::FILE* platform_open_regular_file(const char* path, bool* not_file);

// Whether the path opens for reading. Never waits: a FIFO without a writer answers at once.
bool platform_can_open(const char* path);

// Up to `size` bytes from the start of a regular file (the same checks as above, without the size
// limit); -1 when it is not a regular file or cannot be read.
long platform_read_file_head(const char* path, uint8_t* out, size_t size);

// Whether anything at all stands at the path, a link counted as itself (one that leads nowhere,
// or to itself, too). False only when the name is free: nothing stands there, nor can (a file
// stands where a folder on the way should be).
bool platform_path_taken(const char* path);

// What a reader of the name meets, links followed: what the player is told stands there.
enum PlatformEntryKind : int {
  kPlatformEntryNone = 0,        // the name is free
  kPlatformEntryFile = 1,        // a regular file, or a link to one
  kPlatformEntryFolder = 2,
  kPlatformEntryFifo = 3,
  kPlatformEntryDevice = 4,      // a character or block device
  kPlatformEntrySocket = 5,
  kPlatformEntryBrokenLink = 6,  // a link that leads nowhere, or round in a loop
  kPlatformEntryUnknown = 7,     // cannot be examined (a folder on the way cannot be searched)
};
PlatformEntryKind platform_entry_kind(const char* path);
// Whether a folder itself stands at the name: a link to one does not count, as a rename or an
// unlink at the name meets the link, not the folder.
bool platform_is_folder_itself(const char* path);
// Whether a new entry can be made in `folder` (links followed): a folder this process may write and
// search. False with the system's reason in *error_number (ENOENT when it is missing, ENOTDIR when
// something else stands there or on the way, EACCES, EROFS, ...).
bool platform_folder_writable(const char* folder, int* error_number);
// Whether `folder` is a folder this process may enter (search), links followed: false for one it
// may not, and for anything it cannot even look at (the system's reason in *error_number).
bool platform_folder_enterable(const char* folder, int* error_number);
// The permission bits (0777 only) of the regular file a path names, links followed; false when it
// names none.
bool platform_file_mode(const char* path, uint32_t* mode);
// The identity of the file a path names (device and inode), the same for every path to it;
// false when it cannot be found.
bool platform_file_id(const char* path, uint64_t id[2]);
// The identity of the entry a path names, a link counted as itself (never its target): two names
// that are links to one file differ, two hard links to one link are the same.
bool platform_entry_id(const char* path, uint64_t id[2]);
// Keeps the entry at `path` under the name `held`, whatever the entry is, as that very entry (a
// link is never followed, a FIFO or a device never opened, nothing is ever copied): a second name,
// a hard link to it, or the entry moved there where no second name can be made (FAT and exFAT take
// none, fs.protected_hardlinks refuses one to another user's entry). Either way a rename from
// `held` back to `path` puts that very entry in place again. Nothing standing at `held` is ever
// replaced, and a folder is never held. False with the system's reason in *error_number: EEXIST
// when anything stands at `held`, EPERM for a folder, and the move's own reason where neither a
// second name nor a move can be made.
bool platform_hold_entry(const char* path, const char* held, int* error_number);
// Moves the entry at `from` to the name `to` without ever replacing what stands there, decided at
// the moment of the move: an atomic no-replace rename where the file system has one, else a second
// name and the first removed, else the name taken first with an exclusive create and the entry
// renamed over that placeholder. The entry itself moves (a link is never followed). False with the
// system's reason in *error_number: EEXIST when anything stands at `to`.
bool platform_rename_no_replace(const char* from, const char* to, int* error_number);
// How a second name of an entry is made (a hard link to the entry itself, a link never followed):
// 0, or -1 with errno. Tests plant one that refuses, as a file system without hard links does.
extern int (*g_platform_make_second_name)(const char* path, const char* name);
// Where a link leads, as written in it; false (and "" in `out`) when the path is no link, or the
// text does not fit.
bool platform_link_target(const char* path, char* out, size_t size);

// Whether `dir` (with a trailing separator) takes a new file: creates a probe file of a unique
// name with O_CREAT | O_EXCL | O_NOFOLLOW, so a planted symlink or an existing file is never
// followed or truncated, then removes it.
bool platform_probe_writable_dir(const char* dir);

// Creates a new file that did not exist (never over an existing file or through a symlink),
// readable and writable by the owner only, holding `size` bytes flushed to disk. A failure after
// the file was created removes it again. False with `error` (when given) on failure.
bool platform_create_new_file(const char* path, const void* data, size_t size, char* error, size_t error_size);

// Writes past a file-size limit (ulimit -f) fail with EFBIG instead of ending the process, so a
// writer can clean up and report the failure.
void platform_ignore_file_size_signal(void);
