// The "abberative" ray stage of the radial blur: the rays of RadialBlurFilter,
// but each window is cut into five equal parts and red, green and blue average
// different stretches of it, with linear ramps where one colour hands over to
// the next, so the trail runs through the hues (a chromatic fringe).
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "effects/radial_blur/ray_accumulation.h"
#include "effects/radial_blur/ray_filter_support.h"
#include "effects/radial_blur/ray_geometry.h"
#include "filters/clear_image_filter.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

template <class C_Image, class C_ImageSelection>
class VolumetricAbberationFilter : public QuorvandelFilter,
                                  public RaySideTasks<VolumetricAbberationFilter<C_Image, C_ImageSelection>, true> {
 public:
  using WorkPixel = typename C_Image::Pixel;
  using Accumulation = PixelArray<PixelRGB<LayoutRGBAPixel<0, 1, 2, 3>, float, 1, 1, WorkPixel::Max>, false, false>;

  VolumetricAbberationFilter(QuorvandelHost* host, const C_Image& source, const C_Image& output,
                             const C_ImageSelection& selection, double start, double strength, int origin_x,
                             int origin_y, bool invert_gradient, double holdout_radius)
      : host(host),
        source(source),
        output(output),
        selection(selection),
        start(start),
        strength(strength),
        origin_x(origin_x),
        origin_y(origin_y),
        invert_gradient(invert_gradient),
        holdout_radius(holdout_radius) {}

  virtual int render(int step, int steps) {
    return ray_filter_passes(*this, sides, step, steps);
  }

  // The rays of side thread_index (0 top, 1 right, 2 bottom, 3 left).
  int render_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int side = thread_index;
    const int w = source.width, h = source.height;
    const std::int64_t slots = ray_buffer_slots(w, h);
    WorkBuffer sample_memory(host, slots, 1, sizeof(RaySlot));
    WorkBuffer f1_memory(host, slots, 1, sizeof(RaySlot));
    WorkBuffer f2_memory(host, slots, 1, sizeof(RaySlot));
    WorkBuffer b1_memory(host, slots, 1, sizeof(RaySlot));
    WorkBuffer b2_memory(host, slots, 1, sizeof(RaySlot));
    if (!sample_memory || !f1_memory || !f2_memory || !b1_memory || !b2_memory) return host->status_out_of_memory();
    Sums sums{sample_memory.as<RaySlot>(), f1_memory.as<RaySlot>(), f2_memory.as<RaySlot>(),
              b1_memory.as<RaySlot>(), b2_memory.as<RaySlot>()};
    for (RaySlot* b : {sums.s, sums.f1, sums.f2, sums.b1, sums.b2})
      std::memset(static_cast<void*>(b), 0, static_cast<std::size_t>(slots) * sizeof(RaySlot));

    return ray_cast_side(*this, side, threadID, [&](const RayPath& path) { cast(side, path, sums); });
  }

  QuorvandelHost* host;
  C_Image source;
  C_Image output;
  C_ImageSelection selection;
  double start;
  double strength;
  int origin_x;
  int origin_y;
  bool invert_gradient;
  double holdout_radius;
  void* buffer = nullptr;
  Accumulation accumulation;
  int ray_origin_x = 0;
  int ray_origin_y = 0;
  std::int64_t progress_total = 0;
  std::atomic<std::int64_t> progress_count{0};
  int step = 0;
  int steps = 1;

 private:
  // Samples and the forward (F1, F2) and backward (B1, B2) sums of a ray.
  struct Sums {
    RaySlot* s;
    RaySlot* f1;
    RaySlot* f2;
    RaySlot* b1;
    RaySlot* b2;
  };

  // Mean of channel c over [a, b].
  static double box(const Sums& s, int c, double a, double b) {
    if (b - a <= 1) a = b - 1;
    return (ray_sum_at(s.f1, b, c) - ray_sum_at(s.f1, a, c)) / (b - a);
  }
  // Mean over [a, b] with weights falling from a to b.
  static double falling(const Sums& s, int c, double a, double b) {
    double span = b - a;
    if (span < 1) {
      a = b - 1;
      span = 1;
    }
    const double whole = std::trunc(span);
    const double rest = span - whole;
    const double b2 = b - rest;
    return (((ray_sum_at(s.f2, b2, c) - ray_sum_at(s.f2, a, c)) - (b2 - a) * ray_sum_at(s.f1, a, c)) +
            rest * box(s, c, b2, b2 + 1)) /
           (rest + (whole + whole * whole) * 0.5);
  }
  // Mean over [a, b] with weights rising from a to b.
  static double rising(const Sums& s, int c, double a, double b) {
    double span = b - a;
    if (span < 1) {
      b = a + 1;
      span = 1;
    }
    const double whole = std::trunc(span);
    const double rest = span - whole;
    const double a2 = a + rest;
    const double box_b = (ray_sum_at(s.b1, a2 + 1, c) - ray_sum_at(s.b1, a2 - 1, c)) / 2;
    return (((ray_sum_at(s.b2, a2, c) - ray_sum_at(s.b2, b, c)) - (b - a2) * ray_sum_at(s.b1, b, c)) -
            rest * box_b) /
           (rest + (whole + whole * whole) * 0.5);
  }

  void evaluate(const Sums& s, const double* p, double* r) const {
    if (!invert_gradient) {
      r[0] = ((box(s, 0, p[4], p[5]) + 0.5 * rising(s, 0, p[3], p[4])) + 0.5 * falling(s, 0, p[0], p[1])) * 0.5;
      r[1] = (((0.5 * falling(s, 1, p[4], p[5]) + box(s, 1, p[3], p[4])) + box(s, 1, p[2], p[3])) +
              0.5 * rising(s, 1, p[1], p[2])) /
             3;
      r[2] = ((0.5 * falling(s, 2, p[2], p[3]) + box(s, 2, p[1], p[2])) + box(s, 2, p[0], p[1])) / 2.5;
    } else {
      r[0] = ((box(s, 0, p[0], p[1]) + 0.5 * falling(s, 0, p[1], p[2])) + 0.5 * rising(s, 0, p[4], p[5])) * 0.5;
      r[1] = (((0.5 * rising(s, 1, p[0], p[1]) + box(s, 1, p[1], p[2])) + box(s, 1, p[2], p[3])) +
              0.5 * falling(s, 1, p[3], p[4])) /
             3;
      r[2] = ((0.5 * rising(s, 2, p[2], p[3]) + box(s, 2, p[3], p[4])) + box(s, 2, p[4], p[5])) / 2.5;
    }
    r[3] = box(s, 3, p[0], p[5]);
  }

  void cast(int side, const RayPath& path, const Sums& sums) {
    const int w = source.width, h = source.height;
    const int n = path.count;
    const int minor_size = path.major_y ? w : h;

    // Minor indices truncate: a coordinate between -1 and 0 reads index 0 and
    // extrapolates from indices 0 and 1.
    double m = path.minor;
    for (int k = 0; k < n; ++k, m += path.minor_step) {
      const double fd = std::trunc(m);
      if (!(fd >= 0 && fd <= minor_size - 1)) continue;
      const int f = static_cast<int>(fd);
      const double g = m - fd;
      const int f1 = f == minor_size - 1 ? f : f + 1;
      const int major = path.first + k * path.step;
      const WorkPixel& p0 = path.major_y ? source.pixel(f, major) : source.pixel(major, f);
      const WorkPixel& p1 = path.major_y ? source.pixel(f1, major) : source.pixel(major, f1);
      RaySlot& s = ray_slot(sums.s, k);
      for (int c = 0; c < 4; ++c)
        s.c[c] = (1 - g) * static_cast<double>(p0.channel[c]) + g * static_cast<double>(p1.channel[c]);
    }
    ray_slot(sums.s, -2) = ray_slot(sums.s, -1) = ray_slot(sums.s, 0);
    ray_slot(sums.s, n) = ray_slot(sums.s, n + 1) = ray_slot(sums.s, n - 1);
    for (int k = 0; k <= n + 1; ++k)
      for (int c = 0; c < 4; ++c) {
        ray_slot(sums.f1, k).c[c] = ray_slot(sums.f1, k - 1).c[c] + ray_slot(sums.s, k).c[c];
        ray_slot(sums.f2, k).c[c] = ray_slot(sums.f2, k - 1).c[c] + ray_slot(sums.f1, k).c[c];
      }
    // The backward sums start from whatever slot n + 1 holds; every use takes
    // differences in which that constant cancels.
    for (int k = n; k >= -2; --k)
      for (int c = 0; c < 4; ++c) {
        ray_slot(sums.b1, k).c[c] = ray_slot(sums.b1, k + 1).c[c] + ray_slot(sums.s, k).c[c];
        ray_slot(sums.b2, k).c[c] = ray_slot(sums.b2, k + 1).c[c] + ray_slot(sums.b1, k).c[c];
      }

    static constexpr double kParts[6] = {0, 0.2, 0.4, 0.6, 0.8, 1};
    const double L = std::sqrt(1 + path.minor_step * path.minor_step);
    const double base = path.start_distance / L - holdout_radius / L;
    double r[4], p[6];
    m = path.minor;
    for (int k = 0; k < n; ++k, m += path.minor_step) {
      const double fd = std::trunc(m);
      const bool inside = fd >= 0 && fd <= minor_size - 1;
      if (!inside) continue;
      const int f = static_cast<int>(fd);
      const double g = m - fd;
      const int f1 = f == minor_size - 1 ? f : f + 1;
      const int major = path.first + k * path.step;
      const double w_sel = ray_selection_weight(selection, w, h, path.major_y, major, f, f1, g);

      double len = (base + k) * strength * w_sel;
      if (!(len > 0)) len = 0;  // also a NaN length from non-finite settings
      const double lo = k - (start + 0.5) * len;
      for (int j = 0; j < 6; ++j) {
        const double v = lo + kParts[j] * len;
        p[j] = v > 0 ? v : 0;  // NaN counts as 0
        if (p[j] >= n) p[j] = n - 1;
      }
      evaluate(sums, p, r);
      if (path.major_y) {
        sides->add(side, f, major, r, 1 - g);
        sides->add(side, f1, major, r, g);
      } else {
        sides->add(side, major, f, r, 1 - g);
        sides->add(side, major, f1, r, g);
      }
    }
  }

  RayAccumulation<Accumulation>* sides = nullptr;
  friend class RaySideTasks<VolumetricAbberationFilter<C_Image, C_ImageSelection>, true>;
};
