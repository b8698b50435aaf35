// Edge addressing of a continuous sample position along one axis: the
// counterpart of apply_edge_mode for positions between pixels.
#pragma once

#include <cmath>

#include "filters/edge_mode.h"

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
  const double nudged = w - 0.0001;
  const double f = std::fmod(x, w);  // exact; the sign of x
  const bool odd = std::fmod(std::trunc(x / w), 2.0) != 0;
  double r;
  if (x < 0) {
    switch (mode) {
      case kEdgeClamp: r = 0; break;
      case kEdgeMirror: r = odd ? f + w : -f; break;
      default: r = f + w; break;
    }
  } else {
    switch (mode) {
      case kEdgeClamp: r = w - 1; break;
      case kEdgeMirror: r = odd ? w - f : f; break;
      default: r = f; break;
    }
  }
  if (r == w) r = nudged;
  *coordinate = r;
  return false;
}
