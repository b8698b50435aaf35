// The volumetric light's "straight" rays: every pixel becomes a decaying
// average of the picture along the straight line from the light origin to it.
#pragma once

#include <emmintrin.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"
#include "filters/ray_accumulation.h"
#include "filters/ray_filter_support.h"
#include "filters/ray_geometry.h"

// The decay per step of the volumetric rays for a w x h image: with
// L = ray_length^2 x 1.25 x sqrt(w^2 + h^2) (1.25 = 1000 / sqrt(640000)), a
// contribution carried `steps(L)` steps weighs 1/1024; never below 1e-4. The
// straight rays take L itself, the smooth ones L truncated (kWholeSteps).
template <bool kWholeSteps>
double volumetrics_decay(double ray_length, std::int64_t w, std::int64_t h) {
  const double L = ray_length * ray_length * 1.25 * std::sqrt(static_cast<double>(w * w + h * h));
  double n = L;
  if (kWholeSteps) n = L > 0 ? std::trunc(L) : 0.0;  // NaN too
  const double f = n > 0 ? std::pow(1.0 / 1024, 1.0 / n) : 0.0;
  return f > 1e-4 ? f : 1e-4;
}

// C_Image is the float work array of the depth. The four sides run as four
// iterations of the parallel loop and add into one accumulation array
// (RayAccumulation keeps that repeatable); a last pass divides by the weights
// back into `image`.
template <class C_Image>
class VolumetricsStraightFilter : public QuorvandelFilter, public RaySideTasks<VolumetricsStraightFilter<C_Image>> {
 public:
  using WorkPixel = typename C_Image::Pixel;
  using Accumulation = PixelArray<PixelRGB<LayoutRGBAPixel<0, 1, 2, 3>, float, 1, 1, WorkPixel::Max>, false, false>;
  using Geometry = LineRayGeometry;
  static_assert(std::is_same<typename WorkPixel::Channel, float>::value && sizeof(WorkPixel) == 4 * sizeof(float),
                "work pixels of four float channels");

  VolumetricsStraightFilter(QuorvandelHost* host, const C_Image& image, double ray_length, int origin_x,
                            int origin_y)
      : host(host), image(image), ray_length(ray_length), origin_x(origin_x), origin_y(origin_y) {}

  virtual int render(int step, int steps) {
    origin_column = clamp_int(static_cast<std::int64_t>(origin_x) - image.x_offset);
    origin_row = clamp_int(static_cast<std::int64_t>(origin_y) - image.y_offset);
    return ray_filter_passes(*this, sides, step, steps);
  }

  // The rays of side thread_index (0 top, 1 right, 2 bottom, 3 left).
  int render_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int side = thread_index;
    const double d = volumetrics_decay<false>(ray_length, image.width, image.height);
    return ray_cast_side(*this, side, threadID, [&](const LineRayPath& path) { cast(side, path, d); });
  }

  QuorvandelHost* host;
  C_Image image;
  double ray_length;
  int origin_x;
  int origin_y;
  void* buffer = nullptr;
  Accumulation accumulation;
  int origin_column = 0;
  int origin_row = 0;
  std::int64_t progress_total = 0;
  RayProgressCounter progress_done;
  int step = 0;
  int steps = 1;

  // What the shared ray passes read.
  const C_Image& ray_source() const { return image; }
  const C_Image& ray_output() const { return image; }
  int ray_origin_column() const { return origin_column; }
  int ray_origin_row() const { return origin_row; }
  RayProgressCounter& ray_progress_done() { return progress_done; }

 private:
  static int clamp_int(std::int64_t v) {
    return v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : static_cast<int>(v));
  }

  // One ray: the sums decay by d at every step, also outside the image; a
  // step inside adds the interpolated sample (the weight by 1 - t and t, each
  // rounded to float) and deposits the sums on its two pixels.
  void cast(int side, const LineRayPath& path, double d) {
    const int w = image.width, h = image.height;
    const int minor_size = path.major_y ? w : h;
    std::ptrdiff_t major_stride, minor_stride;
    ray_strides(image, path.major_y, &major_stride, &minor_stride);
    const typename RayAccumulation<Accumulation>::RayAdder adder = sides->adder(side, path.major_y);
    const __m128d decay = _mm_set1_pd(d);
    __m128d s01 = _mm_setzero_pd(), s23 = _mm_setzero_pd();
    double weight = 0;
    for (int k = 0; k < path.count; ++k) {
      s01 = _mm_mul_pd(s01, decay);
      s23 = _mm_mul_pd(s23, decay);
      weight = weight * d;
      const int major = path.first + k * path.step;
      int X = 0;
      double t = 0;
      if (!LineRayGeometry::floor_inside(path.minor_at(major), minor_size, &X, &t)) continue;
      const int X1 = X == minor_size - 1 ? X : X + 1;
      const unsigned char* row = image.data + major * major_stride;
      ray_add_sample(reinterpret_cast<const float*>(row + X * minor_stride),
                     reinterpret_cast<const float*>(row + X1 * minor_stride), t, &s01, &s23);
      const __m128d u = _mm_set1_pd(1 - t), v = _mm_set1_pd(t);
      weight = (weight + static_cast<float>(1 - t)) + static_cast<float>(t);
      adder.add_values(major, X, _mm_mul_pd(s01, u), _mm_mul_pd(s23, u), static_cast<float>(weight * (1 - t)));
      adder.add_values(major, X1, _mm_mul_pd(s01, v), _mm_mul_pd(s23, v), static_cast<float>(weight * t));
    }
  }

  RayAccumulation<Accumulation>* sides = nullptr;
  friend class RaySideTasks<VolumetricsStraightFilter<C_Image>>;
};
