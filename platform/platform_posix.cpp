#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

bool platform_executable_path(char* out, size_t out_size) {
  if (!out || out_size == 0) return false;
  ssize_t n = readlink("/proc/self/exe", out, out_size - 1);
  if (n <= 0 || (size_t)n >= out_size - 1) {
    out[0] = '\0';
    return false;
  }
  out[n] = '\0';
  return true;
}

bool platform_executable_dir(char* out, size_t out_size) {
  if (!platform_executable_path(out, out_size)) return false;
  char* slash = std::strrchr(out, '/');
  if (!slash) return false;
  if (slash == out) slash[1] = '\0';
  else *slash = '\0';
  return true;
}

uint64_t platform_monotonic_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

uint64_t platform_monotonic_ms(void) { return platform_monotonic_ns() / 1000000ull; }

static void set_error(char* error, size_t error_size, const char* what, const std::string& path, int err) {
  if (error && error_size) std::snprintf(error, error_size, "%s %s: %s", what, path.c_str(), std::strerror(err));
}

static bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= (size_t)n;
  }
  return true;
}

// The rename is durable once the folder is flushed; some file systems refuse, harmlessly. Built in
// a fixed buffer, without allocation, so the crash report's publish may call it from a handler.
static void flush_parent_folder(const char* target) {
  char dir[4096];
  const char* slash = std::strrchr(target, '/');
  if (!slash) {
    std::strcpy(dir, ".");
  } else if (slash == target) {
    std::strcpy(dir, "/");
  } else {
    size_t length = (size_t)(slash - target);
    if (length >= sizeof dir) return;
    std::memcpy(dir, target, length);
    dir[length] = '\0';
  }
  int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
}

// The permission bits a new file of ours is created with, less the umask.
constexpr mode_t kNewFileMode = 0644;

// A leftover from a write that was killed goes first (unlink removes a link, never its target);
// O_EXCL | O_NOFOLLOW then guarantees the descriptor is a new file of our own at that name.
static int create_temp_descriptor(const char* temp_path) {
  if (!temp_path || !*temp_path) {
    errno = EINVAL;
    return -1;
  }
  // A folder stays where it is and the exclusive open fails on it; the unlink's reason ("Is a
  // directory") tells the player more than the open's "File exists".
  const int unlink_error = unlink(temp_path) == 0 ? 0 : errno;
  int fd = open(temp_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
  if (fd < 0 && errno == EEXIST && unlink_error != 0 && unlink_error != ENOENT) errno = unlink_error;
  return fd;
}

// Only a regular file standing at the name itself passes its permission bits on: a link's target
// is someone else's file, and a set-id or sticky bit is never handed to a file of ours. A new file
// keeps the mode it was created with. lstat and fchmod only, so a signal handler may call it.
static void keep_permission_bits(int fd, const char* path) {
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISREG(st.st_mode)) (void)fchmod(fd, st.st_mode & 0777);
}

// The permission bits a publish gives its new file: `mode` (0777 only) when it is one, else those
// of a regular file standing at the name, or those it was created with.
constexpr int kModeFromTarget = -1;
constexpr int kModeAsCreated = -2;
static void set_permission_bits(int fd, const char* path, int mode) {
  if (mode == kModeFromTarget)
    keep_permission_bits(fd, path);
  else if (mode != kModeAsCreated)
    (void)fchmod(fd, (mode_t)mode & 0777);
}

std::FILE* platform_create_temp_file(const char* temp_path) {
  int fd = create_temp_descriptor(temp_path);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    int saved = errno;
    close(fd);
    unlink(temp_path);
    errno = saved;
  }
  return file;
}

// The temporary file of a publish, written whole and flushed to disk, its permission bits by
// `mode` for the file at `path`; it stays on failure.
static PlatformPublishResult write_temp(const char* path, const char* temp_path, const void* data, size_t size,
                                        int mode, int* error) {
  *error = 0;
  int fd = create_temp_descriptor(temp_path);
  if (fd < 0) {
    *error = errno;
    return kPlatformPublishOpenFailed;
  }
  set_permission_bits(fd, path, mode);  // a file system without modes still takes the data
  bool ok = write_all(fd, (const uint8_t*)data, size) && fsync(fd) == 0;
  if (!ok) *error = errno;
  if (close(fd) != 0 && ok) {
    *error = errno;
    ok = false;
  }
  return ok ? kPlatformPublishOk : kPlatformPublishWriteFailed;
}

