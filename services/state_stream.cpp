/*
 * Implements the serialiser's back-ends as transfer functions over one StateStream record: stdio
 * files, a bounded memory buffer in either direction, a null-buffer writer that only counts, and a
 * measurer that advances without data. Each back-end returns at once when error is set, so the
 * first failure freezes position. Multi-byte fields go through transfer_le, which packs and
 * unpacks the bytes itself and leaves the destination untouched when a load fails or moves no
 * bytes.
 */
#include "services/state_stream.h"

#include <cstring>

void state_stream_file_io(StateStream* stream, void* data, size_t len) {
  if (stream->error) return;
  size_t done = stream->direction == kStateStreamWrite ? std::fwrite(data, 1, len, stream->file)
                                                      : std::fread(data, 1, len, stream->file);
  // A short count, whether end of file or a write error, fails the stream; later calls then do
  // nothing.
  if (done != len) stream->error = 1;
}

void state_stream_memory_io(StateStream* stream, void* data, size_t len) {
  if (stream->error) return;
  // Rejects a len that would wrap position before the capacity test, which could otherwise pass
  // after wrapping.
  if (stream->position + len < stream->position) {
    stream->error = 1;
    return;
  }
  if (stream->buffer) {
    if (stream->position + len > stream->capacity) {
      stream->error = 1;
      return;
    }
    if (len) {
      if (stream->direction == kStateStreamWrite) std::memcpy(stream->buffer + stream->position, data, len);
      else std::memcpy(data, stream->buffer + stream->position, len);
    }
  } else if (stream->direction != kStateStreamWrite) {
    // Without a buffer, writing just advances position (the size-only pass), while reading has
    // nothing to copy from, so it fails.
    stream->error = 1;
    return;
  }
  stream->position += len;
}

void state_stream_measure_io(StateStream* stream, void* data, size_t len) {
  (void)data;
  if (stream->error) return;
  // The first test keeps the subtraction from wrapping; with capacity 10 and position 8, a len of
  // 2 passes and 3 fails.
  if (stream->capacity >= stream->position && stream->capacity - stream->position >= len) stream->position += len;
  else stream->error = 1;
}

bool state_stream_memory_peek(StateStream* stream, size_t offset, void* dst, size_t len) {
  if (stream->error || stream->direction == kStateStreamWrite || !stream->buffer) return false;
  if (stream->position > stream->capacity) return false;
  size_t remaining = stream->capacity - stream->position;
  // Checking offset and then len against what remains means offset + len is never formed, so it
  // cannot wrap.
  if (offset > remaining || len > remaining - offset) return false;
  std::memcpy(dst, stream->buffer + stream->position + offset, len);
  return true;
}

static StateStream blank_stream(void) {
  StateStream stream;
  // Zeroing leaves peek null and position and error zero, so each factory sets only what its
  // back-end needs.
  std::memset(&stream, 0, sizeof stream);
  return stream;
}

StateStream state_stream_for_file(std::FILE* file, bool write) {
  StateStream stream = blank_stream();
  stream.transfer = state_stream_file_io;
  stream.file = file;
  stream.direction = write ? kStateStreamWrite : kStateStreamRead;
  return stream;
}

StateStream state_stream_memory_writer(uint8_t* buffer, size_t capacity) {
  StateStream stream = blank_stream();
  stream.transfer = state_stream_memory_io;
  stream.buffer = buffer;
  stream.capacity = capacity;
  stream.direction = kStateStreamWrite;
  return stream;
}

StateStream state_stream_memory_reader(const uint8_t* buffer, size_t size) {
  StateStream stream = blank_stream();
  stream.transfer = state_stream_memory_io;
  stream.peek = state_stream_memory_peek;
  // Readers never write through the buffer; the record has one pointer type for both directions.
  stream.buffer = const_cast<uint8_t*>(buffer);
  stream.capacity = size;
  stream.direction = kStateStreamRead;
  return stream;
}

// A null buffer makes memory_io count every transfer into position, so after a save pass position
// is the size a real save needs; the zero capacity is never consulted.
StateStream state_stream_size_only(void) { return state_stream_memory_writer(nullptr, 0); }

StateStream state_stream_length_only(size_t size) {
  StateStream stream = blank_stream();
  stream.transfer = state_stream_measure_io;
  stream.capacity = size;
  stream.direction = kStateStreamRead;
  return stream;
}

template <typename T>
static void transfer_le(StateStream* stream, T* value) {
  uint8_t bytes[sizeof(T)];
  if (state_stream_saving(stream)) {
    uint64_t v = 0;
    std::memcpy(&v, value, sizeof(T));
    // Each byte is shifted out of a 64-bit copy of the value, lowest significance first, matching
    // the reassembly in the load branch.
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = (uint8_t)(v >> (8 * i));
    stream->transfer(stream, bytes, sizeof bytes);
  } else {
    if (stream->error) return;
    stream->transfer(stream, bytes, sizeof bytes);
    // On a failed load or a measuring pass, bytes holds nothing read, so the field keeps its
    // current value.
    if (stream->error || !state_stream_moves_bytes(stream)) return;
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= (uint64_t)bytes[i] << (8 * i);
    std::memcpy(value, &v, sizeof(T));
  }
}

// A single byte has no order, so it goes straight to the back-end.
void state_transfer_u8(StateStream* stream, uint8_t* value) { stream->transfer(stream, value, 1); }
void state_transfer_u16(StateStream* stream, uint16_t* value) { transfer_le(stream, value); }
void state_transfer_u32(StateStream* stream, uint32_t* value) { transfer_le(stream, value); }
void state_transfer_u64(StateStream* stream, uint64_t* value) { transfer_le(stream, value); }
void state_transfer_i32(StateStream* stream, int32_t* value) { transfer_le(stream, value); }
void state_transfer_f64(StateStream* stream, double* value) { transfer_le(stream, value); }
