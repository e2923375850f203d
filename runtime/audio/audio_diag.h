// Audio diagnostics: the counters behind the KORVANE_AUDIO_STATS report and the log of CPU-APU
// port events for the state dump. The machine, the pump and the host call these under the
// emulator lock; nothing here is atomic.
#pragma once

#include <cstddef>
#include <cstdint>

struct AudioStats {
  uint64_t frames_produced;
  uint64_t frames_consumed;
  uint64_t frames_dropped;
  uint64_t dropped_audible;
  uint64_t drop_runs;
  uint64_t underflows;
  uint64_t consume_calls;
  uint64_t missing_frames;
  uint64_t priming_passes;
  uint64_t produced_cpu_side;
  uint64_t produced_audio_side;
  uint32_t high_water;
  uint8_t producer_mark;  // 0 none, 1 CPU side, 2 audio side
  uint64_t event_counter;
  int64_t drop_run_start;  // event counter when the open drop run began, -1 when none
  // APU cycles owed by the machine but thrown away by its per-call catch-up limit.
  double apu_cycles_dropped;
};

// One CPU-APU port event (a ring of 65,536; entry n lives at n mod 65,536).
struct ApuPortEvent {
  uint64_t sample_time;  // S-DSP frames produced so far
  int32_t frame;
  uint16_t v_counter;
  uint16_t h_counter;
  uint8_t kind;
  uint8_t port;
  uint8_t value;
  uint8_t zero;
  uint8_t reserved[4];
};
static_assert(sizeof(ApuPortEvent) == 24, "ApuPortEvent is 24 bytes");
static_assert(offsetof(ApuPortEvent, frame) == 8 && offsetof(ApuPortEvent, v_counter) == 12 &&
                  offsetof(ApuPortEvent, kind) == 16 && offsetof(ApuPortEvent, value) == 18,
              "ApuPortEvent layout");

enum : uint32_t { kApuPortEventRing = 65536 };
enum : uint8_t {
  kApuEventCpuWriteQueued = 4,
  kApuEventSpcReadNew = 5,
  kApuEventSpcWroteNew = 6,
  kApuEventCpuReadNew = 7,
  kApuEventDelivered = 8,
};

// Per produced S-DSP frame: statistics and the once-per-second report.
void audio_diag_on_sample(int16_t left, int16_t right, bool dropped, uint32_t occupancy);
void audio_diag_on_ring_consume(uint32_t read_pos, uint32_t taken, uint32_t left);
void audio_diag_on_dsp_write(uint8_t reg, uint8_t value);
// The pump while priming, or the host's silence while its start-up cushion fills.
void audio_diag_on_rate_control(uint32_t available);
// An underflow of the pump, or a host callback that output silence after playing had begun.
void audio_diag_on_host_pull(uint32_t available, uint32_t frames);
// The machine's APU catch-up limit threw away this many owed APU cycles.
void audio_diag_add_apu_cycles_dropped(double cycles);
// The APU's own count of cycles its catch-up limit dropped, read for the report (the connected
// APU installs it); the report shows it plus what was added above. Null reads 0.
typedef uint64_t (*AudioApuDroppedSource)(void);
void audio_diag_set_apu_dropped_source(AudioApuDroppedSource source);
// What the report shows: the added cycles plus the source's count.
double audio_diag_apu_cycles_dropped(void);

void audio_diag_on_port_write_queued(uint8_t port, uint8_t value);
void audio_diag_on_port_delivered(uint8_t port, uint8_t value);
void audio_diag_on_spc_port_read(uint8_t port, uint8_t value);
void audio_diag_on_spc_port_write(uint8_t port, uint8_t value);
void audio_diag_on_cpu_port_read(uint8_t port, uint8_t value);
void audio_diag_set_producer(uint8_t mark);

// Fills V and H of new events; null (the default) stamps 0 and 0.
typedef void (*AudioBeamSource)(uint16_t* v, uint16_t* h);
void audio_diag_set_beam_source(AudioBeamSource source);
// Fills the frame number of new events (the runtime's guest frame counter); null stamps 0.
typedef int32_t (*AudioFrameSource)(void);
void audio_diag_set_frame_source(AudioFrameSource source);

void audio_diag_log_port_event(uint8_t kind, uint8_t port, uint8_t value);
// Copies events from max(first_wanted, total - 65,536 when total exceeds 65,536, else 0) up to
// total, at most max; reports the oldest index still held and the total. Takes the lock itself.
uint32_t audio_diag_copy_port_events(uint64_t first_wanted, uint32_t max, ApuPortEvent* out, uint64_t* oldest_out,
                                     uint64_t* total_out);
// Audio events are not recorded in this build: stores 0 in the count and returns 0.
uint32_t audio_diag_copy_audio_events(uint64_t first_wanted, uint32_t max, void* out, uint32_t* count_out);

const AudioStats* audio_diag_stats(void);
// Forgets every counter, the port events and the report set-up (KORVANE_AUDIO_STATS is read
// again at the next report): a new run in the same process.
void audio_diag_reset(void);
