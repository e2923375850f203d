/*
 * Finds each rising zero crossing of the left channel, placed between samples, and the peak since
 * the one before. From the periods between crossings it takes the median, then the longest run of
 * periods within 2 % of it whose peak exceeds min_peak. The run's span gives the frequency; peak,
 * rms and worst_pair are read from the samples inside it.
 */
#include "tests/support/sine_measure.h"

#include <algorithm>
#include <cmath>

namespace tw_test {

SineMeasure measure_sine(const std::vector<double>& left, const std::vector<double>& right, double rate,
                         double min_peak, size_t max_cycles) {
  SineMeasure m;
  // crossings[k] ends cycle k - 1; peaks[k] is the peak of the samples before it.
  std::vector<double> crossings, peaks;
  double peak = 0;
  for (size_t i = 1; i < left.size(); ++i) {
    peak = std::max(peak, std::fabs(left[i - 1]));
    if (left[i - 1] < 0 && left[i] >= 0) {
      // Linear interpolation: left[i - 1] = -1 and left[i] = 3 place the crossing at i - 0.75.
      crossings.push_back((double)(i - 1) + left[i - 1] / (left[i - 1] - left[i]));
      peaks.push_back(peak);
      peak = 0;
    }
  }
  // Fewer than three crossings give fewer than two periods, so the result keeps cycles at 0.
  if (crossings.size() < 3) return m;
  std::vector<double> periods;
  for (size_t k = 1; k < crossings.size(); ++k) periods.push_back(crossings[k] - crossings[k - 1]);
  std::vector<double> sorted = periods;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = sorted[sorted.size() / 2];

  size_t best_first = 0, best_count = 0, run_first = 0, run = 0;
  for (size_t k = 0; k < periods.size(); ++k) {
    // peaks[k + 1] is the peak of period k, between crossings k and k + 1.
    if (std::fabs(periods[k] - median) < median * 0.02 && peaks[k + 1] > min_peak) {
      if (run == 0) run_first = k;
      if (++run > best_count) best_first = run_first, best_count = run;
    } else {
      run = 0;
    }
  }
  if (best_count == 0) return m;
  m.cycles = std::min(best_count, max_cycles);
  const double from = crossings[best_first], to = crossings[best_first + m.cycles];
  // For example, 10 cycles spanning 480 samples at 48000 Hz give 1000 Hz.
  m.frequency = (double)m.cycles * rate / (to - from);

  double sum_squares = 0;
  const size_t begin = (size_t)std::ceil(from), end = (size_t)std::floor(to);
  for (size_t i = begin; i < end && i < right.size(); ++i) {
    m.peak = std::max(m.peak, std::fabs(left[i]));
    sum_squares += left[i] * left[i];
    m.worst_pair = std::max(m.worst_pair, std::fabs(right[i] + left[i] / 2));
  }
  m.rms = std::sqrt(sum_squares / (double)(end - begin));
  return m;
}

}  // namespace tw_test
