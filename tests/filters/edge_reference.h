// Where a line of n pixels is read at index k outside it, written out for the
// tests' references: clamp repeats the nearest end; mirror reflects the line
// at both ends, the end pixel repeated (k modulo 2n, taken in 0..2n-1, read
// as m below n and as 2n - 1 - m above); repeat continues the line
// periodically (k modulo n, taken in 0..n-1). Any other mode reads as clamp.
#pragma once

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
