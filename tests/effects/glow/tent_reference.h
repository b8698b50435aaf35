// The standard glow's tent along one line, written out directly for the tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// Index k of a line of n pixels, mirrored at both ends.
inline int mirror(int64_t k, int64_t n) {
  const int64_t period = 2 * n;
  int64_t m = k % period;
  if (m < 0) m += period;
  return static_cast<int>(m < n ? m : period - 1 - m);
}

// Tent of radius r over a line, mirrored at both ends: weight r + 0.5 - |d|
// within i = trunc(r), f / 2 one further, divided by the sum of the weights.
inline std::vector<double> tent(const std::vector<double>& line, double r) {
  const int n = static_cast<int>(line.size());
  const int i = static_cast<int>(r);
  const double f = r - i;
  std::vector<double> out(line.size());
  for (int x = 0; x < n; ++x) {
    double sum = 0, weights = 0;
    for (int d = -i - 1; d <= i + 1; ++d) {
      const double w = std::abs(d) <= i ? r + 0.5 - std::abs(d) : f / 2;
      sum += w * line[mirror(x + d, n)];
      weights += w;
    }
    out[x] = sum / weights;
  }
  return out;
}
