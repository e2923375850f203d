#include "runtime/state/savestate.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/emulator_lock.h"
#include "machine/cart/cart.h"
#include "machine/dma/dma.h"
#include "machine/ppu/ppu.h"
#include "machine/snes/snes.h"
#include "platform/platform.h"
#include "platform/platform_fs.h"
#include "platform/process.h"
#include "runtime/audio/audio_pump.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/cpu_state.h"
#include "runtime/startup/rom_saves.h"
#include "runtime/machine_api.h"
#include "services/digests.h"
#include "services/host_report.h"
#include "services/state_stream.h"
#include "runtime/state/runtime_context.h"

namespace {

constexpr char kSavesDir[] = "saves";
constexpr uint8_t kGuardMagic[8] = {'R', 'S', 'G', 'U', 'A', 'R', 'D', 0x01};
// The footer's CRC covers the whole stream before it.
constexpr uint8_t kFooterMagic[8] = {'T', 'W', 'S', 'T', 'C', 'T', 'X', '2'};
// Earlier builds' footers: their CRC covers only the footer's bytes.
constexpr uint8_t kFooterMagicOwnBytes[8] = {'T', 'W', 'S', 'T', 'C', 'T', 'X', '1'};
constexpr uint32_t kPpuSectionTag = 0x30555050;  // "PPU0"
constexpr uint32_t kPpuSectionSize = 66656;
constexpr size_t kOldDmaSectionSize = 216;

// Behind the title's extra state: which dump the state belongs to and where the guest stood.
struct StateFooter {
  char rom_sha256[64];  // lower-case hex, zero-filled when no ROM was loaded
  RollbackTrailer context;
  uint32_t size;  // sizeof(StateFooter)
  uint32_t crc;   // CRC-32 of the bytes before it
  uint8_t magic[8];
};
static_assert(sizeof(StateFooter) == kSaveStateFooterSize, "the footer has no padding");

bool g_rollback_load = false;
bool g_memory_snapshot = false;

char g_expected_rom[65] = "";  // lower-case hex; empty: no ROM is the title's own
char g_rom_dir[32] = "";
// A battery file that was there but could not be read whole: the exit never saves over it. Its
// identity (when it has one) ties the refusal to that file, not to whatever the name holds later.
char g_sram_kept[160] = "";
bool g_sram_kept_has_id = false;
uint64_t g_sram_kept_id[2] = {0, 0};
// The last load could not reach the saves folder (a link to an unmounted drive, a folder it may not
// enter): whatever stands there by the exit was never read, so it is never written over, and the
// session's files go there only onto free names.
bool g_sram_unreached = false;
// The battery save such a session wrote there itself (its identity): the automatic state may stand
// beside that one, never beside a save the session never read.
bool g_sram_written = false;
uint64_t g_sram_written_id[2] = {0, 0};
// The permission bits of the battery file the last load used (kPlatformStageDefaultMode: it used
// none): the session's save takes them when what stands at the name by then is moved aside.
uint32_t g_sram_loaded_mode = kPlatformStageDefaultMode;
// Why the last battery load could not use the file, as the player's toast; empty when it could.
char g_sram_problem[64] = "";  // a toast: 63 characters at most

// A reusable buffer (the copy a failed load puts back).
struct Scratch {
  uint8_t* bytes;
  size_t capacity;
};
Scratch g_snapshot = {nullptr, 0};

bool grow(Scratch* scratch, size_t size) {
  if (size <= scratch->capacity) return true;
  uint8_t* grown = static_cast<uint8_t*>(std::realloc(scratch->bytes, size));
  if (!grown) return false;
  scratch->bytes = grown;
  scratch->capacity = size;
  return true;
}

uint32_t get_u32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint64_t get_u64(const uint8_t* p) { return (uint64_t)get_u32(p) | (uint64_t)get_u32(p + 4) << 32; }
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
void put_u64(uint8_t* p, uint64_t v) {
  put_u32(p, (uint32_t)v);
  put_u32(p + 4, (uint32_t)(v >> 32));
}

bool state_io_allowed(void) { return !g_game_info || !g_game_info->allow_state_io || g_game_info->allow_state_io(); }

const char* guard_key(void) {
  return g_game_info && g_game_info->state_guard_key ? g_game_info->state_guard_key() : nullptr;
}

bool cart_has_dsp1(void) {
  const uint8_t type = machine_cart_type();
  return type == kCartDsp1 || type == kCartDsp1HiRom;
}

void rom_identity(char out[64]) {
  std::memset(out, 0, 64);
  const char* sha = snes_loaded_rom_sha256();
  std::memcpy(out, sha, std::strlen(sha) < 64 ? std::strlen(sha) : 64);
}

// The machine sections and the title's extra state, in the state version 10 layout. The caller
// holds the emulator lock.
void transfer_machine(StateStream* stream) {
  snes_set_state_version(kSaveStateVersion);
  snes_serialize(g_snes, stream);
  if (g_game_info && g_game_info->save_extra) g_game_info->save_extra(stream);
}

// The whole file, when it is a regular file of 1 to max_size bytes; else null. A FIFO or a device
// is refused before any byte is read, so a planted one cannot block a load. Free the result.
uint8_t* read_whole_file(const char* path, size_t max_size, size_t* size_out, const char** problem) {
  *problem = nullptr;
  uint8_t* bytes = nullptr;
  size_t size = 0;
  switch (platform_read_regular_file(path, max_size, &bytes, &size)) {
    case kPlatformReadOk:
      break;
    case kPlatformReadNotFile:
      *problem = "is not a regular file (a folder, pipe or device)";
      return nullptr;
    case kPlatformReadTooLarge:
      *problem = "is too large";
      return nullptr;
    default:
      *problem = "cannot be opened";
      return nullptr;
  }
  if (size == 0) {
    std::free(bytes);
    *problem = "is empty";
    return nullptr;
  }
  *size_out = size;
  return bytes;
}

// The footer's magic cut short, run on or with a byte changed: its first seven bytes anywhere in
// the last 16, or the last eight within two bytes of it. Such a state is damaged, not footer-less.
bool looks_like_damaged_footer(const uint8_t* payload, size_t len) {
  const size_t tail = len < 16 ? len : 16;
  for (size_t at = len - tail; at + 7 <= len; ++at)
    if (std::memcmp(payload + at, kFooterMagic, 7) == 0) return true;
  if (len < sizeof kFooterMagic) return false;
  int differing = 0;
  const uint8_t* last = payload + len - sizeof kFooterMagic;
  for (size_t i = 0; i < sizeof kFooterMagic; ++i) differing += last[i] != kFooterMagic[i];
  return differing <= 2;
}

// Takes the footer off the end of a plain stream. False (with the reason printed) for a footer
// that is damaged or names another ROM; a stream without one loads without it.
bool take_footer(const uint8_t* payload, size_t* len, StateFooter* footer, bool* has_footer, bool check_crc) {
  *has_footer = false;
  const uint8_t* magic = *len >= sizeof kFooterMagic ? payload + *len - sizeof kFooterMagic : nullptr;
  const bool whole_stream = magic && std::memcmp(magic, kFooterMagic, sizeof kFooterMagic) == 0;
  const bool own_bytes = magic && std::memcmp(magic, kFooterMagicOwnBytes, sizeof kFooterMagicOwnBytes) == 0;
  if (!whole_stream && !own_bytes) {
    if (!looks_like_damaged_footer(payload, *len)) return true;
    std::fprintf(stderr, "savestate: refused: the state ends in a damaged footer\n");
    return false;
  }
  if (*len < kSaveStateHeaderSize + sizeof(StateFooter)) {
    std::fprintf(stderr, "savestate: refused: the state is too short for its footer\n");
    return false;
  }
  const size_t footer_at = *len - sizeof(StateFooter);
  std::memcpy(footer, payload + footer_at, sizeof(StateFooter));
  const uint32_t crc = !check_crc     ? 0
                       : whole_stream ? crc32_compute(payload, footer_at + offsetof(StateFooter, crc))
                                      : crc32_compute(footer, offsetof(StateFooter, crc));
  if (footer->size != sizeof(StateFooter) || (check_crc && crc != footer->crc)) {
    std::fprintf(stderr, "savestate: refused: the state is damaged (its check sum does not match)\n");
    return false;
  }
  if (footer->context.magic != kRollbackTrailerMagic ||
      (footer->context.version != kRollbackTrailerVersion &&
       footer->context.version != kRollbackTrailerFooterVersion7)) {
    std::fprintf(stderr, "savestate: refused: the state's runtime footer is damaged\n");
    return false;
  }
  // Earlier footers already stored the resume address and WAI flag in the same place.
  footer->context.version = kRollbackTrailerVersion;
  char loaded[64];
  rom_identity(loaded);
  if (std::memcmp(loaded, footer->rom_sha256, sizeof loaded) != 0) {
    std::fprintf(stderr, "savestate: refused: the state belongs to the ROM with SHA-256 %.64s, not to the loaded ROM %.64s\n",
                 footer->rom_sha256[0] ? footer->rom_sha256 : "(none)", loaded[0] ? loaded : "(none)");
    return false;
  }
  *len = footer_at;
  *has_footer = true;
  return true;
}

bool ppu_tag_at(StateStream* stream, size_t offset) {
  uint8_t tag[8];
  return stream->peek(stream, offset, tag, sizeof tag) && get_u32(tag) == kPpuSectionTag &&
         get_u32(tag + 4) == kPpuSectionSize;
}

// Walks the payload over scratch copies of the machine's register block and DMA unit without
// moving a byte: the sections must all be there, in this version's layout. Under the lock.
bool validation_pass(const uint8_t* payload, size_t len, int version, size_t* machine_end) {
  Snes scratch = *g_snes;
  CpuRegs regs = *g_snes->cpu_regs;
  Dma dma = *g_snes->dma;
  scratch.cpu_regs = &regs;
  scratch.dma = &dma;
  StateStream walk = state_stream_length_only(len);
  walk.buffer = const_cast<uint8_t*>(payload);
  walk.peek = state_stream_memory_peek;
  walk.position = kSaveStateHeaderSize;

  const int kept = snes_get_state_version();
  snes_set_state_version(version);
  cpu_regs_serialize(&regs, &walk);
  snes_device_hooks()->apu_serialize(scratch.apu, &walk);
  if (version <= 7 && !walk.error && len - walk.position >= kOldDmaSectionSize + 8 &&
      ppu_tag_at(&walk, kOldDmaSectionSize)) {
    state_transfer(&walk, nullptr, kOldDmaSectionSize);
  } else {
    dma_serialize_layout(&dma, &walk, false);
  }
  bool ok = !walk.error && ppu_tag_at(&walk, 0);
  if (ok) {
    walk.position = kSaveStateHeaderSize;
    snes_serialize(&scratch, &walk);
    ok = !walk.error;
    *machine_end = walk.position;
  }
  snes_set_state_version(kept);
  return ok;
}

// Keeps the machine and the title's extra state, for a load that fails after validation.
bool take_snapshot(size_t* size) {
  StateStream measure = state_stream_size_only();
  transfer_machine(&measure);
  if (measure.error || !grow(&g_snapshot, measure.position)) return false;
  StateStream out = state_stream_memory_writer(g_snapshot.bytes, measure.position);
  transfer_machine(&out);
  *size = measure.position;
  return !out.error;
}

void restore_snapshot(size_t size) {
  StateStream in = state_stream_memory_reader(g_snapshot.bytes, size);
  snes_set_state_version(kSaveStateVersion);
  snes_serialize(g_snes, &in);
  if (g_game_info && g_game_info->load_extra && in.position < size) g_game_info->load_extra(&in, kSaveStateVersion);
  // The CPU's clock never moved: the coprocessors go on from it as they were.
  if (g_snes->cart) cart_state_loaded(g_snes->cart, g_cpu.master_clock);
}

}  // namespace

