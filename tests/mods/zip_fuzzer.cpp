// Feeds archives to the ZIP reader and extracts what it accepts into a sandbox: every accepted
// name passes the name check, and nothing ever appears in the sandbox beside the destination
// folder. Half the inputs are taken as they are; the other half describe entries that are
// assembled into a well-formed archive (so the fuzzer reaches extraction) and then byte-patched.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mods.h"
#include "services/digests.h"

namespace fs = std::filesystem;

// Kept for the whole process (never destroyed, so the exit handler can still remove it).
static const fs::path& sandbox() {
  static const fs::path* dir = [] {
    // Memory-backed when the system has it: every run writes and removes files.
    fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string templ = (base / "tw_fuzz_zip_XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    return new fs::path(templ);
  }();
  return *dir;
}

static void remove_sandbox(void) {
  std::error_code ignored;
  fs::remove_all(sandbox(), ignored);
}

static void put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back((uint8_t)(value >> (8 * i)));
}

// Entries as [name length][name][kind][data length][data]...; kind bit 0 writes the data as one
// stored DEFLATE block (method 8), bit 1 appends a '/' to the name. Then [count][offset16 xor]...
// patches the assembled bytes.
static std::vector<uint8_t> assemble(const uint8_t* data, size_t size) {
  std::vector<uint8_t> zip, central;
  size_t at = 0, count = 0;
  while (at < size && count < 16) {
    size_t name_length = data[at++];
    if (name_length == 0 || size - at < name_length + 2) break;
    std::string name((const char*)data + at, name_length);
    at += name_length;
    uint8_t kind = data[at++];
    size_t length = data[at++];
    if (size - at < length) length = size - at;
    std::vector<uint8_t> bytes(data + at, data + at + length);
    at += length;
    if (kind & 2) name += '/';
    std::vector<uint8_t> payload;
    if (kind & 1) {
      put(payload, 1, 1), put(payload, (uint32_t)length, 2), put(payload, (uint32_t)~length & 0xFFFF, 2);
      payload.insert(payload.end(), bytes.begin(), bytes.end());
    } else {
      payload = bytes;
    }
    uint32_t crc = crc32_compute(bytes.data(), bytes.size()), offset = (uint32_t)zip.size();
    uint16_t method = (kind & 1) ? 8 : 0;
    put(zip, 0x04034b50, 4), put(zip, 20, 2), put(zip, 0, 2), put(zip, method, 2), put(zip, 0, 4);
    put(zip, crc, 4), put(zip, (uint32_t)payload.size(), 4), put(zip, (uint32_t)length, 4);
    put(zip, (uint32_t)name.size(), 2), put(zip, 0, 2);
    zip.insert(zip.end(), name.begin(), name.end());
    zip.insert(zip.end(), payload.begin(), payload.end());
    put(central, 0x02014b50, 4), put(central, 20, 2), put(central, 20, 2), put(central, 0, 2), put(central, method, 2);
    put(central, 0, 4), put(central, crc, 4), put(central, (uint32_t)payload.size(), 4), put(central, (uint32_t)length, 4);
    put(central, (uint32_t)name.size(), 2), put(central, 0, 2), put(central, 0, 2), put(central, 0, 2);
    put(central, 0, 2), put(central, 0, 4), put(central, offset, 4);
    central.insert(central.end(), name.begin(), name.end());
    ++count;
  }
  uint32_t central_offset = (uint32_t)zip.size();
  zip.insert(zip.end(), central.begin(), central.end());
  put(zip, 0x06054b50, 4), put(zip, 0, 4), put(zip, (uint32_t)count, 2), put(zip, (uint32_t)count, 2);
  put(zip, (uint32_t)central.size(), 4), put(zip, central_offset, 4), put(zip, 0, 2);
  size_t patches = at < size ? data[at++] % 8 : 0;
  for (size_t i = 0; i < patches && size - at >= 3; ++i, at += 3)
    zip[(data[at] | data[at + 1] << 8) % zip.size()] ^= data[at + 2];
  return zip;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  std::vector<uint8_t> archive =
      data[0] & 1 ? std::vector<uint8_t>(data + 1, data + size) : assemble(data + 1, size - 1);
  std::vector<ZipEntry> entries;
  std::string error;
  bool ok = zip_read_central_directory(archive, entries, &error);
  if (!ok && error.empty()) std::abort();
  if (!ok) return 0;
  uint64_t total = 0;
  for (const ZipEntry& entry : entries) {
    std::string name = entry.is_directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
    if (!zip_check_entry_name(name)) std::abort();
    total += entry.uncompressed_size;
  }
  // Large declared sizes are allowed by the reader; extract only what stays small here.
  if (total > (1 << 22)) return 0;
  static const int cleanup = std::atexit(remove_sandbox);
  (void)cleanup;
  fs::path out = sandbox() / "out";
  if (!zip_extract_archive(archive, entries, out, &error) && error.empty()) std::abort();
  for (const fs::directory_entry& entry : fs::directory_iterator(sandbox()))
    if (entry.path().filename() != "out") std::abort();
  fs::remove_all(out);
  return 0;
}
