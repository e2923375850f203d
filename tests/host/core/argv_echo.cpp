// Writes every argument (argv[0] included), each ended by a NUL byte, to $TW_ARGV_ECHO_OUT.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const char* out_path = std::getenv("TW_ARGV_ECHO_OUT");
  if (!out_path) return 2;
  std::FILE* out = std::fopen(out_path, "wb");
  if (!out) return 3;
  for (int i = 0; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
  return std::fclose(out) == 0 ? 0 : 4;
}
