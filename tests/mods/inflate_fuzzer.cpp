// Feeds arbitrary streams to the DEFLATE decoder and holds it to zlib: the output never passes the
// expected size, and every stream zlib decodes completely we decode to the same bytes.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mods/mods.h"

// zlib's raw inflate: true with the whole output when the stream ends cleanly.
static bool zlib_inflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit2(&z, -15) != Z_OK) return false;
  out.assign(1 << 17, 0);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = (uInt)size;
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  int status = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return status == Z_STREAM_END;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  // The first two bytes choose an expected size; the rest is the stream.
  size_t expected = (size_t)data[0] | (size_t)data[1] << 8;
  data += 2, size -= 2;
  std::vector<uint8_t> ours, theirs;
  bool ok = zip_inflate(data, size, expected, ours);
  if (ours.size() > expected || (ok && ours.size() != expected)) std::abort();
  if (zlib_inflate(data, size, theirs)) {
    std::vector<uint8_t> exact;
    if (!zip_inflate(data, size, theirs.size(), exact) || exact != theirs) std::abort();
    if (ok != (expected == theirs.size())) std::abort();
  }
  return 0;
}
