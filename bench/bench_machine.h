// Shared by the headless bench tools: loads a cartridge file into the title's machine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "game/title_glue.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/game_info.h"
#include "runtime/bridge/snes_runtime.h"

// Reads the ROM at path and creates the machine with the title's glue; null (the reason on stderr,
// prefixed with tool) when the file cannot be read or the loader refuses it. rom keeps the bytes.
inline Snes* bench_load_machine(const char* tool, const char* path, std::vector<uint8_t>* rom) {
  FILE* file = std::fopen(path, "rb");
  bool ok = file != nullptr;
  if (file) {
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) rom->insert(rom->end(), buffer, buffer + got);
    ok = !std::ferror(file);
    std::fclose(file);
  }
  if (!ok || rom->empty()) {
    std::fprintf(stderr, "%s: cannot read '%s'\n", tool, path);
    return nullptr;
  }
  if (rom->size() > 0x7FFFFFFF) {
    std::fprintf(stderr, "%s: '%s' is too large for a cartridge\n", tool, path);
    return nullptr;
  }
  snes_set_game_info(&g_thornwake_game_info);
  Snes* snes = SnesInit(rom->data(), (int32_t)rom->size());
  if (!snes) std::fprintf(stderr, "%s: the cartridge loader refused '%s'\n", tool, path);
  return snes;
}