// ---- The keyed envelope ----

bool rsguard_key(const char* key) {
  if (!key) return false;
  const size_t n = std::strlen(key);
  return n >= 1 && n <= 31;
}

size_t rsguard_wrap(uint8_t* buffer, size_t capacity, size_t payload_len, const char* key) {
  if (!rsguard_key(key) || payload_len > kSaveStateMaxSize) return 0;
  const size_t total = payload_len + kStateGuardOverhead;
  if (!buffer) return total;
  if (capacity < total) return 0;
  std::memcpy(buffer, kGuardMagic, sizeof kGuardMagic);
  put_u64(buffer + 8, payload_len);
  std::memset(buffer + 16, 0, 32);
  std::memcpy(buffer + 16, key, std::strlen(key));
  put_u32(buffer + kStateGuardHeadSize + payload_len, crc32_compute(buffer, kStateGuardHeadSize + payload_len));
  return total;
}

bool rsguard_unwrap(const uint8_t* data, size_t len, const char* key, const uint8_t** payload, size_t* payload_len) {
  if (!data || !payload || !payload_len) return false;
  if (len < 8 || std::memcmp(data, kGuardMagic, sizeof kGuardMagic) != 0) {
    if (key) return false;
    *payload = data;
    *payload_len = len;
    return true;
  }
  if (!rsguard_key(key) || len < kStateGuardOverhead) return false;
  const uint64_t stored = get_u64(data + 8);
  if (stored != len - kStateGuardOverhead) return false;
  uint8_t padded[32] = {};
  std::memcpy(padded, key, std::strlen(key));
  if (std::memcmp(data + 16, padded, sizeof padded) != 0) return false;
  if (get_u32(data + len - 4) != crc32_compute(data, len - 4)) return false;
  *payload = data + kStateGuardHeadSize;
  *payload_len = (size_t)stored;
  return true;
}

