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

static std::string folder_of(const std::string& target) {
  size_t slash = target.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : target.substr(0, slash);
}

// A rename is durable once the folder is flushed; some file systems refuse, harmlessly.
static void sync_folder_of(const std::string& target) {
  int dfd = open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
}

// Writes, flushes and closes an open descriptor; the descriptor is closed in every case.
static bool write_sync_close(int fd, const void* data, size_t size, const std::string& name, char* error,
                             size_t error_size) {
  bool ok = true;
  if (!write_all(fd, (const uint8_t*)data, size)) {
    set_error(error, error_size, "cannot write", name, errno);
    ok = false;
  } else if (fsync(fd) != 0) {
    set_error(error, error_size, "cannot flush", name, errno);
    ok = false;
  }
  if (close(fd) != 0 && ok) {
    set_error(error, error_size, "cannot close", name, errno);
    ok = false;
  }
  return ok;
}

bool platform_publish_file(const char* path, const void* data, size_t size, char* error, size_t error_size) {
  if (error && error_size) error[0] = '\0';
  if (!path || !*path || (!data && size)) {
    if (error && error_size) std::snprintf(error, error_size, "invalid arguments");
    return false;
  }
  std::string target(path);
  std::string temp = target + ".tmpXXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    set_error(error, error_size, "cannot create a temporary file for", target, errno);
    return false;
  }
  mode_t mode = 0644;
  struct stat st;
  if (stat(path, &st) == 0) mode = st.st_mode & 07777;
  (void)fchmod(fd, mode);  // a file system without modes still takes the data
  bool ok = write_sync_close(fd, data, size, temp, error, error_size);
  if (ok && rename(temp.c_str(), path) != 0) {
    set_error(error, error_size, "cannot replace", target, errno);
    ok = false;
  }
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  sync_folder_of(target);
  return true;
}

bool platform_write_file_synced(const char* path, const void* data, size_t size, char* error, size_t error_size) {
  if (error && error_size) error[0] = '\0';
  if (!path || !*path || (!data && size)) {
    if (error && error_size) std::snprintf(error, error_size, "invalid arguments");
    return false;
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    set_error(error, error_size, "cannot create", path, errno);
    return false;
  }
  if (write_sync_close(fd, data, size, path, error, error_size)) return true;
  unlink(path);  // never leave a torn file behind under this name
  return false;
}

bool platform_replace_file(const char* from, const char* to, char* error, size_t error_size) {
  if (error && error_size) error[0] = '\0';
  if (!from || !*from || !to || !*to) {
    if (error && error_size) std::snprintf(error, error_size, "invalid arguments");
    return false;
  }
  if (rename(from, to) != 0) {
    set_error(error, error_size, "cannot replace", to, errno);
    return false;
  }
  sync_folder_of(to);
  return true;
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
  if (link(from, staged.c_str()) != 0) {
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      set_error(error, error_size, "cannot read", from, errno);
      return false;
    }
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
    if (!platform_write_file_synced(staged.c_str(), bytes.data(), bytes.size(), error, error_size)) {
      unlink(staged.c_str());
      return false;
    }
  }
  if (!platform_replace_file(staged.c_str(), to, error, error_size)) {
    unlink(staged.c_str());
    return false;
  }
  return true;
}

bool platform_is_file(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}
