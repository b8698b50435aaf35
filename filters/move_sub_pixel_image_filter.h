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
// The sample is PixelArray::sample_bilinear's arithmetic, written out with the
// row taken once per row: the same positions, fractions, weights and sums per
// channel. All four channels of a pixel are read before any of them is written,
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
    const int h = image.height;
    const std::ptrdiff_t stride = image.pixel_stride;
    const double sy = y + dy;
    const int y0 = static_cast<int>(sy);
    const double fy = sy - y0;
    const int y1 = y0 == h - 1 ? y0 : y0 + 1;
    const double gy = 1 - fy;
    const unsigned char* r0 = image.row_bytes(y0);
    const unsigned char* r1 = image.row_bytes(y1);
    unsigned char* target = image.row_bytes(y);
    const double fdx = dx;
    for (int j = 0; j < w; ++j) {
      const int x = C_Leftward ? w - 1 - j : j;
      const double sx = x + fdx;
      const int x0 = static_cast<int>(sx);
      const double fx = sx - x0;
      const int x1 = x0 == w - 1 ? x0 : x0 + 1;
      const double gx = 1 - fx;
      const double w00 = gy * gx;
      const double w10 = gy * fx;
      const double w11 = fx * fy;
      const double w01 = gx * fy;
      const Channel* p00 = reinterpret_cast<const Pixel*>(r0 + x0 * stride)->channel;
      const Channel* p10 = reinterpret_cast<const Pixel*>(r0 + x1 * stride)->channel;
      const Channel* p11 = reinterpret_cast<const Pixel*>(r1 + x1 * stride)->channel;
      const Channel* p01 = reinterpret_cast<const Pixel*>(r1 + x0 * stride)->channel;
      double s[4];
      for (int c = 0; c < 4; ++c)
        s[c] = ((w00 * static_cast<double>(p00[c]) + w10 * static_cast<double>(p10[c])) +
                w11 * static_cast<double>(p11[c])) +
               w01 * static_cast<double>(p01[c]);
      Channel* p = reinterpret_cast<Pixel*>(target + x * stride)->channel;
      for (int c = 0; c < 4; ++c) p[c] = static_cast<float>(s[c]);
    }
  }
};