// ---- Saving ----

size_t savestate_save_memory(uint8_t* buffer, size_t capacity) {
  if (!state_io_allowed() || !g_snes) return 0;
  const char* key = guard_key();
  if (key && !rsguard_key(key)) return 0;
  const size_t head = key ? kStateGuardHeadSize : 0;
  if (buffer && capacity < head) return 0;

  StateStream out = buffer ? state_stream_memory_writer(buffer, capacity) : state_stream_size_only();
  out.position = head;
  uint32_t magic = cart_has_dsp1() ? kSaveStateMagicDsp1 : kSaveStateMagic;
  uint32_t version = kSaveStateVersion;
  state_transfer_u32(&out, &magic);
  state_transfer_u32(&out, &version);

  LockEmulator();
  transfer_machine(&out);
  if (!out.error && buffer) {
    // Built in place, so a measure pass costs nothing more.
    static StateFooter footer;
    std::memset(&footer, 0, sizeof footer);
    rom_identity(footer.rom_sha256);
    rollback_trailer_build(&footer.context);
    footer.size = sizeof footer;
    std::memcpy(footer.magic, kFooterMagic, sizeof kFooterMagic);
    if (!g_memory_snapshot) {
      const uint32_t stream_crc = crc32_update(0xFFFFFFFFu, buffer + head, out.position - head);
      footer.crc = ~crc32_update(stream_crc, &footer, offsetof(StateFooter, crc));
    }
    state_transfer(&out, &footer, sizeof footer);
  } else {
    state_transfer(&out, nullptr, sizeof(StateFooter));
  }
  UnlockEmulator();

  if (out.error) return 0;
  if (key) return rsguard_wrap(buffer, capacity, out.position - kStateGuardHeadSize, key);
  return out.position;
}

