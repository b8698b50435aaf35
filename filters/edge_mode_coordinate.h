// Edge addressing of a continuous sample position along one axis: the
// counterpart of apply_edge_mode for positions between pixels.
#pragma once

#include <cmath>

#include "filters/edge_mode.h"

// The remainder of x by the truncated quotient, std::fmod(x, w), for a whole
// w of at least 1, with the parity of the quotient x / w truncated toward
// zero. Below 2^52 in magnitude the quotient and its product with w are exact
// whole numbers and x - q w is exact (Sterbenz), so the remainder is fmod's
// to the bit; a quotient that the division rounded up to the next whole
// number is taken back for the remainder (the parity keeps the rounded one).
// Larger coordinates take the library's fmod, many times slower.
inline double edge_remainder(double x, double w, bool* odd) {
  constexpr double kExactBelow = 4503599627370496.0;  // 2^52
  const double q = std::trunc(x / w);
  if (!(std::fabs(x) < kExactBelow)) {
    *odd = std::fmod(q, 2.0) != 0;
    return std::fmod(x, w);
  }
  *odd = q - 2 * std::trunc(q * 0.5) != 0;
  double r = x - q * w;
  if (x < 0 ? r > 0 : r < 0) r = x - (x < 0 ? q + 1 : q - 1) * w;
  return r == 0 ? std::copysign(0.0, x) : r;
}

// True, coordinate untouched, when 0 <= coordinate < size. Otherwise returns
// false and, for the modes 1 to 3, moves the coordinate into [0, size):
//   clamp:  below 0 to 0, at or beyond size to size - 1 (the last pixel itself);
//   mirror: reflected about the edges, every other period reversed;
//   repeat: periodic.
// A mirrored or repeated result that would land exactly on size (an exact
// multiple of the size) becomes size - 0.0001. Other modes leave the
// coordinate as it is.
//
// The period's parity is taken from the truncated quotient in double, so
// coordinates far beyond any int (1e300, the largest double) map like any
// other. Non-finite coordinates under modes 1 to 3: -inf maps to 0, +inf to
// size - 1, NaN to 0. An image of size 0 (or less) has no pixels: nothing is
// inside and nothing is mapped.
inline bool apply_edge_mode_to_coordinate(double* coordinate, int size, EdgeMode mode) {
  const double x = *coordinate;
  const double w = size;
  if (x >= 0 && x < w) return true;  // NaN fails both tests; -0.0 passes
  if (size < 1) return false;
  if (mode != kEdgeClamp && mode != kEdgeMirror && mode != kEdgeRepeat) return false;
  if (std::isnan(x)) {
    *coordinate = 0;
    return false;
  }
  if (std::isinf(x)) {
    *coordinate = x < 0 ? 0 : w - 1;
    return false;
  }
  if (mode == kEdgeClamp) {
    *coordinate = x < 0 ? 0 : w - 1;
    return false;
  }
  const double nudged = w - 0.0001;
  bool odd;
  const double f = edge_remainder(x, w, &odd);  // exact; the sign of x
  double r;
  if (x < 0) {
    r = mode == kEdgeMirror && !odd ? -f : f + w;
  } else {
    r = mode == kEdgeMirror && odd ? w - f : f;
  }
  if (r == w) r = nudged;
  *coordinate = r;
  return false;
}
