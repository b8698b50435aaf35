// The "normal" ray stage of the radial blur: the picture smeared along rays
// from the origin to every border pixel, each position averaging the ray's
// samples in a window that grows with its distance from the origin.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "filters/ray_accumulation.h"
#include "filters/ray_filter_support.h"
#include "filters/ray_geometry.h"
#include "filters/clear_image_filter.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"
#include "framework/log_file.h"

// C_Image is the float work array of the depth, C_ImageSelection the array of
// host pixels. Rays of one side run in order on one thread; the four sides run
// as four iterations of the parallel loop and add, with a weight, into one
// accumulation array (RayAccumulation keeps that repeatable), which a last pass
// divides by the weights into `output`.
template <class C_Image, class C_ImageSelection>
class RadialBlurFilter : public QuorvandelFilter,
                        public RaySideTasks<RadialBlurFilter<C_Image, C_ImageSelection>> {
 public:
  using WorkPixel = typename C_Image::Pixel;
  using Accumulation = PixelArray<PixelRGB<LayoutRGBAPixel<0, 1, 2, 3>, float, 1, 1, WorkPixel::Max>, false, false>;
  using Geometry = OriginRayGeometry<false>;
  static_assert(std::is_same<typename WorkPixel::Channel, float>::value && sizeof(WorkPixel) == 4 * sizeof(float),
                "work pixels of four float channels");

  RadialBlurFilter(QuorvandelHost* host, const C_Image& source, const C_Image& output,
                   const C_ImageSelection& selection, double start, double strength, int origin_x, int origin_y,
                   double holdout_radius)
      : host(host),
        source(source),
        output(output),
        selection(selection),
        start(start),
        strength(strength),
        origin_x(origin_x),
        origin_y(origin_y),
        holdout_radius(holdout_radius) {}

  virtual int render(int step, int steps) {
    LogFile& log = LogFile::instance();
    log.write("RadialBlurFilter<C_Image, C_ImageSelection>::render()\n", 1);
    LogIndent indent(log);
    ray_origin_x = origin_x - source.x_offset;
    ray_origin_y = origin_y - source.y_offset;
    return ray_filter_passes(*this, sides, step, steps);
  }

  // The rays of side thread_index (0 top, 1 right, 2 bottom, 3 left).
  int render_chunk(int thread_index, int thread_iterations, int threadID) {
    LogFile& log = LogFile::instance();
    log.write("RadialBlurFilter<C_Image, C_ImageSelection>::render_chunk(thread_index(" +
                  std::to_string(static_cast<unsigned>(thread_index)) + "), thread_iterations(" +
                  std::to_string(static_cast<unsigned>(thread_iterations)) + "), threadID(" +
                  std::to_string(static_cast<unsigned>(threadID)) + "))\n",
              1);
    LogIndent indent(log);
    const int side = thread_index;
    const int w = source.width, h = source.height;
    const std::int64_t slots = ray_buffer_slots(w, h);
    WorkBuffer sample_memory(host, slots, 1, sizeof(RaySlot));
    WorkBuffer prefix_memory(host, slots, 1, sizeof(RaySlot));
    if (!sample_memory || !prefix_memory) return host->status_out_of_memory();
    RaySlot* samples = sample_memory.as<RaySlot>();
    RaySlot* prefix = prefix_memory.as<RaySlot>();
    std::memset(static_cast<void*>(samples), 0, static_cast<std::size_t>(slots) * sizeof(RaySlot));
    std::memset(static_cast<void*>(prefix), 0, static_cast<std::size_t>(slots) * sizeof(RaySlot));

    return ray_cast_side(*this, side, threadID, [&](const RayPath& path) { cast(side, path, samples, prefix); });
  }

  QuorvandelHost* host;
  C_Image source;
  C_Image output;
  C_ImageSelection selection;
  double start;
  double strength;
  int origin_x;
  int origin_y;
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
  // Sampling pass, prefix sums and accumulation pass of one ray.
  void cast(int side, const RayPath& path, RaySlot* samples, RaySlot* prefix) {
    const int w = source.width, h = source.height;
    const int n = path.count;
    const int minor_size = path.major_y ? w : h;
    const double end = minor_size;
    std::ptrdiff_t major_stride, minor_stride;
    ray_strides(source, path.major_y, &major_stride, &minor_stride);
    const unsigned char* const pixels = source.data;

    // Samples between the two pixels around the minor coordinate; a position
    // whose pixel lies outside keeps what its slot held. The prefix sums of
    // the positions run along.
    __m128d sum01 = _mm_loadu_pd(ray_slot(prefix, -1).c), sum23 = _mm_loadu_pd(ray_slot(prefix, -1).c + 2);
    double m = path.minor;
    for (int k = 0; k < n; ++k, m += path.minor_step) {
      double* s = ray_slot(samples, k).c;
      __m128d s01, s23;
      // inside: 0 <= floor(m) <= minor_size - 1
      ray_sample_or_keep(s, m >= 0 && m < end, m, minor_size, pixels + (path.first + k * path.step) * major_stride,
                         minor_stride, &s01, &s23);
      sum01 = _mm_add_pd(sum01, s01);
      sum23 = _mm_add_pd(sum23, s23);
      _mm_storeu_pd(ray_slot(prefix, k).c, sum01);
      _mm_storeu_pd(ray_slot(prefix, k).c + 2, sum23);
    }
    ray_slot(samples, -2) = ray_slot(samples, -1) = ray_slot(samples, 0);
    ray_slot(samples, n) = ray_slot(samples, n + 1) = ray_slot(samples, n - 1);
    for (int k = n; k <= n + 1; ++k)
      for (int c = 0; c < 4; ++c)
        ray_slot(prefix, k).c[c] = ray_slot(prefix, k - 1).c[c] + ray_slot(samples, k).c[c];

    const bool use_selection = ray_selection_used(selection, w, h);
    const typename RayAccumulation<Accumulation>::RayAdder adder = sides->adder(side, path.major_y);
    const double L = std::sqrt(1 + path.minor_step * path.minor_step);
    const double base = path.start_distance / L - holdout_radius / L;
    m = path.minor;
    for (int k = 0; k < n; ++k, m += path.minor_step) {
      if (!(m >= 0 && m < end)) continue;
      const int f = static_cast<int>(m);  // the floor: m >= 0
      const double g = ray_fraction(m, f);
      const int f1 = f == minor_size - 1 ? f : f + 1;
      const int major = path.first + k * path.step;
      const double w_sel =
          use_selection ? ray_selection_weight(selection, w, h, path.major_y, major, f, f1, g) : 1.0;
      double len = (base + k) * strength * w_sel;
      if (!(len > 0)) len = 0;  // also a NaN length from non-finite settings
      const double lo = k - (start + 0.5) * len;
      const double width = (len + lo) - lo;
      double a = lo > 0 ? lo : 0;
      double b = lo + len > 0 ? lo + len : 0;
      if (a >= n) a = n - 1;
      if (b >= n) b = n - 1;
      if (b - a <= 1) a = b - 1;
      __m128d r01, r23;
      ray_sum_between(prefix, a, b, &r01, &r23);
      if (width > 1) {
        const __m128d scale = _mm_set1_pd(1 / width);
        r01 = _mm_mul_pd(r01, scale);
        r23 = _mm_mul_pd(r23, scale);
      }
      adder.add(major, f, r01, r23, 1 - g);
      adder.add(major, f1, r01, r23, g);
    }
  }

  RayAccumulation<Accumulation>* sides = nullptr;
  friend class RaySideTasks<RadialBlurFilter<C_Image, C_ImageSelection>>;
};
