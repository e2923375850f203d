// The package archive reader: ZIP (no ZIP64) read whole from memory. The central directory is the
// only authority; every entry name must pass the name check before it is joined to a path, and
// entries become plain files and folders only, so nothing lands outside the destination.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "mods/mods.h"
#include "services/digests.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kEndRecordSize = 22;
constexpr size_t kEndSearchSpan = 65557;  // the record plus the longest comment
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint16_t kMadeOnUnix = 3;
constexpr uint32_t kTypeMask = 0170000, kTypeFile = 0100000, kTypeFolder = 0040000, kTypeLink = 0120000;
constexpr size_t kMaxNameLength = 512;

uint16_t u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

bool fail(std::string* error, const std::string& message) {
  mods_assign_string(error, message);
  return false;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Writes the bytes to a new or truncated plain file; never follows a link at the target.
bool write_plain_file(const fs::path& path, const std::vector<uint8_t>& bytes, bool executable) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += (size_t)n;
  }
  return ::close(fd) == 0;
}

// The name check, and the normalised name (elements joined with '/') that extraction joins to the
// destination: the raw name may step through a folder that does not exist ("a/../x").
bool normalise_entry_name(const std::string& name, std::string* normal) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (is_separator(name[0])) return false;
  if (name.size() >= 2 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':')
    return false;
  // A NUL would cut the path the system sees short of the name that was checked.
  if (name.find('\0') != std::string::npos) return false;
  // Lexical normalisation: "." elements go, an element followed by ".." goes with it. The result
  // is safe only with no ".." left, at least one element, and no empty element at its end, which
  // a trailing separator, a trailing "." or a trailing ".." leave behind.
  std::vector<std::string> kept;
  std::string last;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string element = name.substr(start, end - start);
    last = element;
    if (element == "..") {
      if (!kept.empty() && kept.back() != "..") kept.pop_back();
      else kept.push_back(element);
    } else if (!element.empty() && element != ".") {
      kept.push_back(element);
    }
    if (end == name.size()) break;
    start = end + 1;
    while (start < name.size() && is_separator(name[start])) ++start;
    if (start == name.size()) {
      last.clear();
      break;
    }
  }
  if (kept.empty() || last.empty() || last == "." || last == "..") return false;
  std::string joined;
  for (const std::string& element : kept) {
    if (element == "..") return false;
    if (!joined.empty()) joined += '/';
    joined += element;
  }
  if (normal) *normal = joined;
  return true;
}

}  // namespace

bool zip_check_entry_name(const std::string& name) { return normalise_entry_name(name, nullptr); }

bool zip_read_central_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries,
                                std::string* error, const ZipLimits& limits) {
  entries.clear();
  const uint8_t* data = archive.data();
  size_t size = archive.size();
  if (size < kEndRecordSize) return fail(error, "not a ZIP archive");
  size_t lowest = size > kEndSearchSpan ? size - kEndSearchSpan : 0;
  size_t end_record = SIZE_MAX;
  for (size_t at = size - kEndRecordSize + 1; at-- > lowest;) {
    if (u32(data + at) == 0x06054b50) {
      end_record = at;
      break;
    }
  }
  if (end_record == SIZE_MAX) return fail(error, "ZIP end record is missing");
  uint32_t count = u16(data + end_record + 10);
  uint64_t directory_size = u32(data + end_record + 12);
  uint64_t directory_offset = u32(data + end_record + 16);
  if (count > limits.max_entries || directory_offset + directory_size > size)
    return fail(error, "ZIP central directory is invalid");
  uint64_t expanded = 0;
  size_t at = (size_t)directory_offset;
  for (uint32_t i = 0; i < count; ++i) {
    if (at > size || size - at < kCentralHeaderSize || u32(data + at) != 0x02014b50)
      return fail(error, "ZIP entry record is invalid");
    const uint8_t* header = data + at;
    if (u16(header + 8) & 1) return fail(error, "encrypted ZIP entries are not supported");
    ZipEntry entry;
    entry.method = u16(header + 10);
    if (entry.method != 0 && entry.method != 8) return fail(error, "ZIP compression method is not supported");
    size_t name_length = u16(header + 28);
    size_t record = kCentralHeaderSize + name_length + u16(header + 30) + u16(header + 32);
    if (size - at < record) return fail(error, "ZIP entry name is truncated");
    entry.name.assign((const char*)header + kCentralHeaderSize, name_length);
    for (char& c : entry.name)
      if (c == '\\') c = '/';
    entry.is_directory = !entry.name.empty() && entry.name.back() == '/';
    std::string checked = entry.is_directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
    if (!zip_check_entry_name(checked)) return fail(error, "unsafe ZIP path: " + entry.name);
    entry.crc32 = u32(header + 16);
    entry.compressed_size = u32(header + 20);
    entry.uncompressed_size = u32(header + 24);
    entry.local_header_offset = u32(header + 42);
    if ((u16(header + 4) >> 8) == kMadeOnUnix) {
      uint32_t mode = u32(header + 38) >> 16;
      uint32_t type = mode & kTypeMask;
      if (type == kTypeLink) return fail(error, "ZIP entry is a symbolic link: " + entry.name);
      if (type != 0 && type != kTypeFile && type != kTypeFolder)
        return fail(error, "ZIP entry is not a file or folder: " + entry.name);
      entry.unix_mode = mode & 07777;
    }
    expanded += entry.uncompressed_size;
    if (expanded > limits.max_expanded) return fail(error, "expanded archive exceeds the size limit");
    entries.push_back(std::move(entry));
    at += record;
  }
  return true;
}

bool zip_extract_archive(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                         const fs::path& destination, std::string* error) {
  std::error_code code;
  fs::create_directories(destination, code);
  if (code) return fail(error, "cannot create staging directory: " + code.message());
  const uint8_t* data = archive.data();
  size_t size = archive.size();
  std::vector<uint8_t> bytes;
  for (const ZipEntry& entry : entries) {
    // Only names the check passed are ever joined (a caller's list is checked again here).
    std::string checked = entry.is_directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
    std::string normal;
    if (!normalise_entry_name(checked, &normal)) return fail(error, "unsafe ZIP path: " + entry.name);
    fs::path target = destination / normal;
    if (entry.is_directory) {
      fs::create_directories(target, code);
      if (code) return fail(error, "cannot create archive directory: " + code.message());
      continue;
    }
    size_t at = entry.local_header_offset;
    if (at > size || size - at < kLocalHeaderSize || u32(data + at) != 0x04034b50)
      return fail(error, "ZIP local entry is invalid");
    uint64_t start = (uint64_t)at + kLocalHeaderSize + u16(data + at + 26) + u16(data + at + 28);
    if (start + entry.compressed_size > size) return fail(error, "ZIP entry payload is invalid");
    const uint8_t* payload = data + start;
    if (entry.method == 8) {
      if (!zip_inflate(payload, entry.compressed_size, entry.uncompressed_size, bytes))
        return fail(error, "cannot inflate ZIP entry: " + entry.name);
    } else {
      if (entry.compressed_size != entry.uncompressed_size) return fail(error, "stored ZIP entry has inconsistent size");
      bytes.assign(payload, payload + entry.compressed_size);
    }
    if (crc32_compute(bytes.data(), bytes.size()) != entry.crc32)
      return fail(error, "ZIP entry checksum failed: " + entry.name);
    fs::create_directories(target.parent_path(), code);
    if (code) return fail(error, "cannot create archive parent directory: " + code.message());
    if (!write_plain_file(target, bytes, (entry.unix_mode & 0111) != 0)) return fail(error, "cannot extract archive entry: " + entry.name);
  }
  return true;
}
