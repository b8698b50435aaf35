// The accumulation array the four sides of a ray filter add into, made safe
// and repeatable while the sides run at the same time. Any walk of rays from
// the four image sides can use it: it needs only each ray's positions.
//
// Rays of different sides meet near the origin and along the lines from the
// origin to the corners. Every pixel records which sides reach it (a byte of
// side bits, marked in a first pass over the rays' splat positions). A side
// adds straight into the pixels only it reaches; its additions to pixels that
// other sides reach too go to a list of its own, sized by a counting pass, and
// the lists are added side after side once all sides are done. Every pixel
// thus receives its additions in the order of a single thread running the
// sides one after another: the same bytes on every run and at every thread
// count. The cost is one byte per pixel, 48 bytes per addition to a shared
// pixel and two extra passes over the rays' positions (no sampling).
//
// Where the sides overlap so much that the lists would outgrow the
// accumulation array itself (images one or a few pixels wide or high), the
// caller runs the sides one after another instead, adding straight into the
// array (`direct`): the same order, so the same bytes, without the lists.
//
// A filter may split its sides further into runs of rays in the order of the
// sides (parts, at most kRayParts): each part then takes the place of a side
// above, with a bit of its own, and its lists are added in the parts' order.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// One deferred addition to a shared pixel.
struct RaySplat {
  std::int32_t x;
  std::int32_t y;
  float weight;
  double color[4];
};

// The parts of a walk that may run at the same time: the four sides, or
// (for a filter that splits its sides) up to eight runs of rays, one side bit
// each.
constexpr int kRayParts = 8;

template <class C_Accumulation>
class RayAccumulation {
 public:
  using AccumulationPixel = typename C_Accumulation::Pixel;
  static_assert(sizeof(AccumulationPixel) == 5 * sizeof(float), "four float channels and the weight");

  explicit RayAccumulation(QuorvandelHost* host) : host(host) {}
  // Every block goes back to the host, whichever way the render ends.
  ~RayAccumulation() {
    host->release(mask);
    for (RaySplat* list : lists) host->release(list);
  }
  RayAccumulation(const RayAccumulation&) = delete;
  RayAccumulation& operator=(const RayAccumulation&) = delete;

  // The side-bit map for the array, all clear. False when there is no memory.
  bool prepare(const C_Accumulation& accumulation) {
    image = accumulation;
    mask = static_cast<unsigned char*>(host->allocate_image(image.width, image.height, 1));
    if (mask == nullptr) return false;
    clear_mask();
    return true;
  }

  // Ready for another walk over the same array (after apply_lists): the map
  // cleared, the lists given back, the counts zero, additions deferred again.
  void restart() {
    clear_mask();
    for (int side = 0; side < kRayParts; ++side) {
      host->release(lists[side]);
      lists[side] = nullptr;
      counts[side] = 0;
      used[side] = 0;
    }
    direct = false;
  }

  // A ray is given to the passes below by whether its major axis is the rows
  // (major_y) and by its positions: positions(visit) calls
  // visit(k, major, f, f1, g) for every position whose pixels lie inside, the
  // major index and the two minor indices it adds to (as the third pass will).

  // First pass: side `side` reaches the splat pixels of the ray.
  template <class C_Positions>
  void mark_ray(int side, bool major_y, C_Positions&& positions) {
    const unsigned char bit = static_cast<unsigned char>(1u << side);
    const std::ptrdiff_t major_stride = major_y ? image.width : 1, minor_stride = major_y ? 1 : image.width;
    unsigned char* const map = mask;
    positions([=](int, int major, int f, int f1, double) {
      unsigned char* row = map + major * major_stride;
      mark(row + f * minor_stride, bit);
      mark(row + f1 * minor_stride, bit);
    });
  }

  // Second pass (after every side has marked): counts the additions of the
  // ray to shared pixels.
  template <class C_Positions>
  void count_ray(int side, bool major_y, C_Positions&& positions) {
    const unsigned char bit = static_cast<unsigned char>(1u << side);
    const std::ptrdiff_t major_stride = major_y ? image.width : 1, minor_stride = major_y ? 1 : image.width;
    const unsigned char* const map = mask;
    std::int64_t shared = 0;
    positions([=, &shared](int, int major, int f, int f1, double) {
      const unsigned char* row = map + major * major_stride;
      shared += row[f * minor_stride] != bit;
      shared += row[f1 * minor_stride] != bit;
    });
    counts[side] += shared;
  }

  // Bytes the lists of the counted additions take.
  std::int64_t list_bytes() const {
    std::int64_t total = 0;
    for (const std::int64_t count : counts) total += count;
    return total * static_cast<std::int64_t>(sizeof(RaySplat));
  }

