// Where a line of n pixels is read at index k outside it, written out for the
// tests' references: clamp repeats the nearest end; mirror reflects the line
// at both ends, the end pixel repeated (k modulo 2n, taken in 0..2n-1, read
// as m below n and as 2n - 1 - m above); repeat continues the line
// periodically (k modulo n, taken in 0..n-1). Any other mode reads as clamp.
#pragma once

#include <cmath>
#include <cstdint>

#include "filters/edge_mode.h"

inline int edge_index(int64_t k, int64_t n, int mode) {
  if (k >= 0 && k < n) return static_cast<int>(k);
  if (mode == kEdgeMirror) {
    const int64_t period = 2 * n;
    int64_t m = k % period;
    if (m < 0) m += period;
    return static_cast<int>(m < n ? m : period - 1 - m);
  }
  if (mode == kEdgeRepeat) {
    int64_t m = k % n;
    if (m < 0) m += n;
    return static_cast<int>(m);
  }
  return k < 0 ? 0 : static_cast<int>(n - 1);
}

// The same for a position x on a continuous line of n pixels (0 <= x < n
// inside), as the samplers that interpolate between pixels move it back:
// clamp gives 0 or n - 1; mirror reflects the line at both ends, every
// other period of n reversed; repeat continues it periodically. A
// reflection that lands on n itself reads just below it. Any other mode
// leaves x where it is, for the caller to handle.
inline double edge_position(double x, int n, int mode) {
  const double W = n;
  if (x >= 0 && x < W) return x;
  if (mode != kEdgeClamp && mode != kEdgeMirror && mode != kEdgeRepeat) return x;
  const double q = std::trunc(x / W), f = std::fmod(x, W);
  const bool odd = std::fmod(q, 2) != 0;
  double r;
  if (x < 0) {
    if (mode == kEdgeClamp) return 0;
    r = mode == kEdgeMirror && !odd ? -f : f + W;
  } else {
    if (mode == kEdgeClamp) return n - 1;
    if (mode == kEdgeRepeat || !odd) return f;
    r = W - f;
  }
  return r == W ? W - 0.0001 : r;
}
