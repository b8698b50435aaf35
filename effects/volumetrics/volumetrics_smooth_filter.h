// The volumetric light's "smooth" rays: the light grows outward from the
// origin in square rings, each pixel averaging its own colour with the colour
// one step nearer the origin (interpolated between two pixels), weighed by the
// decayed weight gathered there.
#pragma once

#include <cmath>
#include <cstdint>

#include "effects/volumetrics/volumetrics_straight_filter.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// C_Image is the float work array of the depth. Runs on the calling thread in
// ring order (later pixels read the new values of earlier ones) and reports
// progress once per ring.
template <class C_Image>
class VolumetricsSmoothFilter : public QuorvandelFilter {
 public:
  VolumetricsSmoothFilter(QuorvandelHost* host, const C_Image& image, double ray_length, int origin_x, int origin_y)
      : host(host), image(image), ray_length(ray_length), origin_x(origin_x), origin_y(origin_y) {}

  virtual int render(int step, int steps) {
    const std::int64_t w = image.width, h = image.height;
    origin_column = static_cast<std::int64_t>(origin_x) - image.x_offset;
    origin_row = static_cast<std::int64_t>(origin_y) - image.y_offset;
    ray_length = volumetrics_decay<true>(ray_length, w, h);
    if (w <= 0 || h <= 0 || image.data == nullptr) return host->status_ok();

    WorkBuffer memory(host, w, h, 4);
    if (!memory) return host->status_out_of_memory();
    float* weights = memory.as<float>();
    for (std::int64_t i = 0, n = w * h; i < n; ++i) weights[i] = 1.0f;

    int status = host->status_ok();
    const std::int64_t u = origin_column, v = origin_row;
    // Rings up to `passed` lie wholly beyond one side of the image with a
    // margin: they are passed over without a visit or a report.
    std::int64_t passed = -u - 2;
    for (std::int64_t p : {u - w - 1, -v - 2, v - h - 1})
      if (p > passed) passed = p;
    for (std::int64_t r = 1;; ++r) {
      if (r >= 2) {
        if (r <= passed) r = passed + 1;  // the same rings visited, in bounded time
        status = host->progress(step, steps, 0);
        if (status != host->status_ok()) break;
      }
      walk_ring(r, weights);
      if (u - r < 0 && u + r >= w && v - r < 0 && v + r >= h) break;  // the ring encloses the image
    }
    return status;
  }

  // The step of pixel (x, y): its colour averaged with the colour one step
  // nearer the origin, weighed by the decayed weight there.
  void propagate_pixel(int x, int y, float* weights) {
    const int w = image.width, h = image.height;
    const double d = ray_length;
    const std::int64_t dx = origin_column - x, dy = origin_row - y;
    const int sx = dx > 0 ? (x < w - 1 ? 1 : 0) : (x > 0 ? -1 : 0);
    const int sy = dy > 0 ? (y < h - 1 ? 1 : 0) : (y > 0 ? -1 : 0);
    const std::int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    int tx, ty, x2, y2;
    double f;
    if (ady > adx) {
      ty = y + sy;
      const double p = (x + 0.5) + static_cast<double>(sy * dx) / static_cast<double>(dy);
      const std::int64_t ix = static_cast<std::int64_t>(p);
      f = (p - 0.5) - static_cast<double>(ix);
      tx = static_cast<int>(ix < 0 ? 0 : (ix > w - 1 ? w - 1 : ix));
      y2 = ty;
      if (f > 0) {
        x2 = tx == w - 1 ? tx : tx + 1;
      } else {
        x2 = tx == 0 ? tx : tx - 1;
        f = -f;
      }
    } else {
      tx = x + sx;
      const double p = (y + 0.5) + static_cast<double>(sx * dy) / static_cast<double>(dx);
      const std::int64_t iy = static_cast<std::int64_t>(p);
      f = (p - 0.5) - static_cast<double>(iy);
      ty = static_cast<int>(iy < 0 ? 0 : (iy > h - 1 ? h - 1 : iy));
      x2 = tx;
      if (f > 0) {
        y2 = ty == h - 1 ? ty : ty + 1;
      } else {
        y2 = ty == 0 ? ty : ty - 1;
        f = -f;
      }
    }
    const float* p1 = image.pixel(tx, ty).channel;
    const float* p2 = image.pixel(x2, y2).channel;
    const double w1 = weights[static_cast<std::int64_t>(ty) * w + tx];
    const double w2 = weights[static_cast<std::int64_t>(y2) * w + x2];
    const double K = w1 * (1 - f) + w2 * f;
    float* c = image.pixel(x, y).channel;
    float& weight = weights[static_cast<std::int64_t>(y) * w + x];
    double colour[4];
    for (int i = 0; i < 4; ++i) colour[i] = p1[i] * (1 - f) + p2[i] * f;
    for (int i = 0; i < 4; ++i) c[i] = static_cast<float>(c[i] + colour[i] * K * d);
    weight = weight + static_cast<float>(K * d);
    const double factor = 1.0 / weight;
    for (int i = 0; i < 4; ++i) c[i] = static_cast<float>(c[i] * factor);
  }

  QuorvandelHost* host;
  C_Image image;
  double ray_length;  // render replaces it by the decay per step
  int origin_x;
  int origin_y;
  std::int64_t origin_column = 0;
  std::int64_t origin_row = 0;

 private:
  // The pixels of ring r inside the image, in the ring's order: for i = 0..r
  // the top, bottom, right and left ones, then for 0 < i < r their mirror
  // images. Only the i for which some of them lie inside are walked.
  void walk_ring(std::int64_t r, float* weights) {
    const std::int64_t w = image.width, h = image.height, u = origin_column, v = origin_row;
    const bool top = v - r >= 0 && v - r < h, bottom = v + r >= 0 && v + r < h;
    const bool right = u + r >= 0 && u + r < w, left = u - r >= 0 && u - r < w;
    // i ranges in which u +- i lies in 0..w - 1 (rows) and v +- i in 0..h - 1 (columns).
    std::int64_t lo = r + 1, hi = -1;
    auto take = [&](bool on, std::int64_t centre, std::int64_t size) {
      if (!on) return;
      // |i| such that centre + i or centre - i lies in 0..size - 1
      const std::int64_t a = -centre, b = size - 1 - centre;  // centre + i in range: a <= i <= b
      const std::int64_t c = centre - (size - 1), e = centre;  // centre - i in range: c <= i <= e
      for (auto range : {std::pair<std::int64_t, std::int64_t>(a, b), std::pair<std::int64_t, std::int64_t>(c, e)}) {
        const std::int64_t first = range.first < 0 ? 0 : range.first;
        const std::int64_t last = range.second > r ? r : range.second;
        if (first > last) continue;
        if (first < lo) lo = first;
        if (last > hi) hi = last;
      }
    };
    take(top || bottom, u, w);
    take(right || left, v, h);
    for (std::int64_t i = lo; i <= hi; ++i) {
      visit(u + i, v - r, weights);
      visit(u - i, v + r, weights);
      visit(u + r, v + i, weights);
      visit(u - r, v - i, weights);
      if (i > 0 && i < r) {
        visit(u - i, v - r, weights);
        visit(u + i, v + r, weights);
        visit(u + r, v - i, weights);
        visit(u - r, v + i, weights);
      }
    }
  }

  void visit(std::int64_t x, std::int64_t y, float* weights) {
    if (x < 0 || x >= image.width || y < 0 || y >= image.height) return;
    propagate_pixel(static_cast<int>(x), static_cast<int>(y), weights);
  }
};
