// The title's callback table for the runtime: 20 slots of 8 bytes, filled by the title's glue.
#pragma once

#include <cstddef>
#include <cstdint>

struct StateStream;

struct GameInfo {
  const char* title_id;            // coverage identity and save namespace
  void (*machine_created)(void);   // after the machine is built and the ROM loaded, before the reset
  void (*run_frame)(void);         // the guest frame; required
  void (*render_frame)(void);      // the deferred render pass, called by the host
  const void* unused4;             // never read
  const char* save_prefix;         // save-state file prefix
  void (*save_extra)(StateStream* stream);
  void (*load_extra)(StateStream* stream, uint32_t version);
  void (*after_load)(uint32_t version);
  void (*reset)(void);     // makes the next frame start at the reset vector
  void (*on_reset)(void);  // last step of snes_reset
  uint32_t coverage_default;
  uint32_t min_state_version;
  size_t (*rollback_extra_size)(void);
  size_t (*rollback_save_extra)(uint8_t* dst, size_t capacity);
  bool (*rollback_load_extra)(const uint8_t* src, size_t len);
  const char* (*state_guard_key)(void);
  bool (*validate_state)(const uint8_t* payload, size_t len);
  bool (*allow_state_io)(void);
  bool (*filter_input)(uint32_t* input);
  void (*end_frame)(void);
};
static_assert(sizeof(GameInfo) == 160, "GameInfo has 20 slots of 8 bytes");
static_assert(offsetof(GameInfo, coverage_default) == 88 && offsetof(GameInfo, rollback_extra_size) == 96 &&
                  offsetof(GameInfo, end_frame) == 152,
              "GameInfo slot order");
