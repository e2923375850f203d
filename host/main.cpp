// Process entry. The machine, runtime and window are not wired in yet: the program says so
// plainly instead of pretending to run a ROM.
#include <cstdio>
#include <cstring>

static void print_usage(std::FILE* out) {
  std::fprintf(out,
               "Usage: thornwake [options] [<rom>]\n"
               "  --help, -h    show this text\n");
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      print_usage(stdout);
      return 0;
    }
  }
  std::fprintf(stderr, "Error: this build cannot run a game yet (the machine and host are not built in).\n");
  return 1;
}
