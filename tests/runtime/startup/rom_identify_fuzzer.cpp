// Fuzzes ROM identification: the digests, the accepted-dump rows, archive detection and the header
// descriptions over images tiled up to the size of the highest header candidate, and the file
// check on a scratch file holding the input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "services/digests.h"
#include "runtime/startup/rom_identity.h"

static std::string g_file;
static std::string g_dir;

static void RemoveScratch(void) {
  std::error_code ignored;
  std::filesystem::remove_all(g_dir, ignored);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/tw_fuzz_rom_XXXXXX";
  if (!mkdtemp(templ)) std::abort();
  g_dir = templ;
  std::atexit(RemoveScratch);
  g_file = std::string(templ) + "/rom.sfc";
  return 0;
}

static void hex(const uint8_t* bytes, size_t n, char* out) {
  for (size_t i = 0; i < n; ++i) std::snprintf(out + 2 * i, 3, "%02x", bytes[i]);
}

static void tile(const uint8_t* body, size_t body_size, size_t image_size, std::vector<uint8_t>* image) {
  image->assign(image_size, 0);
  for (size_t at = 0; body_size && at < image_size; at += body_size)
    std::memcpy(image->data() + at, body, image_size - at < body_size ? image_size - at : body_size);
}

// Input: byte 0 chooses the image size and which texts are given; the rest is tiled over the image.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const size_t kSizes[] = {0, 0, 0, 0x8000, 0x8200, 0x10200};
  const uint8_t control = data[0];
  const uint8_t* body = data + 1;
  size_t body_size = size - 1;
  size_t image_size = kSizes[control % 6] ? kSizes[control % 6] : body_size;
  static std::vector<uint8_t> image;
  tile(body, body_size, image_size, &image);

  // Rows that match this very image in different ways, and one that never can. The digests are
  // taken only for the rows that use them: hashing is most of the cost of a run.
  const size_t skip = image_size % 1024 == 512 ? 512 : 0;
  uint8_t digest[32];
  char sha256[65] = "", sha1[41] = "", crc[9];
  if (control & 8) {
    sha256_digest(image.data() + skip, image_size - skip, digest);
    hex(digest, 32, sha256);
  }
  if (control & 16) {
    sha1_digest(image.data() + skip, image_size - skip, digest);
    hex(digest, 20, sha1);
  }
  std::snprintf(crc, sizeof crc, "%08X", crc32_compute(image.data() + skip, image_size - skip));
  const RomIdentity rows[] = {
      {"Same dump", (control & 8) ? sha256 : nullptr, nullptr, nullptr, "Advice."},
      {"", nullptr, (control & 16) ? sha1 : "00", crc, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
      {"Other", "ABCDEF", nullptr, "12345678", ""},
  };
  const char* expected = (control & 32) && (control & 8) ? sha256 : (control & 64) ? "" : "0123456789abcdef";
  const char* title = (control & 128) ? "Thornwake Saga" : nullptr;
  const char* hint = (control & 8) ? "A hint." : nullptr;
  int32_t count = (int32_t)(control >> 1 & 3) + 1;

  RomCheckResult result;
  char message[1536];
  size_t message_size = (control & 4) ? sizeof message : (size_t)(body_size % 64);
  rom_identify(image.data(), image.size(), rows, count, expected, title, hint, &result,
               message_size ? message : nullptr, message_size);
  rom_archive_kind(body, body_size);
  char description[320];
  rom_describe_header(image.data(), image.size(), control & 1, description, sizeof description);
  rom_describe_header_text(image.data(), image.size(), description, (size_t)(body_size % 320) + 1);
  // The highest header candidate sits above 4 MiB; only the descriptions look that far (hashing
  // such an image on every run would slow the search to a crawl).
  if ((control & 0x0F) == 0x0F) {
    static std::vector<uint8_t> big;
    tile(body, body_size, 0x410000, &big);
    rom_describe_header(big.data(), big.size(), control & 0x10, description, sizeof description);
  }

  // The file check reads the same bytes back from disk (for one run in four).
  if (control & 3) return 0;
  std::FILE* f = std::fopen(g_file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
  rom_check_file(g_file.c_str(), rows, count, expected, title, hint, &result, message, sizeof message);
  return 0;
}
