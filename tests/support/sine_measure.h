// Measures a sine that came out of an audio device: pitch, level and the right channel's relation
// to the left, over the steadiest stretch of whole cycles.
#pragma once

#include <cstddef>
#include <vector>

namespace tw_test {

struct SineMeasure {
  size_t cycles = 0;        // whole cycles measured; 0 when no steady stretch was found
  double frequency = 0;     // Hz
  double peak = 0;          // of the left channel
  double rms = 0;           // of the left channel
  double worst_pair = 0;    // largest |right + left / 2|, frame by frame
};

// A slow machine (a sanitizer build, a busy CI box) starves the device now and then; each
// underflow fades out, leaves a gap and primes again, which shifts the phase even where the level
// looks steady. So the measure takes the longest run of whole cycles (rising zero crossing to
// rising zero crossing, placed between samples) that are all within 2 % of the median cycle's
// length and peak above min_peak, and reads at most max_cycles of it.
SineMeasure measure_sine(const std::vector<double>& left, const std::vector<double>& right, double rate,
                         double min_peak, size_t max_cycles);

}  // namespace tw_test
