/*
 * Counts produced, dropped, consumed and missing S-DSP frames, prints them as a report line at
 * most once a second, and keeps a ring of the last 65,536 CPU-APU port events stamped with sample
 * time, guest frame and beam position. A dropped sample opens a drop run. The run stays open until
 * a kept sample, a ring consume or a DSP write closes it, and a drop more than 16,384 events after
 * the run began opens a new one. The report mode is read from the environment at the first report,
 * and a reset makes it be read again.
 */
#include "runtime/audio/audio_diag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/emulator_lock.h"
#include "platform/platform.h"

namespace {

constexpr int64_t kDropRunEventSpan = 16384;
constexpr int32_t kAudibleDropLevel = 256;

// Unread until the first report, which picks off, standard error or a file.
enum ReportMode : uint8_t { kReportUnread, kReportOff, kReportStderr, kReportFile };

AudioStats fresh_stats(void) {
  AudioStats stats{};
  stats.drop_run_start = -1;
  return stats;
}

AudioStats g_stats = fresh_stats();

ReportMode g_report_mode = kReportUnread;
FILE* g_report_file = nullptr;
bool g_report_header_written = false;
bool g_report_done_once = false;
uint64_t g_last_report_ms = 0;

ApuPortEvent g_port_events[kApuPortEventRing];
uint64_t g_port_event_total = 0;
AudioBeamSource g_beam_source = nullptr;
AudioFrameSource g_frame_source = nullptr;
AudioApuDroppedSource g_apu_dropped_source = nullptr;

// What each side last saw on each port, and the "fresh" marks that make an unchanged value count.
uint8_t g_spc_last_read[4];
uint8_t g_spc_last_written[4];
uint8_t g_cpu_last_read[4];
// Set when a CPU value is delivered to a port, and cleared by the SPC's next read of that port.
bool g_port_fresh_delivered[4];
// Set by every SPC write, changed or not, and cleared by the CPU's next read of that port.
bool g_port_fresh_written[4];

void report_open(void) {
  const char* value = std::getenv("KORVANE_AUDIO_STATS");
  // Unset, empty or "0" turns the report off and "1" sends it to standard error. Any other value
  // is a file path opened for appending, and a failed open turns reporting off.
  if (!value || !value[0] || !std::strcmp(value, "0")) {
    g_report_mode = kReportOff;
  } else if (!std::strcmp(value, "1")) {
    g_report_mode = kReportStderr;
  } else {
    g_report_file = std::fopen(value, "a");
    g_report_mode = g_report_file ? kReportFile : kReportOff;
  }
}

void report_line(uint32_t occupancy, uint64_t now_ms) {
  if (g_report_mode == kReportUnread) report_open();
  if (g_report_mode == kReportOff) return;
  FILE* out = g_report_mode == kReportFile ? g_report_file : stderr;
  // The column header goes out once per opened report, before its first line.
  if (!g_report_header_written) {
    std::fputs("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy hiwater "
               "prod_cpu prod_audio missing_frames priming apu_dropped_cycles\n",
               out);
    g_report_header_written = true;
  }
  const AudioStats& s = g_stats;
  std::fprintf(out, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu %llu\n",
               (unsigned long long)now_ms, (unsigned long long)s.frames_produced,
               (unsigned long long)s.frames_consumed, (unsigned long long)s.frames_dropped,
               (unsigned long long)s.dropped_audible, (unsigned long long)s.drop_runs,
               (unsigned long long)s.underflows, (unsigned long long)s.consume_calls, occupancy, s.high_water,
               (unsigned long long)s.produced_cpu_side, (unsigned long long)s.produced_audio_side,
               (unsigned long long)s.missing_frames, (unsigned long long)s.priming_passes,
               (unsigned long long)audio_diag_apu_cycles_dropped());
  std::fflush(out);
}

void close_drop_run(void) { g_stats.drop_run_start = -1; }

// One side's read of a port: logged when the value differs from that side's last read or the other
// side has put a value there since (its fresh mark), so an unchanged value still counts once.
void log_port_read(uint8_t kind, uint8_t* last_read, bool* fresh, uint8_t port, uint8_t value) {
  // Only the low two bits pick the port, so port 5 is handled as port 1.
  port &= 3;
  // After 0x12 is delivered to port 1, the SPC's first read of 0x12 is logged through the fresh
  // mark, and a second identical read is not.
  if (value != last_read[port] || fresh[port]) audio_diag_log_port_event(kind, port, value);
  last_read[port] = value;
  fresh[port] = false;
}

}  // namespace

