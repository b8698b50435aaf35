// Pieces the two ray filters of the radial blur share: the buffer slots of a
// ray, the selection weight and progress in 64-bit arithmetic.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

#include "effects/radial_blur/ray_geometry.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// Four double channels, the 32-byte slot of the sample and sum buffers.
struct RaySlot {
  double c[4];
};

// Slot k of a ray buffer; the buffers keep two slots before index 0.
inline RaySlot& ray_slot(RaySlot* buffer, int k) { return buffer[k + 2]; }

// A sum buffer read at a fractional index t: linear between floor(t) and
// floor(t) + 1.
inline double ray_sum_at(const RaySlot* buffer, double t, int c) {
  const double fl = std::floor(t);
  const double u = t - fl;
  const RaySlot* p = buffer + (static_cast<int>(fl) + 2);
  return (1 - u) * p[0].c[c] + u * p[1].c[c];
}

// Slots of a ray buffer for a w x h image: every position plus two extra
// slots at each end and room for the interpolation's second index.
inline std::int64_t ray_buffer_slots(int w, int h) { return static_cast<std::int64_t>(w > h ? w : h) + 6; }

// Host progress for 64-bit counts: totals beyond an int are scaled down.
inline int ray_progress(QuorvandelHost* host, std::int64_t done, std::int64_t total, int threadID) {
  while (total > INT_MAX) {
    done /= 2;
    total /= 2;
  }
  return host->progress(static_cast<int>(done), static_cast<int>(total), threadID);
}

// Selection weight at a position: 1 without a selection image; with one that
// covers the source's pixel grid, the luminance times alpha of the selection
// read like the samples (at the major index, between minor indices f and f1
// with fraction g), divided by Max.
template <class C_ImageSelection>
double ray_selection_weight(const C_ImageSelection& selection, int source_w, int source_h, bool major_y,
                            int major, int f, int f1, double g) {
  if (!selection.has_pixels() || selection.width < source_w || selection.height < source_h) return 1.0;
  using Pixel = typename C_ImageSelection::Pixel;
  using Double = typename Pixel::DoublePixel;
  const Pixel& p0 = major_y ? selection.pixel(f, major) : selection.pixel(major, f);
  const Pixel& p1 = major_y ? selection.pixel(f1, major) : selection.pixel(major, f1);
  Double d;
  for (int c = 0; c < 4; ++c)
    d.channel[c] = (1 - g) * static_cast<double>(p0.channel[c]) + g * static_cast<double>(p1.channel[c]);
  const double factor = Pixel::integer_channels ? 1.0 / Pixel::max_value : 1.0;
  return d.luminance_alpha() * factor;
}
