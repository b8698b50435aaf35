// Shifts a float work array in place by a fraction of a pixel.
#pragma once

#include <cmath>

#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// Every pixel (x, y) becomes the bilinear sample of the array at (x + dx, y + dy),
// each channel rounded to float. Runs on the calling thread and needs no second
// buffer: rows are visited from the bottom when dy < 0, columns from the right
// when dx < 0, so each read lies at or beyond the pixel being written and still
// holds its old value (except the far first column or row, whose second
// neighbour has already moved; the callers accept that).
template <class C_Image>
class MoveSubPixelImageFilter : public QuorvandelFilter {
 public:
  MoveSubPixelImageFilter(QuorvandelHost* host, const C_Image& image, double dx, double dy)
      : host(host), image(image), dx(dx), dy(dy) {}

  virtual int render(int step, int steps) {
    int status = host->status_ok();
    const int w = image.width;
    const int h = image.height;
    if (h < 1 || w < 1 || image.data == nullptr) return status;
    // The in-place order only holds for offsets below one pixel; anything else
    // (NaN included) would read outside the array, so it moves nothing.
    if (!(std::fabs(dx) < 1.0) || !(std::fabs(dy) < 1.0)) return status;
    using DoublePixel = typename C_Image::DoublePixel;
    const bool up = dy < 0;
    const bool leftward = dx < 0;
    DoublePixel sample;
    for (int i = 0; i < h; ++i) {
      const int y = up ? h - 1 - i : i;
      for (int j = 0; j < w; ++j) {
        const int x = leftward ? w - 1 - j : j;
        image.sample_bilinear(sample, x + dx, y + dy);
        auto& p = image.pixel(x, y);
        for (int c = 0; c < 4; ++c) p.channel[c] = static_cast<float>(sample.channel[c]);
      }
      status = host->progress(step * h + i, steps * h, 0);
      if (status != host->status_ok()) return status;
    }
    return status;
  }

  QuorvandelHost* host;
  C_Image image;
  double dx;
  double dy;
};