void audio_diag_on_sample(int16_t left, int16_t right, bool dropped, uint32_t occupancy) {
  AudioStats& s = g_stats;
  if (dropped) {
    // The run start is the event counter after this increment, so a drop more than 16,384 events
    // later opens a new run even with no kept sample in between.
    if (s.drop_run_start < 0 || (int64_t)s.event_counter - s.drop_run_start > kDropRunEventSpan) {
      s.drop_runs++;
      s.event_counter++;
      s.drop_run_start = (int64_t)s.event_counter;
    }
    s.frames_dropped++;
    // Audible means either channel is beyond ±256.
    if (left < -kAudibleDropLevel || left > kAudibleDropLevel || right < -kAudibleDropLevel ||
        right > kAudibleDropLevel)
      s.dropped_audible++;
  } else {
    close_drop_run();
  }
  s.frames_produced++;
  // Credits the frame to whichever side audio_diag_set_producer last marked.
  if (s.producer_mark == 1) s.produced_cpu_side++;
  else if (s.producer_mark == 2) s.produced_audio_side++;
  if (occupancy > s.high_water) s.high_water = occupancy;

  // While the mode is still unread this continues, and report_line reads the environment at this
  // first sample.
  if (g_report_mode == kReportOff) return;
  uint64_t now_ms = platform_monotonic_ms();
  // The first report goes out at once, and later ones come at least 1,000 ms apart.
  if (g_report_done_once && now_ms - g_last_report_ms < 1000) return;
  g_report_done_once = true;
  g_last_report_ms = now_ms;
  report_line(occupancy, now_ms);
}

void audio_diag_on_ring_consume(uint32_t read_pos, uint32_t taken, uint32_t left) {
  (void)read_pos;
  (void)left;
  g_stats.consume_calls++;
  g_stats.frames_consumed += taken;
  close_drop_run();
  g_stats.event_counter++;
}

void audio_diag_on_dsp_write(uint8_t reg, uint8_t value) {
  (void)reg;
  (void)value;
  close_drop_run();
  g_stats.event_counter++;
}

void audio_diag_on_rate_control(uint32_t available) {
  (void)available;
  g_stats.priming_passes++;
}

void audio_diag_on_host_pull(uint32_t available, uint32_t frames) {
  (void)available;
  g_stats.underflows++;
  g_stats.missing_frames += frames;
}

void audio_diag_add_apu_cycles_dropped(double cycles) {
  // Zero and negative amounts are ignored, so the total only grows.
  if (cycles > 0) g_stats.apu_cycles_dropped += cycles;
}

void audio_diag_set_apu_dropped_source(AudioApuDroppedSource source) { g_apu_dropped_source = source; }

double audio_diag_apu_cycles_dropped(void) {
  // A null source adds 0.
  return g_stats.apu_cycles_dropped + (g_apu_dropped_source ? (double)g_apu_dropped_source() : 0.0);
}

void audio_diag_on_port_write_queued(uint8_t port, uint8_t value) {
  audio_diag_log_port_event(kApuEventCpuWriteQueued, port, value);
}

void audio_diag_on_port_delivered(uint8_t port, uint8_t value) {
  audio_diag_log_port_event(kApuEventDelivered, port, value);
  g_port_fresh_delivered[port & 3] = true;
}