bool savestate_save_file(const char* path) {
  if (!state_io_allowed()) return false;
  if (!path || !*path) return false;
  const size_t size = savestate_save_memory(nullptr, 0);
  uint8_t* bytes = size ? static_cast<uint8_t*>(std::malloc(size)) : nullptr;
  if (!bytes || savestate_save_memory(bytes, size) != size) {
    std::free(bytes);
    std::printf("Save write error: %s\n", path);
    return false;
  }
  char error[512];
  const bool ok = platform_publish_file(path, bytes, size, error, sizeof error);
  std::free(bytes);
  if (!ok) std::printf("Save write error: %s (%s)\n", path, error);
  return ok;
}

// ---- Loading ----

void savestate_set_rollback_load(bool on) { g_rollback_load = on; }
void savestate_set_memory_snapshot(bool on) { g_memory_snapshot = on; }

bool savestate_load_memory(const uint8_t* data, size_t len) {
  if (!data || len > kSaveStateMaxSize) return false;
  if (!state_io_allowed() || !g_snes) return false;
  const uint8_t* payload = nullptr;
  size_t payload_len = 0;
  if (!rsguard_unwrap(data, len, guard_key(), &payload, &payload_len)) {
    std::fprintf(stderr, "savestate: refused: the state's envelope does not match this build's key\n");
    return false;
  }
  static StateFooter footer;
  bool has_footer = false;
  if (!take_footer(payload, &payload_len, &footer, &has_footer, !g_memory_snapshot)) return false;
  if (payload_len < kSaveStateHeaderSize) {
    std::fprintf(stderr, "savestate: refused: %zu bytes are too short for a state\n", payload_len);
    return false;
  }
  const uint32_t magic = get_u32(payload);
  const uint32_t version = get_u32(payload + 4);
  const uint32_t expected = cart_has_dsp1() ? kSaveStateMagicDsp1 : kSaveStateMagic;
  const uint32_t min_version = g_game_info ? g_game_info->min_state_version : 0;
  if (magic != expected) {
    std::fprintf(stderr, "savestate: refused: the header is not a state for this cartridge\n");
    return false;
  }
  if (version < kSaveStateOldestVersion || version > kSaveStateVersion || version < min_version) {
    std::fprintf(stderr, "savestate: refused: version %u is not readable\n", version);
    return false;
  }
  if (g_game_info && g_game_info->validate_state && !g_game_info->validate_state(payload, payload_len)) {
    std::fprintf(stderr, "savestate: refused by the title's check\n");
    return false;
  }

  LockEmulator();
  size_t machine_end = 0;
  if (!validation_pass(payload, payload_len, (int)version, &machine_end)) {
    UnlockEmulator();
    std::fprintf(stderr, "savestate: refused: the state's sections are incomplete or out of place\n");
    return false;
  }
  // Without a footer nothing may follow the machine sections but the title's own state: other
  // bytes there are a footer damaged past recognition (and the ROM check it carries).
  if (!has_footer && machine_end != payload_len && !(g_game_info && g_game_info->load_extra)) {
    UnlockEmulator();
    std::fprintf(stderr, "savestate: refused: %zu bytes after the machine sections are not a footer\n",
                 payload_len - machine_end);
    return false;
  }
  size_t snapshot_size = 0;
  if (!take_snapshot(&snapshot_size)) {
    UnlockEmulator();
    std::fprintf(stderr, "savestate: refused: no memory to keep the machine while loading\n");
    return false;
  }
  StateStream in = state_stream_memory_reader(payload, payload_len);
  in.position = kSaveStateHeaderSize;
  snes_set_state_version((int)version);
  snes_serialize(g_snes, &in);
  if (!in.error && g_game_info && g_game_info->load_extra && in.position < payload_len)
    g_game_info->load_extra(&in, version);
  if (in.error) {
    restore_snapshot(snapshot_size);
    snes_set_state_version((int)kSaveStateVersion);
    UnlockEmulator();
    std::fprintf(stderr, "savestate: refused: the state could not be read; the machine is unchanged\n");
    return false;
  }
  if (!g_rollback_load) snes_audio_reset_pump();
  UnlockEmulator();

  g_snes->master_clock = g_cpu.master_clock;
  ppu_reset_obj_tracking(g_snes->ppu);
  if (has_footer) rollback_trailer_apply(&footer.context);
  // Only now is the CPU's clock the loaded one: the coprocessors' own clocks are lined up with it.
  if (g_snes->cart) cart_state_loaded(g_snes->cart, g_cpu.master_clock);
  if (g_game_info && g_game_info->after_load) g_game_info->after_load(version);
  g_state_generation += 1;
  return true;
}