  // Lists for the counted additions. False when there is no memory.
  bool allocate_lists() {
    for (int side = 0; side < kRayParts; ++side) {
      used[side] = 0;
      if (counts[side] == 0) continue;
      lists[side] = static_cast<RaySplat*>(
          host->allocate_image(counts[side], 1, static_cast<std::int64_t>(sizeof(RaySplat))));
      if (lists[side] == nullptr) return false;
    }
    return true;
  }

  // The additions of one side along one ray, pixels addressed by their index
  // along the ray's major axis (rows when major_y, else columns) and across it.
  class RayAdder {
   public:
    // Third pass: adds color x weight and the weight to the pixel, each
    // channel summed in double from the stored float and rounded to float,
    // the weight added in single precision. The colour comes as two pairs of
    // channels (0, 1) and (2, 3); every lane does the scalar operations.
    __attribute__((always_inline)) void add(int major, int minor, __m128d c01, __m128d c23, double weight) const {
      const __m128d w = _mm_set1_pd(weight);
      add_values(major, minor, _mm_mul_pd(c01, w), _mm_mul_pd(c23, w), static_cast<float>(weight));
    }

    // Adds the four channels as they come and the weight to the pixel, the
    // same roundings as add.
    __attribute__((always_inline)) void add_values(int major, int minor, __m128d c01, __m128d c23,
                                                   float weight) const {
      const std::ptrdiff_t mask_index = major * mask_major + minor * mask_minor;
      if (direct || mask[mask_index] == bit) {
        float* p = reinterpret_cast<float*>(pixels + (major * pixel_major + minor * pixel_minor));
        add_to(p, c01, c23, weight);
        return;
      }
      owner->defer(side, major_y ? minor : major, major_y ? major : minor, c01, c23, weight);
    }

   private:
    friend class RayAccumulation;
    RayAccumulation* owner;
    unsigned char* pixels;
    const unsigned char* mask;
    std::ptrdiff_t pixel_major, pixel_minor, mask_major, mask_minor;
    int side;
    unsigned char bit;
    bool direct;
    bool major_y;
  };

  // The adder of side `side` for rays along rows (major_y) or columns.
  RayAdder adder(int side, bool major_y) {
    RayAdder a;
    a.owner = this;
    a.pixels = image.data;
    a.mask = mask;
    a.pixel_major = major_y ? image.row_stride : image.pixel_stride;
    a.pixel_minor = major_y ? image.pixel_stride : image.row_stride;
    a.mask_major = major_y ? image.width : 1;
    a.mask_minor = major_y ? 1 : image.width;
    a.side = side;
    a.bit = static_cast<unsigned char>(1u << side);
    a.direct = direct;
    a.major_y = major_y;
    return a;
  }

  // After every side is done: the deferred additions, side after side.
  void apply_lists() {
    for (int side = 0; side < kRayParts; ++side) {
      const RaySplat* s = lists[side];
      for (std::int64_t i = 0; i < used[side]; ++i, ++s)
        add_to(reinterpret_cast<float*>(&image.pixel(s->x, s->y)), _mm_loadu_pd(s->color),
               _mm_loadu_pd(s->color + 2), s->weight);
    }
  }

  QuorvandelHost* host;
  C_Accumulation image;
  bool direct = false;  // sides run one after another: every addition goes straight in

 private:
  void clear_mask() {
    for (std::int64_t i = 0, n = static_cast<std::int64_t>(image.width) * image.height; i < n; ++i) mask[i] = 0;
  }

  static void mark(unsigned char* m, unsigned char bit) {
    if ((__atomic_load_n(m, __ATOMIC_RELAXED) & bit) == 0) __atomic_fetch_or(m, bit, __ATOMIC_RELAXED);
  }

  // The four float channels and the weight after them (AccumulationPixel).
  __attribute__((always_inline)) static void add_to(float* p, __m128d c01, __m128d c23, float weight) {
    const __m128 stored = _mm_loadu_ps(p);
    const __m128d s01 = _mm_add_pd(_mm_cvtps_pd(stored), c01);
    const __m128d s23 = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(stored, stored)), c23);
    _mm_storeu_ps(p, _mm_movelh_ps(_mm_cvtpd_ps(s01), _mm_cvtpd_ps(s23)));
    p[4] = p[4] + weight;
  }

  // An addition to a pixel other sides reach too, kept for apply_lists.
  void defer(int side, int x, int y, __m128d c01, __m128d c23, float weight) {
    // A pixel the counting pass did not foresee cannot occur (both passes
    // visit the same positions); the bound only keeps the list intact.
    if (used[side] >= counts[side]) return;
    RaySplat& s = lists[side][used[side]++];
    s.x = x;
    s.y = y;
    s.weight = weight;
    _mm_storeu_pd(s.color, c01);
    _mm_storeu_pd(s.color + 2, c23);
  }

  unsigned char* mask = nullptr;
  std::int64_t counts[kRayParts] = {};
  std::int64_t used[kRayParts] = {};
  RaySplat* lists[kRayParts] = {};
};
