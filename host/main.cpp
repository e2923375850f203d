// Process entry. The command line is read for real; the machine, runtime and window are not wired
// in yet, so a line that asks for a run says so plainly instead of pretending to run a ROM.
#include <cstdio>

#include "game/game_descriptor.h"
#include "runtime/startup/launcher.h"

int main(int argc, char** argv) {
  const GameDescriptor* descriptor = &g_thornwake_descriptor;
  char problem[160];
  if (!game_descriptor_identity_valid(descriptor, problem, sizeof problem)) {
    std::fprintf(stderr, "%s\n", problem);
    return 2;
  }
  const char* program = argc > 0 ? argv[0] : nullptr;
  LaunchOptions options;
  if (!launcher_parse_args(&argc, &argv, &options)) return 2;
  if (options.help) {
    launcher_print_usage(program, nullptr);
    return 0;
  }
  if (!launcher_report_unknown_options(argc, argv, program, nullptr)) return 2;
  std::fprintf(stderr, "Error: this build cannot run a game yet (the machine and host are not built in).\n");
  return 1;
}