bool savestate_load_file(const char* path) {
  if (!state_io_allowed() || !path) return false;
  size_t size = 0;
  const char* problem = nullptr;
  uint8_t* bytes = read_whole_file(path, kSaveStateMaxSize, &size, &problem);
  if (!bytes) {
    std::fprintf(stderr, "savestate: %s %s\n", path, problem);
    return false;
  }
  const bool ok = savestate_load_memory(bytes, size);
  std::free(bytes);
  return ok;
}

// ---- Slots ----

void savestate_set_expected_rom(const char* sha256_hex) {
  g_expected_rom[0] = '\0';
  if (!sha256_hex || std::strlen(sha256_hex) != 64) return;
  for (int i = 0; i < 64; ++i) {
    const char c = sha256_hex[i];
    if (!std::isxdigit((unsigned char)c)) {
      g_expected_rom[0] = '\0';
      return;
    }
    g_expected_rom[i] = (char)std::tolower((unsigned char)c);
  }
  g_expected_rom[64] = '\0';
}

const char* savestate_dir(void) {
  rom_saves_folder(kSavesDir, snes_loaded_rom_sha256(), g_expected_rom, g_rom_dir, sizeof g_rom_dir);
  return g_rom_dir;
}

void savestate_file_path(const char* name, char* out, size_t size) {
  if (out && size) std::snprintf(out, size, "%s/%s", savestate_dir(), name ? name : "");
}

void savestate_make_dirs(void) {
  const char* dir = savestate_dir();
  if (std::strncmp(dir, "saves/", 6) == 0 || std::strncmp(dir, "saves\\", 6) == 0) platform_make_directory("saves");
  platform_make_directory(dir);
}

