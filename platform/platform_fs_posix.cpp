#include "platform/platform_fs.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

bool platform_current_directory(char* out, size_t out_size) {
  if (!out || out_size == 0) return false;
  if (!getcwd(out, out_size)) {
    out[0] = '\0';
    return false;
  }
  return true;
}

bool platform_change_directory(const char* path) { return path && *path && chdir(path) == 0; }

bool platform_full_path(const char* path, char* out, size_t out_size) {
  if (!path || !*path || !out || out_size == 0) return false;
  std::string joined;
  if (path[0] == '/') {
    joined = path;
  } else {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return false;
    joined = std::string(cwd) + "/" + path;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    std::string part = joined.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  if (result.empty()) result = "/";
  if (result.size() + 1 > out_size) return false;
  std::memcpy(out, result.c_str(), result.size() + 1);
  return true;
}
