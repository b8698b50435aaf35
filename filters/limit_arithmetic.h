// Products and mixes that keep their plain IEEE result wherever it is a
// number, and take the limit where IEEE arithmetic gives none: a factor of 0
// against an infinity (no colour, no light, no weight: nothing), or a mix
// whose ends or weight meet an infinity. Finite inputs give the same bits as
// the plain expressions.
#pragma once

#include <cmath>

// c x w, where a weight of 0 outweighs an infinite colour: a colour without
// weight (an alpha, a gain or a factor of 0) adds nothing, however bright, as
// at the integer depths, where the colour is at most Max. Every other product
// as it is, NaN factors included.
inline double weighted(double c, double w) {
  const double v = c * w;
  return v == v || c != c || w != w ? v : 0.0;
}

// from + (to - from) x weight, weight in 0..1. Where that is not a number:
// weight 0 gives from and 1 gives to; between them an infinite end outweighs
// a finite one, and two infinities of opposite signs cancel to 0.
inline double mix_or_limit(double from, double to, double weight) {
  const double r = from + (to - from) * weight;
  if (r == r) return r;
  if (weight == 0) return from;
  if (weight == 1) return to;
  if (std::isinf(from) && std::isinf(to)) return from == to ? from : 0.0;
  return std::isinf(from) ? from : to;
}
