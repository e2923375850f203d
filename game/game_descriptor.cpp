/*
 * Validates and reads the ROM identity fields of a game descriptor. Each hash text is checked for
 * its hex form and length, and a null field counts as empty. The readers supply fallbacks: an
 * empty text when no usable SHA-256 is given, and the default hint when rom_hint is null or empty.
 * g_game_descriptor starts null until the host sets it.
 */
#include "game/game_descriptor.h"

#include <cstdio>
#include <cstring>

#include "game/game_rom_identity.h"

const GameDescriptor* g_game_descriptor = nullptr;

const char* const kGameDefaultRomHint =
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does not change "
    "which dump it is.";

static bool is_hex_of_length(const char* text, size_t length) {
  if (std::strlen(text) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The checks run in order (SHA form, CRC form, then pairing) and the first failure is reported.
// For example, a valid 64-digit SHA with an empty CRC fails with "must be given together". The
// message is cleared first, so a true result leaves an empty text.
bool game_descriptor_identity_valid(const GameDescriptor* descriptor, char* message, size_t message_size) {
  if (message && message_size) message[0] = '\0';
  if (!descriptor) return false;
  const char* sha = descriptor->rom_sha256 ? descriptor->rom_sha256 : "";
  const char* crc = descriptor->rom_crc32 ? descriptor->rom_crc32 : "";
  const char* problem = nullptr;
  if (*sha && !is_hex_of_length(sha, 64)) problem = "rom_sha256 is not 64 hexadecimal digits";
  else if (*crc && !is_hex_of_length(crc, 8)) problem = "rom_crc32 is not 8 hexadecimal digits";
  else if ((*sha != '\0') != (*crc != '\0')) problem = "rom_sha256 and rom_crc32 must be given together";
  if (!problem) return true;
  if (message && message_size) std::snprintf(message, message_size, "game descriptor: %s", problem);
  return false;
}

// A malformed hash yields the same empty text as a missing one, so callers cannot tell the two
// apart.
const char* game_expected_rom_sha256(const GameDescriptor* descriptor) {
  if (descriptor && descriptor->rom_sha256 && is_hex_of_length(descriptor->rom_sha256, 64))
    return descriptor->rom_sha256;
  return "";
}

const char* game_rom_hint(const GameDescriptor* descriptor) {
  if (descriptor && descriptor->rom_hint && *descriptor->rom_hint) return descriptor->rom_hint;
  return kGameDefaultRomHint;
}