void savestate_slot_path(int32_t slot, char* out, size_t size) {
  if (!out || !size) return;
  const char* dir = savestate_dir();
  const char* prefix = g_game_info ? g_game_info->save_prefix : nullptr;
  const char* title = g_game_info ? g_game_info->title_id : nullptr;
  const bool quick = slot == kSaveStateQuickSlot;
  if (prefix && *prefix) {
    if (quick) std::snprintf(out, size, "%s/%squick.sav", dir, prefix);
    else std::snprintf(out, size, "%s/%s%d.sav", dir, prefix, slot);
  } else if (title && *title) {
    if (quick) std::snprintf(out, size, "%s/%s_quick.sav", dir, title);
    else std::snprintf(out, size, "%s/%s_save%d.sav", dir, title, slot);
  } else {
    if (quick) std::snprintf(out, size, "%s/quick.sav", dir);
    else std::snprintf(out, size, "%s/save%d.sav", dir, slot);
  }
}

bool savestate_slot_command(int32_t op, int32_t slot) {
  savestate_make_dirs();
  char path[128];
  savestate_slot_path(slot, path, sizeof path);
  const bool save = op == 1;
  std::printf("*** %s slot %d: %s\n", save ? "Saving" : "Loading", slot, path);
  host_breadcrumb("savestate %s: %s", save ? "save" : "load", path);
  if (!save) return savestate_load_file(path);
  if (savestate_save_file(path)) return true;
  std::printf("*** Saving slot %d FAILED; %s keeps its previous content\n", slot, path);
  return false;
}

// ---- The battery save ----

namespace {

// The battery save's rotation runs in the publish's rename step, after the new bytes are safely
// on disk: the old file becomes the .bak, then the rename puts the new one in place. The backup
// only ever receives a save the game can load (of the size being published): an unusable regular
// file at the name (put there while the game ran) is moved aside whole to ".unusable" instead,
// so the last good save stays in the backup and those bytes stay in the folder too. The new save
// then never keeps the permission bits of the file moved aside (one its player may not read): it
// takes `aside_mode`.
struct Rotation {
  const char* bak;
  const char* aside;
  size_t size;
  uint32_t aside_mode;
  bool no_replace;  // the session never read the folder: the save goes only onto a free name
  bool unusable;    // the old save is one the game cannot load: it goes aside, not to the backup
  bool failed;      // the old save could not be kept: neither backed up nor moved aside
  bool moved;       // the old save was moved aside
  bool found;       // no_replace: a save stood at the name by the moment of the rename
  char why[96];     // for an unusable save: battery_file_read's reason
};
Rotation* g_rotation = nullptr;
void (*g_before_rename)(const char* path) = nullptr;

int rotate_then_rename(const char* from, const char* to) {
  Rotation& r = *g_rotation;
  if (g_before_rename) g_before_rename(to);
  if (r.no_replace) {
    // Decided by the rename itself: a save that appeared after any check before it (its drive
    // mounted just then) is neither replaced nor rotated.
    int error = 0;
    if (platform_rename_no_replace(from, to, &error)) return 0;
    r.found = error == EEXIST;
    errno = error;
    return -1;
  }
  if (platform_is_file(to)) {
    BatteryFileCheck check = {};
    BatteryFileStatus found = kBatteryFileUsable;
    if (r.size > 0 && r.size <= 0xFFFFFFFFu) found = battery_file_read(to, (uint32_t)r.size, nullptr, &check);
    char error[512];
    if (found == kBatteryFileUsable && !platform_link_or_copy_file(to, r.bak, error, sizeof error)) {
      r.failed = true;
      return -1;
    }
    if (found == kBatteryFileUnusable) {
      r.unusable = true;
      std::snprintf(r.why, sizeof r.why, "%s", check.why);
      if (platform_is_folder_itself(r.aside) || std::rename(to, r.aside) != 0) {
        r.failed = true;
        return -1;
      }
      r.moved = true;
      (void)platform_set_file_mode(from, r.aside_mode);  // a file system without modes still takes the save
    }
  }
  if (std::rename(from, to) == 0) return 0;
  const int error = errno;
  if (r.moved && std::rename(r.aside, to) == 0) r.moved = false;  // nothing was saved: it goes back
  errno = error;
  return -1;
}

}  // namespace

// The loaded ROM's battery file, by the rule the launcher's save row uses too.
static void BatterySavePath(char* out, size_t size) {
  rom_battery_save_path("saves/save.srm", snes_loaded_rom_sha256(), g_expected_rom, out, size);
}

