// ROM identity: the accepted dumps, checking a file or an image against them, and the texts the
// player reads when a dump is not the expected one.
#pragma once

#include <cstddef>
#include <cstdint>

// One accepted dump. Every field may be null or empty.
struct RomIdentity {
  const char* label;   // the dump's name in messages
  const char* sha256;  // hex
  const char* sha1;    // hex
  const char* crc32;   // hex
  const char* advice;  // appended to "wrong dump" messages
};

typedef int32_t RomCheckStatus;
enum : int32_t {
  kRomCheckVerified = 0,
  kRomCheckWrongDump = 1,
  kRomCheckNotRecognised = 2,
  kRomCheckArchive = 3,
  kRomCheckUnreadable = 4,
};

struct RomCheckResult {
  int32_t status;            // RomCheckStatus
  const char* archive_kind;  // "ZIP", "7-Zip", "RAR", "gzip" or null
  int32_t index;             // matching RomIdentity row, -1 none
  char sha256[65];           // lower-case hex
  char sha1[41];             // lower-case hex
  char crc32[9];             // "%08X"
};

// Largest file taken as a ROM: 16 MiB of image plus a 512-byte copier header. Anything larger is
// refused before it is read.
enum : uint64_t { kRomMaxFileSize = 16u * 1024u * 1024u + 512u };

// The expected hash a build without a known dump verifies against: no file has it, so every ROM
// is "not recognised" instead of silently accepted.
extern const char* const kRomExpectedUnknown;

// Appends formatted text while the text and its NUL leave room; returns the resulting length.
size_t text_appendf(char* text, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// True when the file opens for reading.
bool file_exists(const char* path);

// "ZIP", "7-Zip", "RAR", "gzip" for an archive's magic at the start of the bytes, else null.
const char* rom_archive_kind(const uint8_t* data, size_t size);

// Reads a ROM file whole: only a regular file of at most kRomMaxFileSize bytes (never a folder,
// pipe or device). kRomCheckVerified with the bytes in *data (free with std::free), else
// kRomCheckUnreadable or kRomCheckArchive (a large archive, by its magic) with the message.
RomCheckStatus rom_read_file(const char* path, const char* title, uint8_t** data, size_t* size,
                             RomCheckResult* result, char* message, size_t message_size);
// Whether read bytes can hold a ROM at all: kRomCheckUnreadable for none, kRomCheckArchive for an
// archive (with the same messages as rom_identify), else kRomCheckVerified.
RomCheckStatus rom_image_holds_rom(const uint8_t* data, size_t size, const char* title, RomCheckResult* result,
                                   char* message, size_t message_size);

// Why bytes cannot be a SNES cartridge, for a message that starts "not a SNES ROM: ": fewer bytes
// than the smallest cartridge (32 KiB, after a copier header), or no plausible header where a
// cartridge keeps one. False (and an empty reason) when they may be one.
bool rom_not_a_rom_reason(const uint8_t* data, size_t size, char* reason, size_t reason_size);

// The image to run from a file: rom_read_file and rom_image_holds_rom together. The bytes (free
// with std::free) and their size, or null with the reason in the message.
uint8_t* rom_load_image(const char* path, const char* title, size_t* size, char* message, size_t message_size);

RomCheckStatus rom_check_file(const char* path, const RomIdentity* rows, int32_t count, const char* expected_sha256,
                              const char* title, const char* hint, RomCheckResult* result, char* message,
                              size_t message_size);
RomCheckStatus rom_identify(const uint8_t* data, size_t size, const RomIdentity* rows, int32_t count,
                            const char* expected_sha256, const char* title, const char* hint,
                            RomCheckResult* result, char* message, size_t message_size);

// First row whose non-empty sha256 equals the text, ignoring case; -1 none.
int32_t rom_find_known_dump(const RomIdentity* rows, int32_t count, const char* sha256_hex);
// The row has at least one hash and each non-empty hash equals the given text, ignoring case.
bool rom_known_dump_matches(const RomIdentity* row, const char* sha256_hex, const char* sha1_hex,
                            const char* crc32_hex);

// Header descriptions; 1 when a plausible header was found, else 0 with an empty output.
int rom_describe_header(const uint8_t* data, size_t size, int short_form, char* out, size_t out_size);
int rom_describe_header_text(const uint8_t* data, size_t size, char* out, size_t out_size);
// Plausibility of a header candidate at offset; -1 when the image is too short.
int rom_score_header(const uint8_t* data, size_t size, size_t offset);
// The cartridge checksum over the image, mirroring the part above the largest power of two.
uint16_t rom_header_checksum(const uint8_t* data, size_t size);