// The publish step shared by both entry points; the temporary file stays on failure.
static PlatformPublishResult publish_through(const char* path, const char* temp_path, const void* data, size_t size,
                                             int (*rename_fn)(const char*, const char*), int* error,
                                             int mode = kModeFromTarget) {
  const PlatformPublishResult written = write_temp(path, temp_path, data, size, mode, error);
  if (written != kPlatformPublishOk) return written;
  if ((rename_fn ? rename_fn : rename)(temp_path, path) != 0) {
    *error = errno;
    return kPlatformPublishRenameFailed;
  }
  flush_parent_folder(path);
  return kPlatformPublishOk;
}

int platform_publish_stream(const char* path, const char* temp_path, int* error_number,
                            PlatformPublishResult* failed_step) {
  int ignored = 0;
  int* error = error_number ? error_number : &ignored;
  PlatformPublishResult ignored_step = kPlatformPublishOk;
  PlatformPublishResult* step = failed_step ? failed_step : &ignored_step;
  *error = 0;
  *step = kPlatformPublishOk;
  if (!path || !*path) {
    *error = EINVAL;
    *step = kPlatformPublishRenameFailed;
    return -1;
  }
  int fd = create_temp_descriptor(temp_path);
  if (fd < 0) {
    *error = errno;
    *step = kPlatformPublishOpenFailed;
    return -1;
  }
  keep_permission_bits(fd, path);
  if (rename(temp_path, path) != 0) {
    *error = errno;
    *step = kPlatformPublishRenameFailed;
    close(fd);
    unlink(temp_path);
    return -1;
  }
  flush_parent_folder(path);
  return fd;
}

static bool publish_file(const char* path, const void* data, size_t size, int mode, char* error,
                         size_t error_size) {
  if (error && error_size) error[0] = '\0';
  if (!path || !*path || (!data && size)) {
    if (error && error_size) std::snprintf(error, error_size, "invalid arguments");
    return false;
  }
  // One fixed name per target, so the next save of the same file clears what a killed one left.
  const std::string target(path), temp = target + ".tmp";
  int err = 0;
  switch (publish_through(path, temp.c_str(), data, size, nullptr, &err, mode)) {
    case kPlatformPublishOk:
      return true;
    case kPlatformPublishOpenFailed:
      set_error(error, error_size, "cannot create the temporary file", temp, err);
      return false;  // nothing of ours to remove
    case kPlatformPublishWriteFailed:
      set_error(error, error_size, "cannot write", temp, err);
      break;
    case kPlatformPublishRenameFailed:
      set_error(error, error_size, "cannot replace", target, err);
      break;
  }
  unlink(temp.c_str());
  return false;
}

bool platform_publish_file(const char* path, const void* data, size_t size, char* error, size_t error_size) {
  return publish_file(path, data, size, kModeFromTarget, error, error_size);
}

bool platform_publish_copy(const char* path, const void* data, size_t size, uint32_t mode, char* error,
                           size_t error_size) {
  return publish_file(path, data, size, (int)(mode & 0777), error, error_size);
}

bool platform_stage_file(const char* temp_path, const void* data, size_t size, uint32_t mode, char* error,
                         size_t error_size) {
  if (error && error_size) error[0] = '\0';
  if (!temp_path || !*temp_path || (!data && size)) {
    if (error && error_size) std::snprintf(error, error_size, "invalid arguments");
    return false;
  }
  int err = 0;
  const int as = mode == kPlatformStageDefaultMode ? kModeAsCreated : (int)(mode & 0777);
  switch (write_temp(temp_path, temp_path, data, size, as, &err)) {
    case kPlatformPublishOk:
      return true;
    case kPlatformPublishOpenFailed:
      set_error(error, error_size, "cannot create the temporary file", temp_path, err);
      return false;  // nothing of ours to remove
    default:
      set_error(error, error_size, "cannot write", temp_path, err);
      unlink(temp_path);
      return false;
  }
}

