// The save-state serialiser: one record that every device section talks to, in both directions.
// A section routine hands each field to `transfer`; the back-end either copies it out (save) or
// overwrites it (load). The first failure sets `error` and every later transfer does nothing, so
// sections never check results; the caller tests `error` once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct StateStream {
  void (*transfer)(StateStream* stream, void* data, size_t len);
  // Copies bytes at position + offset without moving; only memory readers offer it (else null).
  bool (*peek)(StateStream* stream, size_t offset, void* dst, size_t len);
  // File back-end.
  std::FILE* file;
  // Memory back-ends: a null buffer in the write direction only counts (the size-only pass).
  uint8_t* buffer;
  size_t capacity;
  size_t position;
  uint8_t direction;  // 1 = write (save), 0 = read (load)
  uint8_t error;
};

enum : uint8_t { kStateStreamRead = 0, kStateStreamWrite = 1 };

// Back-end operations.
void state_stream_file_io(StateStream* stream, void* data, size_t len);
void state_stream_memory_io(StateStream* stream, void* data, size_t len);
void state_stream_measure_io(StateStream* stream, void* data, size_t len);
bool state_stream_memory_peek(StateStream* stream, size_t offset, void* dst, size_t len);

// Ready-made streams.
StateStream state_stream_for_file(std::FILE* file, bool write);
StateStream state_stream_memory_writer(uint8_t* buffer, size_t capacity);
StateStream state_stream_memory_reader(const uint8_t* buffer, size_t size);
StateStream state_stream_size_only(void);
// Walks a buffer of `size` bytes without moving data, to measure how far sections reach.
StateStream state_stream_length_only(size_t size);

inline bool state_stream_saving(const StateStream* stream) { return stream->direction == kStateStreamWrite; }
inline bool state_stream_loading(const StateStream* stream) { return stream->direction == kStateStreamRead; }

// False for the passes that only count or measure (a size-only writer, a length-only reader): no
// field reaches the stream or comes from it, so a section must leave its device as it is.
inline bool state_stream_moves_bytes(const StateStream* stream) {
  return stream->transfer != state_stream_measure_io && (stream->buffer || stream->transfer != state_stream_memory_io);
}

inline void state_transfer(StateStream* stream, void* data, size_t len) { stream->transfer(stream, data, len); }

// Multi-byte fields are little-endian in every section.
void state_transfer_u8(StateStream* stream, uint8_t* value);
void state_transfer_u16(StateStream* stream, uint16_t* value);
void state_transfer_u32(StateStream* stream, uint32_t* value);
void state_transfer_u64(StateStream* stream, uint64_t* value);
void state_transfer_i32(StateStream* stream, int32_t* value);
void state_transfer_f64(StateStream* stream, double* value);
