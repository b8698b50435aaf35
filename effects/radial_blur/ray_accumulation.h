// The accumulation array the four sides of a ray filter add into, made safe
// and repeatable while the sides run at the same time.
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
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/radial_blur/ray_geometry.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// One deferred addition to a shared pixel.
struct RaySplat {
  std::int32_t x;
  std::int32_t y;
  float weight;
  double color[4];
};

template <class C_Accumulation>
class RayAccumulation {
 public:
  using AccumulationPixel = typename C_Accumulation::Pixel;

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
    for (std::int64_t i = 0, n = static_cast<std::int64_t>(image.width) * image.height; i < n; ++i) mask[i] = 0;
    return true;
  }

  // First pass: side `side` reaches pixel (x, y).
  void mark(int side, int x, int y) {
    unsigned char* m = mask + index(x, y);
    const unsigned char bit = static_cast<unsigned char>(1u << side);
    if ((__atomic_load_n(m, __ATOMIC_RELAXED) & bit) == 0) __atomic_fetch_or(m, bit, __ATOMIC_RELAXED);
  }

  // Second pass (after every side has marked): counts the side's additions to
  // shared pixels.
  void count(int side, int x, int y) {
    if (!exclusive(side, x, y)) ++counts[side];
  }

  // Bytes the lists of the counted additions take.
  std::int64_t list_bytes() const {
    return (counts[0] + counts[1] + counts[2] + counts[3]) * static_cast<std::int64_t>(sizeof(RaySplat));
  }

  // Lists for the counted additions. False when there is no memory.
  bool allocate_lists() {
    for (int side = 0; side < 4; ++side) {
      used[side] = 0;
      if (counts[side] == 0) continue;
      lists[side] = static_cast<RaySplat*>(
          host->allocate_image(counts[side], 1, static_cast<std::int64_t>(sizeof(RaySplat))));
      if (lists[side] == nullptr) return false;
    }
    return true;
  }

  // Third pass: adds color x weight and the weight to pixel (x, y), each
  // channel summed in double from the stored float and rounded to float, the
  // weight added in single precision.
  void add(int side, int x, int y, const double* color, double weight) {
    if (direct || exclusive(side, x, y)) {
      add_to(image.pixel(x, y), color[0] * weight, color[1] * weight, color[2] * weight, color[3] * weight,
             static_cast<float>(weight));
      return;
    }
    // A pixel the counting pass did not foresee cannot occur (both passes
    // visit the same positions); the bound only keeps the list intact.
    if (used[side] >= counts[side]) return;
    RaySplat& s = lists[side][used[side]++];
    s.x = x;
    s.y = y;
    s.weight = static_cast<float>(weight);
    for (int c = 0; c < 4; ++c) s.color[c] = color[c] * weight;
  }

  // After every side is done: the deferred additions, side after side.
  void apply_lists() {
    for (int side = 0; side < 4; ++side) {
      const RaySplat* s = lists[side];
      for (std::int64_t i = 0; i < used[side]; ++i, ++s)
        add_to(image.pixel(s->x, s->y), s->color[0], s->color[1], s->color[2], s->color[3], s->weight);
    }
  }

  QuorvandelHost* host;
  C_Accumulation image;
  bool direct = false;  // sides run one after another: every addition goes straight in

 private:
  std::int64_t index(int x, int y) const { return static_cast<std::int64_t>(y) * image.width + x; }
  bool exclusive(int side, int x, int y) const { return mask[index(x, y)] == (1u << side); }

  static void add_to(AccumulationPixel& p, double r, double g, double b, double a, float weight) {
    p.channel[0] = static_cast<float>(static_cast<double>(p.channel[0]) + r);
    p.channel[1] = static_cast<float>(static_cast<double>(p.channel[1]) + g);
    p.channel[2] = static_cast<float>(static_cast<double>(p.channel[2]) + b);
    p.channel[3] = static_cast<float>(static_cast<double>(p.channel[3]) + a);
    p.weight = p.weight + weight;
  }

  unsigned char* mask = nullptr;
  std::int64_t counts[4] = {0, 0, 0, 0};
  std::int64_t used[4] = {0, 0, 0, 0};
  RaySplat* lists[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The splat pixels of one ray, in position order: for each position whose
// minor index f (floored, or truncated when `truncate`) lies in the image,
// visit(position, x, y, share) for the pixel at f with share 1 - g and the one
// at f + 1 (f itself at the last index) with share g, g the fraction.
template <class F>
void for_each_ray_splat(const RayPath& path, int w, int h, bool truncate, F&& visit) {
  const int minor_size = path.major_y ? w : h;
  double m = path.minor;
  for (int k = 0; k < path.count; ++k, m += path.minor_step) {
    const double fd = truncate ? std::trunc(m) : std::floor(m);
    if (!(fd >= 0 && fd <= minor_size - 1)) continue;
    const int f = static_cast<int>(fd);
    const double g = m - fd;
    const int f1 = f == minor_size - 1 ? f : f + 1;
    const int major = path.first + k * path.step;
    if (path.major_y) {
      visit(k, f, major, 1 - g);
      visit(k, f1, major, g);
    } else {
      visit(k, major, f, 1 - g);
      visit(k, major, f1, g);
    }
  }
}