// The process's umask, read without changing it where the kernel tells it (umask(2) can only be
// read by setting it, which a thread creating a file at that moment would meet).
static mode_t current_umask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned value = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &value) == 1;
    std::fclose(status);
    if (found) return (mode_t)(value & 0777);
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

bool platform_set_file_mode(const char* path, uint32_t mode) {
  struct stat st;
  if (!path || !*path || lstat(path, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  const mode_t bits = mode == kPlatformStageDefaultMode ? (mode_t)(kNewFileMode & ~current_umask()) : (mode_t)(mode & 0777);
  return chmod(path, bits) == 0;
}

PlatformPublishResult platform_publish_file_via(const char* path, const char* temp_path, const void* data, size_t size,
                                                int (*rename_fn)(const char*, const char*), int* error_number) {
  int ignored = 0;
  return publish_through(path, temp_path, data, size, rename_fn, error_number ? error_number : &ignored);
}

bool platform_link_or_copy_file(const char* from, const char* to, char* error, size_t error_size) {
  if (error && error_size) error[0] = '\0';
  if (!from || !*from || !to || !*to) {
    if (error && error_size) std::snprintf(error, error_size, "invalid arguments");
    return false;
  }
  // The new companion is built beside its target and renamed over it, so `to` is never torn.
  std::string staged = std::string(to) + ".new";
  unlink(staged.c_str());
  if (link(from, staged.c_str()) == 0) {
    if (rename(staged.c_str(), to) == 0) {
      flush_parent_folder(to);
      return true;
    }
    set_error(error, error_size, "cannot replace", to, errno);
    unlink(staged.c_str());
    return false;
  }
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    set_error(error, error_size, "cannot read", from, errno);
    return false;
  }
  // The copy is the same file as a link would be: it takes `from`'s mode, never the replaced one's.
  struct stat source;
  const int mode = fstat(in, &source) == 0 ? (int)(source.st_mode & 0777) : kModeFromTarget;
  std::string bytes;
  char block[65536];
  for (;;) {
    ssize_t n = read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      set_error(error, error_size, "cannot read", from, errno);
      close(in);
      return false;
    }
    if (n == 0) break;
    bytes.append(block, (size_t)n);
  }
  close(in);
  int err = 0;
  const PlatformPublishResult result =
      publish_through(to, staged.c_str(), bytes.data(), bytes.size(), nullptr, &err, mode);
  if (result != kPlatformPublishOk) {
    if (result == kPlatformPublishOpenFailed)
      set_error(error, error_size, "cannot create the temporary file", staged, err);
    else
      set_error(error, error_size, "cannot copy to", to, err);
    unlink(staged.c_str());
    return false;
  }
  return true;
}

bool platform_replace_file(const char* from, const char* to, char* error, size_t error_size) {
  if (error && error_size) error[0] = '\0';
  if (!from || !*from || !to || !*to) {
    if (error && error_size) std::snprintf(error, error_size, "invalid arguments");
    return false;
  }
  int fd = open(from, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    set_error(error, error_size, "cannot open", from, errno);
    return false;
  }
  const bool flushed = fsync(fd) == 0;
  const int flush_error = errno;
  close(fd);
  if (!flushed) {
    set_error(error, error_size, "cannot flush", from, flush_error);
    return false;
  }
  if (rename(from, to) != 0) {
    set_error(error, error_size, "cannot replace", to, errno);
    return false;
  }
  flush_parent_folder(to);
  return true;
}

bool platform_is_file(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool platform_file_info(const char* path, uint64_t* size, int64_t* modified_seconds) {
  struct stat st;
  if (!path || !*path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size) *size = uint64_t(st.st_size);
  if (modified_seconds) *modified_seconds = int64_t(st.st_mtime);
  return true;
}

bool platform_local_time(int64_t seconds, struct tm* out) {
  time_t t = time_t(seconds);
  return out && localtime_r(&t, out) != nullptr;
}
