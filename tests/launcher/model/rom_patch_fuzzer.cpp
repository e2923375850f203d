// The IPS, IPS32 and BPS appliers on any patch bytes over a small source: no read or write outside
// the buffers, no output past the largest ROM, and the source never changes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "launcher/model/rom_patch.h"
#include "runtime/startup/rom_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the source size; the rest is the patch.
  size_t source_size = (size_t)data[0] * 16;
  uint8_t* source = static_cast<uint8_t*>(std::malloc(source_size ? source_size : 1));
  for (size_t i = 0; i < source_size; ++i) source[i] = (uint8_t)(i * 31);
  uint8_t* out = nullptr;
  size_t out_size = 0;
  if (rom_patch_apply(source, source_size, data + 1, size - 1, &out, &out_size)) {
    if (out_size > kRomMaxFileSize) std::abort();
    if (out_size) out[out_size - 1] ^= out[0];
  } else if (out) {
    std::abort();
  }
  std::free(out);
  for (size_t i = 0; i < source_size; ++i)
    if (source[i] != (uint8_t)(i * 31)) std::abort();
  std::free(source);
  return 0;
}
