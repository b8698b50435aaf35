// Shifts a float work array in place by a fraction of a pixel.
#pragma once

#include <cmath>
#include <cstddef>

#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// Every pixel (x, y) becomes the bilinear sample of the array at (x + dx, y + dy),
// each channel rounded to float. Runs on the calling thread and needs no second
// buffer: rows are visited from the bottom when dy < 0, columns from the right
// when dx < 0, so each read lies at or beyond the pixel being written and still
// holds its old value (except the far first column or row, whose second
// neighbour has already moved; the callers accept that).
//
// The sample is PixelArray::sample_bilinear's, with the row part taken once per
// row (BilinearRowSampler). All four channels of a pixel are read before any of them is written,
// as with a separate sample, so the in-place reads see what they always saw.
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
    // An offset just below 1 can still round the last column's (row's) read
    // position up to the next whole pixel, past the array's end: such offsets
    // move nothing either. Positions grow with x, so the last column decides.
    if (!((w - 1) + dx < w) || !((h - 1) + dy < h)) return status;
    const bool up = dy < 0;
    const bool leftward = dx < 0;
    for (int i = 0; i < h; ++i) {
      const int y = up ? h - 1 - i : i;
      if (leftward)
        move_row<true>(y);
      else
        move_row<false>(y);
      status = host->progress(step * h + i, steps * h, 0);
      if (status != host->status_ok()) return status;
    }
    return status;
  }

  QuorvandelHost* host;
  C_Image image;
  double dx;
  double dy;

 private:
  using Pixel = typename C_Image::Pixel;
  using Channel = typename Pixel::Channel;

  // Row y, its columns from the right when C_Leftward.
  template <bool C_Leftward>
  void move_row(int y) const {
    const int w = image.width;
    const std::ptrdiff_t stride = image.pixel_stride;
    const BilinearRowSampler<C_Image> row(image, y + dy);
    unsigned char* target = image.row_bytes(y);
    const double fdx = dx;
    for (int j = 0; j < w; ++j) {
      const int x = C_Leftward ? w - 1 - j : j;
      double s[4];
      row.sample(x + fdx, s);
      Channel* p = reinterpret_cast<Pixel*>(target + x * stride)->channel;
      for (int c = 0; c < 4; ++c) p[c] = static_cast<float>(s[c]);
    }
  }
};
