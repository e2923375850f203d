/*
 * Wraps POSIX calls for the file tasks the program needs: making paths absolute, sorting entries
 * by kind, checking folder access, reading regular files under a size limit, and creating or
 * renaming entries without overwriting. Every reader goes through open_regular_file, which refuses
 * anything that is not a regular file before a byte is read. platform_hold_entry and
 * platform_rename_no_replace share g_platform_make_second_name, which makes a hard link by
 * default. When the file system refuses a call, each falls back on another way. Failures report
 * through errno or an optional int out-parameter, which is zeroed first.
 */
#include "platform/platform_fs.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

bool platform_current_directory(char* out, size_t out_size) {
  if (!out || out_size == 0) return false;
  if (!getcwd(out, out_size)) {
    // On failure, for example ERANGE when out_size is too small, the buffer is left as an empty
    // string rather than whatever getcwd put there.
    out[0] = '\0';
    return false;
  }
  return true;
}

bool platform_change_directory(const char* path) { return path && *path && chdir(path) == 0; }

// Works on the text alone and never resolves links, so "a/link/.." drops "link" instead of going
// to the parent of the link's target.
bool platform_full_path(const char* path, char* out, size_t out_size) {
  if (!path || !*path || !out || out_size == 0) return false;
  std::string joined;
  if (path[0] == '/') {
    joined = path;
  } else {
    // A relative path depends on a working folder name that fits in 4096 bytes; a longer one makes
    // the call fail.
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return false;
    joined = std::string(cwd) + "/" + path;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // The loop runs once more with start == size, so the last component is taken. Example:
  // "/a/./b/../c" splits into "", "a", ".", "b", "..", "c", keeps a and c, and gives "/a/c".
  while (start <= joined.size()) {
    size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    std::string part = joined.substr(start, slash - start);
    if (part == "..") {
      // ".." at the root is dropped, so "/.." resolves to "/".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  if (result.empty()) result = "/";
  // out must also hold the terminating NUL; nothing is written when it is too small.
  if (result.size() + 1 > out_size) return false;
  std::memcpy(out, result.c_str(), result.size() + 1);
  return true;
}

// Opens a regular file for reading, or says why not. O_NONBLOCK: opening a FIFO with no writer
// must not wait; it is refused by the fstat that follows, before anything is read.
static PlatformReadStatus open_regular_file(const char* path, int* fd_out, struct stat* st) {
  *fd_out = -1;
  if (!path || !*path) {
    errno = ENOENT;
    return kPlatformReadCannotOpen;
  }
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == EISDIR ? kPlatformReadNotFile : kPlatformReadCannotOpen;
  if (fstat(fd, st) != 0) {
    // errno is saved across close so the caller sees fstat's reason.
    int saved = errno;
    close(fd);
    errno = saved;
    return kPlatformReadCannotOpen;
  }
  if (!S_ISREG(st->st_mode)) {
    close(fd);
    return kPlatformReadNotFile;
  }
  // Blocking mode comes back for the reads that follow, so a slow file waits for data instead of
  // failing with EAGAIN.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *fd_out = fd;
  return kPlatformReadOk;
}

std::FILE* platform_open_regular_file(const char* path, bool* not_file) {
  int fd;
  struct stat st;
  PlatformReadStatus status = open_regular_file(path, &fd, &st);
  // not_file is written on every call, false on success, so a caller can tell "not a regular file"
  // apart from other failures, whose reason is in errno.
  if (not_file) *not_file = status == kPlatformReadNotFile;
  if (status != kPlatformReadOk) return nullptr;
  std::FILE* file = fdopen(fd, "rb");
  // The descriptor is closed when fdopen fails, so it does not leak.
  if (!file) close(fd);
  return file;
}

// Only asks whether open succeeds, so any kind of entry counts. O_NONBLOCK keeps a FIFO with no
// writer from holding up the check.
bool platform_can_open(const char* path) {
  if (!path || !*path) return false;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// lstat, so a dangling link counts as taken. Any failure other than these two, such as EACCES,
// also counts as taken, because the name cannot be shown to be free.
bool platform_path_taken(const char* path) {
  struct stat st;
  // Below a file (ENOTDIR) nothing stands, nor can.
  return path && *path && (lstat(path, &st) == 0 || (errno != ENOENT && errno != ENOTDIR));
}

PlatformEntryKind platform_entry_kind(const char* path) {
  struct stat st;
  if (!path || !*path) return kPlatformEntryNone;
  if (stat(path, &st) != 0) {
    const int err = errno;
    // A link whose target is missing (ENOENT) or that loops (ELOOP) is reported as broken rather
    // than absent.
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && (err == ENOENT || err == ELOOP))
      return kPlatformEntryBrokenLink;
    // ENOENT means None only when the lstat in platform_path_taken agrees. Other failures, such as
    // EACCES on a parent folder, give Unknown.
    return err == ENOENT && !platform_path_taken(path) ? kPlatformEntryNone : kPlatformEntryUnknown;
  }
  if (S_ISREG(st.st_mode)) return kPlatformEntryFile;
  if (S_ISDIR(st.st_mode)) return kPlatformEntryFolder;
  if (S_ISFIFO(st.st_mode)) return kPlatformEntryFifo;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return kPlatformEntryDevice;
  if (S_ISSOCK(st.st_mode)) return kPlatformEntrySocket;
  return kPlatformEntryUnknown;
}

// lstat, so a link to a folder is not a folder itself.
bool platform_is_folder_itself(const char* path) {
  struct stat st;
  return path && *path && lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool platform_folder_writable(const char* folder, int* error_number) {
  int ignored = 0;
  // A null error_number is pointed at a local, so every path can store its code without checking.
  int* error = error_number ? error_number : &ignored;
  *error = 0;
  struct stat st;
  if (!folder || !*folder) {
    *error = ENOENT;
    return false;
  }
  if (stat(folder, &st) != 0) {
    *error = errno;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = ENOTDIR;
    return false;
  }
  // The effective ids decide, as they do for the write itself; root passes unless the file system
  // is read-only.
  if (faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) != 0) {
    *error = errno;
    return false;
  }
  return true;
}

bool platform_folder_enterable(const char* folder, int* error_number) {
  int ignored = 0;
  int* error = error_number ? error_number : &ignored;
  struct stat st;
  *error = 0;
  if (!folder || !*folder || stat(folder, &st) != 0) {
    *error = folder && *folder ? errno : ENOENT;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = ENOTDIR;
    return false;
  }
  if (faccessat(AT_FDCWD, folder, X_OK, AT_EACCESS) != 0) {
    *error = errno;
    return false;
  }
  return true;
}

bool platform_file_mode(const char* path, uint32_t* mode) {
  struct stat st;
  if (!path || !*path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Keeps only the rwx bits for owner, group and others; the type, set-id and sticky bits are
  // masked off.
  if (mode) *mode = (uint32_t)(st.st_mode & 0777);
  return true;
}

long platform_read_file_head(const char* path, uint8_t* out, size_t size) {
  int fd;
  struct stat st;
  if (open_regular_file(path, &fd, &st) != kPlatformReadOk) return -1;
  size_t length = 0;
  while (length < size) {
    ssize_t got = read(fd, out + length, size - length);
    // EINTR is retried. Any other error, or the end of the file, stops the loop and returns the
    // bytes read so far.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += (size_t)got;
  }
  close(fd);
  return (long)length;
}

PlatformReadStatus platform_read_regular_file(const char* path, size_t max_size, uint8_t** data, size_t* size) {
  *data = nullptr;
  if (size) *size = 0;
  int fd;
  struct stat st;
  PlatformReadStatus status = open_regular_file(path, &fd, &st);
  if (status != kPlatformReadOk) return status;
  // The size is checked before anything is allocated.
  if ((uint64_t)st.st_size > max_size) {
    close(fd);
    return kPlatformReadTooLarge;
  }
  // Read up to one byte past the size seen, so growth past the limit is noticed.
  size_t capacity = (size_t)st.st_size + 1;
  // One byte beyond capacity holds the NUL written at the end, so callers may treat the data as a
  // C string.
  uint8_t* buffer = (uint8_t*)std::malloc(capacity + 1);
  if (!buffer) {
    close(fd);
    errno = ENOMEM;
    return kPlatformReadCannotOpen;
  }
  size_t length = 0;
  for (;;) {
    if (length == capacity) {
      // Once capacity is above max_size, a full buffer proves the file grew past the limit. The
      // loop stops and the check below reports TooLarge.
      if (capacity > max_size) break;
      // Example: a 10-byte file with max_size 100 starts at capacity 11. If it grows, capacity
      // goes to 22, 44, 88 and then 101, which is max_size + 1, and never more.
      size_t grown_capacity = capacity * 2 > max_size + 1 ? max_size + 1 : capacity * 2;
      uint8_t* grown = (uint8_t*)std::realloc(buffer, grown_capacity + 1);
      if (!grown) {
        std::free(buffer);
        close(fd);
        errno = ENOMEM;
        return kPlatformReadCannotOpen;
      }
      buffer = grown;
      capacity = grown_capacity;
    }
    ssize_t got = read(fd, buffer + length, capacity - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int saved = errno;
      std::free(buffer);
      close(fd);
      errno = saved;
      return kPlatformReadCannotOpen;
    }
    if (got == 0) break;
    length += (size_t)got;
  }
  close(fd);
  // length can reach max_size + 1 only when the file grew past the limit while it was being read.
  if (length > max_size) {
    std::free(buffer);
    return kPlatformReadTooLarge;
  }
  buffer[length] = 0;
  *data = buffer;
  if (size) *size = length;
  return kPlatformReadOk;
}

// Device and inode of what `path` names: its target (stat) or the entry itself (lstat).
static bool IdOf(const char* path, int (*examine)(const char*, struct stat*), uint64_t id[2]) {
  struct stat st;
  if (!path || examine(path, &st) != 0) return false;
  // Equal device and inode pairs mean two paths name the same entry.
  id[0] = (uint64_t)st.st_dev;
  id[1] = (uint64_t)st.st_ino;
  return true;
}

// stat follows links, so a link and its target give the same pair; platform_entry_id uses lstat
// and tells the link apart.
bool platform_file_id(const char* path, uint64_t id[2]) { return IdOf(path, stat, id); }

bool platform_entry_id(const char* path, uint64_t id[2]) { return IdOf(path, lstat, id); }

// No AT_SYMLINK_FOLLOW: the link itself gets the second name, never what it leads to.
static int MakeSecondName(const char* path, const char* name) { return linkat(AT_FDCWD, path, AT_FDCWD, name, 0); }

// A global pointer, so the hard-link step used by platform_hold_entry and
// platform_rename_no_replace can be swapped for another function.
int (*g_platform_make_second_name)(const char* path, const char* name) = MakeSecondName;

bool platform_hold_entry(const char* path, const char* held, int* error_number) {
  int ignored = 0;
  int* error = error_number ? error_number : &ignored;
  *error = 0;
  if (!path || !*path || !held || !*held) {
    *error = EINVAL;
    return false;
  }
  // On success both names lead to the same entry, and path is left as it was.
  if (g_platform_make_second_name(path, held) == 0) return true;
  // EPERM: the file system makes no second names (FAT, exFAT), or not to this entry (another
  // user's, under fs.protected_hardlinks); EMLINK: the entry has all it may have. Anything else
  // (EEXIST above all) a move would meet too.
  const int refused = errno;
  if (refused != EPERM && refused != EMLINK && refused != EOPNOTSUPP && refused != ENOSYS) {
    *error = refused;
    return false;
  }
  struct stat entry;
  if (lstat(path, &entry) != 0) {
    *error = errno;
    return false;
  }
  if (S_ISDIR(entry.st_mode)) {
    *error = refused;  // a folder is never held, not even moved
    return false;
  }
  // Otherwise the entry itself moves to held, so after success path no longer names it.
  return platform_rename_no_replace(path, held, error);
}

bool platform_rename_no_replace(const char* from, const char* to, int* error_number) {
  int ignored = 0;
  int* error = error_number ? error_number : &ignored;
  *error = 0;
  if (!from || !*from || !to || !*to) {
    *error = EINVAL;
    return false;
  }
  // RENAME_NOREPLACE makes the check and the rename one step; it fails with EEXIST when to exists.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  // EINVAL or ENOSYS: the file system (FAT through FUSE, an old kernel) knows no such rename.
  if (errno != EINVAL && errno != ENOSYS) {
    *error = errno;
    return false;
  }
  struct stat entry;
  if (lstat(from, &entry) != 0) {
    *error = errno;
    return false;
  }
  // For anything but a folder, a link followed by an unlink gives the same no-replace result,
  // because linkat fails with EEXIST when to exists.
  if (!S_ISDIR(entry.st_mode)) {
    if (g_platform_make_second_name(from, to) == 0) {
      if (unlink(from) == 0) return true;
      *error = errno;
      (void)unlink(to);  // the second name goes again: the entry stays where it stood
      return false;
    }
    // These refusals would meet the placeholder route too, so they end here. Other link failures,
    // such as EPERM or EMLINK, go on to the placeholder.
    if (errno == EEXIST || errno == ENOENT || errno == EACCES || errno == ENOTDIR) {
      *error = errno;
      return false;
    }
  }
  // No second names either (FAT): the name is taken first, atomically, then the entry renamed over
  // the placeholder, which is this process's own (a folder never goes over a file: it stays).
  const int placeholder = open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (placeholder < 0) {
    *error = errno;
    return false;
  }
  close(placeholder);
  // rename replaces the placeholder in one step.
  if (rename(from, to) == 0) return true;
  *error = errno;
  (void)unlink(to);
  return false;
}

bool platform_link_target(const char* path, char* out, size_t size) {
  if (!path || !out || size == 0) return false;
  // size - 1 leaves room for the NUL, which readlink does not write.
  const ssize_t n = readlink(path, out, size - 1);
  if (n < 0) {
    out[0] = '\0';
    return false;
  }
  out[n] = '\0';
  // readlink truncates without saying so, and a result that fills size - 1 bytes may be cut.
  // Example: size 8 and a 7-byte target give n = 7 and false, even though out holds the text.
  return (size_t)n < size - 1;
}

bool platform_probe_writable_dir(const char* dir) {
  if (!dir) return false;
  static unsigned counter = 0;
  char probe[1024];
  // The suffix is appended straight onto dir, so dir is expected to end in '/'. The process id and
  // a rising counter keep names apart between processes and calls.
  int n = std::snprintf(probe, sizeof probe, "%s.korvane_write_probe.%ld.%u", dir, (long)getpid(), counter++);
  // A name that would be truncated fails instead of probing some other path.
  if (n < 0 || (size_t)n >= sizeof probe) return false;
  int fd = open(probe, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  unlink(probe);
  return true;
}

bool platform_create_new_file(const char* path, const void* data, size_t size, char* error, size_t error_size) {
  auto fail = [&](const char* what) {
    if (error && error_size) std::snprintf(error, error_size, "%s: %s", what, std::strerror(errno));
    return false;
  };
  if (!path || !*path || (!data && size)) {
    errno = EINVAL;
    return fail("cannot create");
  }
  // O_EXCL never replaces an existing entry, and O_NOFOLLOW refuses a link at the name.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot create");
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t wrote = write(fd, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += (size_t)wrote;
  }
  int saved = 0;
  // A write that returned 0 leaves errno as it was, so EIO stands in when errno is zero.
  if (done < size) saved = errno ? errno : EIO;
  // fsync, so success means the data has reached the disk.
  if (!saved && fsync(fd) != 0) saved = errno;
  if (close(fd) != 0 && !saved) saved = errno;
  if (!saved) return true;
  // The file is removed on any failure because this call created it, so no partial file is left
  // behind.
  unlink(path);
  errno = saved;
  return fail("cannot write");
}

// Writing past RLIMIT_FSIZE then fails with EFBIG instead of killing the process with SIGXFSZ, so
// the write error reaches the caller.
void platform_ignore_file_size_signal(void) { signal(SIGXFSZ, SIG_IGN); }