namespace {

// What a session that never read its saves folder says when it finds a save there at exit.
void TellUnreadSaveKept(const char* path) {
  std::fprintf(stderr,
               "[saves] %s was not read at start (its folder could not be reached then); the battery save is "
               "not written over it, and the next start reads it\n",
               path);
}

bool PublishSave(const char* path, const uint8_t* data, size_t len, uint32_t aside_mode, bool no_replace) {
  if (!path || !*path || (!data && len > 0)) return false;
  char tmp[1024], bak[1024], aside[1024];
  if ((size_t)std::snprintf(tmp, sizeof tmp, "%s.tmp", path) >= sizeof tmp ||
      (size_t)std::snprintf(bak, sizeof bak, "%s.bak", path) >= sizeof bak ||
      (size_t)std::snprintf(aside, sizeof aside, "%s.unusable", path) >= sizeof aside) {
    std::fprintf(stderr, "Unable to write %s (the path is too long)\n", path);
    return false;
  }
  Rotation rotation = {bak, aside, len, aside_mode, no_replace, false, false, false, false, ""};
  g_rotation = &rotation;
  int error = 0;
  const PlatformPublishResult result = platform_publish_file_via(path, tmp, data, len, rotate_then_rename, &error);
  g_rotation = nullptr;
  switch (result) {
    case kPlatformPublishOk:
      if (rotation.moved) {
        char kept[1100] = "";  // the backup is told only when there is one
        if (platform_path_taken(bak)) std::snprintf(kept, sizeof kept, ", the backup %s was kept as it was", bak);
        std::fprintf(stderr,
                     "[saves] %s %s, so it was not kept as the backup: it was moved aside to %s%s, and the session "
                     "was saved\n",
                     path, rotation.why, aside, kept);
      }
      return true;
    case kPlatformPublishOpenFailed:
      std::fprintf(stderr, "Unable to write %s (%s)\n", tmp, error ? std::strerror(error) : "write failed");
      return false;
    case kPlatformPublishWriteFailed:
      std::fprintf(stderr, "Unable to write %s (%s)\n", tmp, error ? std::strerror(error) : "write failed");
      break;
    case kPlatformPublishRenameFailed:
      if (rotation.found) TellUnreadSaveKept(path);
      else if (rotation.failed) std::fprintf(stderr, "Unable to rotate %s to %s\n", path, rotation.unusable ? aside : bak);
      else std::fprintf(stderr, "Unable to publish %s\n", path);
      break;
  }
  std::remove(tmp);
  return false;
}

}  // namespace

bool save_publish_file(const char* path, const uint8_t* data, size_t len) {
  return PublishSave(path, data, len, kPlatformStageDefaultMode, false);
}

