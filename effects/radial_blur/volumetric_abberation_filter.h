// The "abberative" ray stage of the radial blur: the rays of RadialBlurFilter,
// but each window is cut into five equal parts and red, green and blue average
// different stretches of it, with linear ramps where one colour hands over to
// the next, so the trail runs through the hues (a chromatic fringe).
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "filters/ray_accumulation.h"
#include "filters/ray_filter_support.h"
#include "filters/ray_geometry.h"
#include "filters/clear_image_filter.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

template <class C_Image, class C_ImageSelection>
class VolumetricAbberationFilter : public QuorvandelFilter,
                                  public RaySideTasks<VolumetricAbberationFilter<C_Image, C_ImageSelection>> {
 public:
  using WorkPixel = typename C_Image::Pixel;
  using Accumulation = PixelArray<PixelRGB<LayoutRGBAPixel<0, 1, 2, 3>, float, 1, 1, WorkPixel::Max>, false, false>;
  using Geometry = OriginRayGeometry<true>;
  static_assert(std::is_same<typename WorkPixel::Channel, float>::value && sizeof(WorkPixel) == 4 * sizeof(float),
                "work pixels of four float channels");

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
    ray_origin_x = origin_x - source.x_offset;
    ray_origin_y = origin_y - source.y_offset;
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
  RayProgressCounter progress_count;
  int step = 0;
  int steps = 1;

  // What the shared ray passes read.
  const C_Image& ray_source() const { return source; }
  const C_Image& ray_output() const { return output; }
  int ray_origin_column() const { return ray_origin_x; }
  int ray_origin_row() const { return ray_origin_y; }
  RayProgressCounter& ray_progress_done() { return progress_count; }

 private:
  // Samples and the forward (F1, F2) and backward (B1, B2) sums of a ray.
  struct Sums {
    RaySlot* s;
    RaySlot* f1;
    RaySlot* f2;
    RaySlot* b1;
    RaySlot* b2;
  };

  // The means below work on two lanes at once: lane 0 on channel c0 over
  // [a0, b0], lane 1 on channel c1 over [a1, b1], each lane doing the
  // operations of the one-channel formula in its order.
  static __m128d lanes(double lane0, double lane1) { return _mm_set_pd(lane1, lane0); }
  static double lane0(__m128d v) { return _mm_cvtsd_f64(v); }
  static double lane1(__m128d v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
  static __m128d select(__m128d mask, __m128d yes, __m128d no) {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
  }
  // Whole part of a span of at least 1.
  static __m128d whole_part(__m128d span) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(span)); }

  // ray_sum_at(buffer, t, c) in each lane.
  __attribute__((always_inline)) static __m128d sum_at(const RaySlot* buffer, __m128d t, int c0, int c1) {
    const __m128d truncated = _mm_cvtepi32_pd(_mm_cvttpd_epi32(t));
    const __m128d fl = _mm_sub_pd(truncated, _mm_and_pd(_mm_cmpgt_pd(truncated, t), _mm_set1_pd(1.0)));
    const __m128i index = _mm_cvttpd_epi32(fl);
    // As ray_fraction: fl holds the whole numbers exactly.
    const __m128d u = _mm_add_pd(_mm_sub_pd(t, fl), _mm_setzero_pd());
    const double* p0 = buffer[_mm_cvtsi128_si32(index) + 2].c + c0;
    const double* p1 = buffer[_mm_cvtsi128_si32(_mm_srli_si128(index, 4)) + 2].c + c1;
    return _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_set1_pd(1.0), u), lanes(p0[0], p1[0])),
                      _mm_mul_pd(u, lanes(p0[4], p1[4])));
  }

  // Mean of channel c over [a, b]:
  //   if (b - a <= 1) a = b - 1;
  //   (F1(b) - F1(a)) / (b - a)
  __attribute__((always_inline)) static __m128d box(const Sums& s, int c0, int c1, __m128d a, __m128d b) {
    const __m128d one = _mm_set1_pd(1.0);
    a = select(_mm_cmple_pd(_mm_sub_pd(b, a), one), _mm_sub_pd(b, one), a);
    return _mm_div_pd(_mm_sub_pd(sum_at(s.f1, b, c0, c1), sum_at(s.f1, a, c0, c1)), _mm_sub_pd(b, a));
  }
  // Mean over [a, b] with weights falling from a to b:
  //   span = b - a; if (span < 1) { a = b - 1; span = 1; }
  //   whole = trunc(span); rest = span - whole; b2 = b - rest;
  //   (((F2(b2) - F2(a)) - (b2 - a) F1(a)) + rest box(b2, b2 + 1)) / (rest + (whole + whole whole) 0.5)
  __attribute__((always_inline)) static __m128d falling(const Sums& s, int c0, int c1, __m128d a, __m128d b) {
    const __m128d one = _mm_set1_pd(1.0);
    __m128d span = _mm_sub_pd(b, a);
    const __m128d narrow = _mm_cmplt_pd(span, one);
    a = select(narrow, _mm_sub_pd(b, one), a);
    span = select(narrow, one, span);
    const __m128d whole = whole_part(span);
    const __m128d rest = _mm_sub_pd(span, whole);
    const __m128d b2 = _mm_sub_pd(b, rest);
    const __m128d sum =
        _mm_add_pd(_mm_sub_pd(_mm_sub_pd(sum_at(s.f2, b2, c0, c1), sum_at(s.f2, a, c0, c1)),
                              _mm_mul_pd(_mm_sub_pd(b2, a), sum_at(s.f1, a, c0, c1))),
                   _mm_mul_pd(rest, box(s, c0, c1, b2, _mm_add_pd(b2, one))));
    return _mm_div_pd(sum, _mm_add_pd(rest, _mm_mul_pd(_mm_add_pd(whole, _mm_mul_pd(whole, whole)),
                                                       _mm_set1_pd(0.5))));
  }
  // Mean over [a, b] with weights rising from a to b:
  //   span = b - a; if (span < 1) { b = a + 1; span = 1; }
  //   whole = trunc(span); rest = span - whole; a2 = a + rest;
  //   box_b = (B1(a2 + 1) - B1(a2 - 1)) / 2;
  //   (((B2(a2) - B2(b)) - (b - a2) B1(b)) - rest box_b) / (rest + (whole + whole whole) 0.5)
  // (x / 2 and x * 0.5 are the same double.)
  __attribute__((always_inline)) static __m128d rising(const Sums& s, int c0, int c1, __m128d a, __m128d b) {
    const __m128d one = _mm_set1_pd(1.0), half = _mm_set1_pd(0.5);
    __m128d span = _mm_sub_pd(b, a);
    const __m128d narrow = _mm_cmplt_pd(span, one);
    b = select(narrow, _mm_add_pd(a, one), b);
    span = select(narrow, one, span);
    const __m128d whole = whole_part(span);
    const __m128d rest = _mm_sub_pd(span, whole);
    const __m128d a2 = _mm_add_pd(a, rest);
    const __m128d box_b = _mm_mul_pd(
        _mm_sub_pd(sum_at(s.b1, _mm_add_pd(a2, one), c0, c1), sum_at(s.b1, _mm_sub_pd(a2, one), c0, c1)), half);
    const __m128d sum =
        _mm_sub_pd(_mm_sub_pd(_mm_sub_pd(sum_at(s.b2, a2, c0, c1), sum_at(s.b2, b, c0, c1)),
                              _mm_mul_pd(_mm_sub_pd(b, a2), sum_at(s.b1, b, c0, c1))),
                   _mm_mul_pd(rest, box_b));
    return _mm_div_pd(sum, _mm_add_pd(rest, _mm_mul_pd(_mm_add_pd(whole, _mm_mul_pd(whole, whole)), half)));
  }

  // The colour of a window with bounds p[0..5]: red, green and blue mix box
  // means and ramps over the fifths, alpha is the box mean of the whole window.
  void evaluate(const Sums& s, const double* p, double* r) const {
    if (!invert_gradient) {
      const __m128d fa = falling(s, 0, 1, lanes(p[0], p[4]), lanes(p[1], p[5]));
      const __m128d fb = falling(s, 2, 2, lanes(p[2], p[2]), lanes(p[3], p[3]));
      const __m128d ra = rising(s, 0, 1, lanes(p[3], p[1]), lanes(p[4], p[2]));
      const __m128d ba = box(s, 0, 1, lanes(p[4], p[3]), lanes(p[5], p[4]));
      const __m128d bb = box(s, 1, 2, lanes(p[2], p[1]), lanes(p[3], p[2]));
      const __m128d bc = box(s, 2, 3, lanes(p[0], p[0]), lanes(p[1], p[5]));
      r[0] = ((lane0(ba) + 0.5 * lane0(ra)) + 0.5 * lane0(fa)) * 0.5;
      r[1] = (((0.5 * lane1(fa) + lane1(ba)) + lane0(bb)) + 0.5 * lane1(ra)) / 3;
      r[2] = ((0.5 * lane0(fb) + lane1(bb)) + lane0(bc)) / 2.5;
      r[3] = lane1(bc);
    } else {
      const __m128d ra = rising(s, 0, 1, lanes(p[4], p[0]), lanes(p[5], p[1]));
      const __m128d rb = rising(s, 2, 2, lanes(p[2], p[2]), lanes(p[3], p[3]));
      const __m128d fa = falling(s, 0, 1, lanes(p[1], p[3]), lanes(p[2], p[4]));
      const __m128d ba = box(s, 0, 1, lanes(p[0], p[1]), lanes(p[1], p[2]));
      const __m128d bb = box(s, 1, 2, lanes(p[2], p[3]), lanes(p[3], p[4]));
      const __m128d bc = box(s, 2, 3, lanes(p[4], p[0]), lanes(p[5], p[5]));
      r[0] = ((lane0(ba) + 0.5 * lane0(fa)) + 0.5 * lane0(ra)) * 0.5;
      r[1] = (((0.5 * lane1(ra) + lane1(ba)) + lane0(bb)) + 0.5 * lane1(fa)) / 3;
      r[2] = ((0.5 * lane0(rb) + lane1(bb)) + lane0(bc)) / 2.5;
      r[3] = lane1(bc);
    }
  }

  void cast(int side, const RayPath& path, const Sums& sums) {
    const int w = source.width, h = source.height;
    const int n = path.count;
    const int minor_size = path.major_y ? w : h;
    const double end = minor_size;
    std::ptrdiff_t major_stride, minor_stride;
    ray_strides(source, path.major_y, &major_stride, &minor_stride);
    const unsigned char* const pixels = source.data;

    // Minor indices truncate: a coordinate between -1 and 0 reads index 0 and
    // extrapolates from indices 0 and 1. The forward sums run along.
    __m128d f1_01 = _mm_loadu_pd(ray_slot(sums.f1, -1).c), f1_23 = _mm_loadu_pd(ray_slot(sums.f1, -1).c + 2);
    __m128d f2_01 = _mm_loadu_pd(ray_slot(sums.f2, -1).c), f2_23 = _mm_loadu_pd(ray_slot(sums.f2, -1).c + 2);
    double m = path.minor;
    for (int k = 0; k < n; ++k, m += path.minor_step) {
      double* s = ray_slot(sums.s, k).c;
      __m128d s01, s23;
      // inside: 0 <= trunc(m) <= minor_size - 1
      ray_sample_or_keep(s, m > -1 && m < end, m, minor_size, pixels + (path.first + k * path.step) * major_stride,
                         minor_stride, &s01, &s23);
      f1_01 = _mm_add_pd(f1_01, s01);
      f1_23 = _mm_add_pd(f1_23, s23);
      f2_01 = _mm_add_pd(f2_01, f1_01);
      f2_23 = _mm_add_pd(f2_23, f1_23);
      _mm_storeu_pd(ray_slot(sums.f1, k).c, f1_01);
      _mm_storeu_pd(ray_slot(sums.f1, k).c + 2, f1_23);
      _mm_storeu_pd(ray_slot(sums.f2, k).c, f2_01);
      _mm_storeu_pd(ray_slot(sums.f2, k).c + 2, f2_23);
    }
    ray_slot(sums.s, -2) = ray_slot(sums.s, -1) = ray_slot(sums.s, 0);
    ray_slot(sums.s, n) = ray_slot(sums.s, n + 1) = ray_slot(sums.s, n - 1);
    for (int k = n; k <= n + 1; ++k)
      for (int c = 0; c < 4; ++c) {
        ray_slot(sums.f1, k).c[c] = ray_slot(sums.f1, k - 1).c[c] + ray_slot(sums.s, k).c[c];
        ray_slot(sums.f2, k).c[c] = ray_slot(sums.f2, k - 1).c[c] + ray_slot(sums.f1, k).c[c];
      }
    // The backward sums start from whatever slot n + 1 holds; every use takes
    // differences in which that constant cancels.
    {
      __m128d b1_01 = _mm_loadu_pd(ray_slot(sums.b1, n + 1).c), b1_23 = _mm_loadu_pd(ray_slot(sums.b1, n + 1).c + 2);
      __m128d b2_01 = _mm_loadu_pd(ray_slot(sums.b2, n + 1).c), b2_23 = _mm_loadu_pd(ray_slot(sums.b2, n + 1).c + 2);
      for (int k = n; k >= -2; --k) {
        const double* s = ray_slot(sums.s, k).c;
        b1_01 = _mm_add_pd(b1_01, _mm_loadu_pd(s));
        b1_23 = _mm_add_pd(b1_23, _mm_loadu_pd(s + 2));
        b2_01 = _mm_add_pd(b2_01, b1_01);
        b2_23 = _mm_add_pd(b2_23, b1_23);
        _mm_storeu_pd(ray_slot(sums.b1, k).c, b1_01);
        _mm_storeu_pd(ray_slot(sums.b1, k).c + 2, b1_23);
        _mm_storeu_pd(ray_slot(sums.b2, k).c, b2_01);
        _mm_storeu_pd(ray_slot(sums.b2, k).c + 2, b2_23);
      }
    }

    static constexpr double kParts[6] = {0, 0.2, 0.4, 0.6, 0.8, 1};
    const bool use_selection = ray_selection_used(selection, w, h);
    const typename RayAccumulation<Accumulation>::RayAdder adder = sides->adder(side, path.major_y);
    const double L = std::sqrt(1 + path.minor_step * path.minor_step);
    const double base = path.start_distance / L - holdout_radius / L;
    for_each_ray_position<true>(path, w, h, [&](int k, int major, int f, int f1, double g) {
      const double w_sel =
          use_selection ? ray_selection_weight(selection, w, h, path.major_y, major, f, f1, g) : 1.0;
      double len = (base + k) * strength * w_sel;
      if (!(len > 0)) len = 0;  // also a NaN length from non-finite settings
      const double lo = k - (start + 0.5) * len;
      double p[6], r[4];
      for (int j = 0; j < 6; ++j) {
        const double v = lo + kParts[j] * len;
        p[j] = v > 0 ? v : 0;  // NaN counts as 0
        if (p[j] >= n) p[j] = n - 1;
      }
      evaluate(sums, p, r);
      const __m128d r01 = _mm_loadu_pd(r), r23 = _mm_loadu_pd(r + 2);
      adder.add(major, f, r01, r23, 1 - g);
      adder.add(major, f1, r01, r23, g);
    });
  }

  RayAccumulation<Accumulation>* sides = nullptr;
  friend class RaySideTasks<VolumetricAbberationFilter<C_Image, C_ImageSelection>>;
};
