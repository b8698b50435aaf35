// Limits that keep the glow's blurs finite for any typed parameter value.
#pragma once

// Largest glow radius, in image pixels (after the division by the render
// scale). "radius" and "aspect" have no useful upper bound, and the blurs'
// set-up reads about two pixels per unit of radius for every row and column
// (the aberration blur even works on lines that long), so a typed 1e300 would
// never finish. 16384 pixels is four times the width of a 4K frame and twice
// that of an 8K one, where the glow has long become an even haze; beyond it
// the look no longer changes visibly, and a 4K render in any mode stays within
// seconds.
constexpr double kGlowRadiusCap = 16384.0;

// A radius in image pixels limited to 0..kGlowRadiusCap; NaN counts as 0.
inline double glow_radius_limit(double radius) {
  if (!(radius > 0)) return 0;
  return radius < kGlowRadiusCap ? radius : kGlowRadiusCap;
}

// A full-resolution radius for a filter that divides it by `scale` itself:
// limited so that the quotient stays within 0..kGlowRadiusCap. A scale that
// is not positive blurs nothing.
inline double glow_radius_limit_scaled(double radius, double scale) {
  if (!(radius > 0) || !(scale > 0)) return 0;
  if (scale > 0 && radius / scale > kGlowRadiusCap) return kGlowRadiusCap * scale;
  return radius;
}