void snes_sram_load(void) {
  g_sram_problem[0] = '\0';
  g_sram_unreached = false;
  g_sram_written = false;
  g_sram_loaded_mode = kPlatformStageDefaultMode;
  char path[128];
  BatterySavePath(path, sizeof path);
  if (!g_sram || !g_sram_size) {
    // No battery RAM, but the automatic state lives in the same folder and keeps the same rule.
    BatterySaveBlock block;
    g_sram_unreached = battery_save_blocked(path, false, &block) && block.unreached;
    return;
  }
  g_sram_kept[0] = '\0';
  const char* title = g_game_info ? g_game_info->title_id : nullptr;
  if (title && *title && std::strcmp(savestate_dir(), "saves") == 0 && !platform_is_file(path)) {
    char legacy[64];
    const int n = std::snprintf(legacy, sizeof legacy, "saves/%s.srm", title);
    if (n > 0 && (size_t)n < sizeof legacy && std::strcmp(legacy, path) != 0 && platform_is_file(legacy)) {
      savestate_make_dirs();
      size_t size = 0;
      const char* problem = nullptr;
      uint8_t* bytes = read_whole_file(legacy, kSaveStateMaxSize, &size, &problem);
      if (bytes && save_publish_file(path, bytes, size))
        std::fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy, path);
      std::free(bytes);
    }
  }
  // Read whole into a buffer of its own first: the battery RAM takes all of the file or none of it.
  // The rule is the launcher's Import's too, so an imported save is one this load takes.
  uint8_t* bytes = nullptr;
  BatteryFileCheck check;
  const BatteryFileStatus status = battery_file_read(path, g_sram_size, &bytes, &check);
  char bak[136];
  std::snprintf(bak, sizeof bak, "%s.bak", path);
  // Whatever the exit's save will need is checked now, while the player can still act on it, not
  // only on stderr at the end. A way to the folder that is blocked is told over the file's own
  // reason: the file was never reached.
  BatterySaveBlock block;
  const bool blocked = battery_save_blocked(path, status == kBatteryFileUsable, &block);
  if (blocked && (block.unreached || status != kBatteryFileUnusable)) {
    std::fprintf(stderr, "[saves] %s: progress will not be saved: %s. %s\n", path, block.why, block.remedy);
    std::snprintf(g_sram_problem, sizeof g_sram_problem, "%s", block.toast);
  }
  if (blocked && block.unreached) {
    std::free(bytes);
    g_sram_unreached = true;
    return;
  }
  if (status == kBatteryFileMissing) {
    // No save: after the launcher's Clear, or a first run. The backup is never loaded in its place
    // (a cleared save would come back); the session is saved as a new save and the backup stays
    // as it is, for the player to bring back by hand.
    if (platform_path_taken(bak))
      std::fprintf(stderr,
                   "[saves] %s is missing; the game starts with blank battery RAM and leaves the backup %s as it "
                   "is (rename it to %s to play on from it)\n",
                   path, bak, path);
    // A battery file in the plain place belongs to the expected dump (or was written before ROMs
    // had folders of their own): say where this ROM's goes instead.
    else if (std::strcmp(savestate_dir(), kSavesDir) != 0 && platform_is_file("saves/save.srm"))
      std::fprintf(stderr, "[saves] saves/save.srm is not this ROM's; its battery save is %s\n", path);
    return;
  }
  if (status == kBatteryFileUsable) {
    if (!platform_file_mode(path, &g_sram_loaded_mode)) g_sram_loaded_mode = kPlatformStageDefaultMode;
    std::memcpy(g_sram, bytes, g_sram_size);
    std::free(bytes);
    return;
  }
  std::fprintf(stderr, "Error reading %s\n", path);
  // The player sees it in the picture too: a toast, which the host shows once the game is on screen.
  const char* reason = check.problem == kBatteryFileWrongSize  ? "wrong size"
                       : check.problem == kBatteryFileNotAFile ? "not a file"
                                                               : "unreadable";
  std::fprintf(stderr, "[saves] %s %s; the game starts with blank battery RAM and will not save over it\n", path,
               check.why);
  std::snprintf(g_sram_problem, sizeof g_sram_problem, "Battery save unusable (%s): progress will not be saved",
                reason);
  std::snprintf(g_sram_kept, sizeof g_sram_kept, "%s", path);
  g_sram_kept_has_id = platform_file_id(path, g_sram_kept_id);
}

const char* snes_sram_load_problem(void) { return g_sram_problem; }

bool snes_sram_save(void) {
  if (!g_sram || !g_sram_size) return true;
  char path[128];
  BatterySavePath(path, sizeof path);
  uint64_t id[2];
  if (g_sram_kept[0] && std::strcmp(g_sram_kept, path) == 0 &&
      (!g_sram_kept_has_id ||
       (platform_file_id(path, id) && id[0] == g_sram_kept_id[0] && id[1] == g_sram_kept_id[1]))) {
    std::fprintf(stderr, "[saves] %s was not read at start; the battery save is not written over it\n", path);
    return false;
  }
  // A folder that came back during the session (its drive connected) may hold the player's real
  // save, which this session never loaded: its blank battery RAM must replace neither it nor the
  // backup. The publish's rename decides, onto a free name only; where the folder is still out of
  // reach the write fails and says why.
  savestate_make_dirs();
  if (!PublishSave(path, g_sram, g_sram_size, g_sram_loaded_mode, g_sram_unreached)) return false;
  if (g_sram_unreached) {
    g_sram_written = platform_file_id(path, g_sram_written_id);
    char bak[136];
    std::snprintf(bak, sizeof bak, "%s.bak", path);
    // The backup found there was never read either; the next session's save rotates onto it.
    if (platform_path_taken(bak))
      std::fprintf(stderr,
                   "[saves] %s was saved beside the backup %s, which this session found there and never read; the "
                   "next session's save replaces that backup (move it elsewhere before then to keep it)\n",
                   path, bak);
  }
  return true;
}

bool snes_saves_folder_unread(void) { return g_sram_unreached; }

void snes_sram_set_rename_hook_for_test(void (*hook)(const char* path)) { g_before_rename = hook; }

bool snes_sram_unread_save_stands(void) {
  if (!g_sram_unreached || !g_sram || !g_sram_size) return false;
  char path[128];
  BatterySavePath(path, sizeof path);
  if (!platform_path_taken(path)) return false;
  uint64_t id[2];
  return !(g_sram_written && platform_file_id(path, id) && id[0] == g_sram_written_id[0] &&
           id[1] == g_sram_written_id[1]);
}