void audio_diag_on_spc_port_read(uint8_t port, uint8_t value) {
  log_port_read(kApuEventSpcReadNew, g_spc_last_read, g_port_fresh_delivered, port, value);
}

void audio_diag_on_spc_port_write(uint8_t port, uint8_t value) {
  port &= 3;
  g_port_fresh_written[port] = true;
  // The fresh mark is set even for an unchanged value, so the CPU's next read logs once, but the
  // write itself is logged only when the value changes.
  if (value != g_spc_last_written[port]) audio_diag_log_port_event(kApuEventSpcWroteNew, port, value);
  g_spc_last_written[port] = value;
}

void audio_diag_on_cpu_port_read(uint8_t port, uint8_t value) {
  log_port_read(kApuEventCpuReadNew, g_cpu_last_read, g_port_fresh_written, port, value);
}

void audio_diag_set_producer(uint8_t mark) { g_stats.producer_mark = mark; }

void audio_diag_set_beam_source(AudioBeamSource source) { g_beam_source = source; }

void audio_diag_set_frame_source(AudioFrameSource source) { g_frame_source = source; }

void audio_diag_log_port_event(uint8_t kind, uint8_t port, uint8_t value) {
  // Slot n mod 65,536 overwrites the event logged 65,536 events earlier.
  ApuPortEvent& event = g_port_events[g_port_event_total % kApuPortEventRing];
  // Clears the zero and reserved bytes along with the stale fields, so a copied event carries
  // nothing left over.
  std::memset(&event, 0, sizeof event);
  event.sample_time = g_stats.frames_produced;
  event.frame = g_frame_source ? g_frame_source() : 0;
  if (g_beam_source) g_beam_source(&event.v_counter, &event.h_counter);
  event.kind = kind;
  event.port = port;
  event.value = value;
  g_port_event_total++;
  // Every logged event also advances the counter that drop runs are measured in.
  g_stats.event_counter++;
}

uint32_t audio_diag_copy_port_events(uint64_t first_wanted, uint32_t max, ApuPortEvent* out, uint64_t* oldest_out,
                                     uint64_t* total_out) {
  LockEmulator();
  uint64_t total = g_port_event_total;
  // With 70,000 events logged the oldest held is 4,464, and a first_wanted of 0 starts there.
  uint64_t oldest = total > kApuPortEventRing ? total - kApuPortEventRing : 0;
  uint64_t first = first_wanted > oldest ? first_wanted : oldest;
  uint32_t count = 0;
  // A null out copies nothing and returns 0, but oldest and total are still reported.
  if (out) {
    for (uint64_t n = first; n < total && count < max; ++n) out[count++] = g_port_events[n % kApuPortEventRing];
  }
  if (oldest_out) *oldest_out = oldest;
  if (total_out) *total_out = total;
  UnlockEmulator();
  return count;
}

uint32_t audio_diag_copy_audio_events(uint64_t first_wanted, uint32_t max, void* out, uint32_t* count_out) {
  (void)first_wanted;
  (void)max;
  (void)out;
  if (count_out) *count_out = 0;
  return 0;
}

const AudioStats* audio_diag_stats(void) { return &g_stats; }

void audio_diag_reset(void) {
  g_stats = fresh_stats();
  if (g_report_file) std::fclose(g_report_file);
  g_report_file = nullptr;
  g_report_mode = kReportUnread;
  g_report_header_written = false;
  g_report_done_once = false;
  g_last_report_ms = 0;
  // The event slots keep their contents, but a total of 0 puts them out of reach of copying. The
  // beam, frame and dropped-cycle sources stay installed.
  g_port_event_total = 0;
  std::memset(g_spc_last_read, 0, sizeof g_spc_last_read);
  std::memset(g_spc_last_written, 0, sizeof g_spc_last_written);
  std::memset(g_cpu_last_read, 0, sizeof g_cpu_last_read);
  std::memset(g_port_fresh_delivered, 0, sizeof g_port_fresh_delivered);
  std::memset(g_port_fresh_written, 0, sizeof g_port_fresh_written);
}
