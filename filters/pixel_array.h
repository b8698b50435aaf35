// Non-owning views of host images and work buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/pixel.h"

// Pixel (x, y) starts at data + y * row_stride + x * pixel_stride; y = 0 is
// the top row. Arrays over host images (bottom-up in memory) have a negative
// row_stride and data at the image's last row in memory. C_HostPixels is true
// for arrays of host pixels; the second flag is unused.
template <class C_Pixel, bool C_HostPixels, bool C_Unused>
struct PixelArray {
  using Pixel = C_Pixel;
  using DoublePixel = typename C_Pixel::DoublePixel;
  static constexpr bool host_pixels = C_HostPixels;

  int width = 0;
  int height = 0;
  int row_stride = 0;
  int pixel_stride = 0;
  int x_offset = 0;
  int y_offset = 0;
  double pixel_aspect = 1.0;
  unsigned char* data = nullptr;
  bool valid = false;
  bool premultiplied = false;

  // True when the array has at least one pixel to read or write.
  bool has_pixels() const { return data != nullptr && width > 0 && height > 0; }

  unsigned char* row_bytes(int y) const {
    return data + static_cast<std::ptrdiff_t>(y) * row_stride;
  }
  // Pointer to the first pixel of row y; step to the next pixel with next().
  C_Pixel* row(int y) const { return reinterpret_cast<C_Pixel*>(row_bytes(y)); }
  C_Pixel* next(C_Pixel* p) const {
    return reinterpret_cast<C_Pixel*>(reinterpret_cast<unsigned char*>(p) + pixel_stride);
  }
  C_Pixel* at(C_Pixel* row_start, int x) const {
    return reinterpret_cast<C_Pixel*>(reinterpret_cast<unsigned char*>(row_start) +
                                      static_cast<std::ptrdiff_t>(x) * pixel_stride);
  }
  C_Pixel& pixel(int x, int y) const { return *at(row(y), x); }

  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }

  // Bilinear sample at column x, row y (whole numbers are the pixels, (0, 0) the
  // top-left one), in the array's raw channel values. A missing right or lower
  // neighbour at the last column or row is the pixel itself. There is no other
  // bounds test: callers keep x and y within -1 < x < width and -1 < y < height;
  // a position between -1 and 0 truncates to 0 and extrapolates from the first
  // two pixels.
  void sample_bilinear(DoublePixel& out, double x, double y) const {
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const double fx = x - x0;
    const double fy = y - y0;
    const int x1 = x0 == width - 1 ? x0 : x0 + 1;
    const int y1 = y0 == height - 1 ? y0 : y0 + 1;
    C_Pixel* r0 = row(y0);
    C_Pixel* r1 = row(y1);
    const C_Pixel& p00 = *at(r0, x0);
    const C_Pixel& p10 = *at(r0, x1);
    const C_Pixel& p11 = *at(r1, x1);
    const C_Pixel& p01 = *at(r1, x0);
    const double w00 = (1 - fy) * (1 - fx);
    const double w10 = (1 - fy) * fx;
    const double w11 = fx * fy;
    const double w01 = (1 - fx) * fy;
    for (int c = 0; c < 4; ++c)
      out.channel[c] = ((w00 * static_cast<double>(p00.channel[c]) + w10 * static_cast<double>(p10.channel[c])) +
                        w11 * static_cast<double>(p11.channel[c])) +
                       w01 * static_cast<double>(p01.channel[c]);
  }
  DoublePixel sample_bilinear(double x, double y) const {
    DoublePixel out;
    sample_bilinear(out, x, y);
    return out;
  }
};

template <class C_Pixel>
using HostArray = PixelArray<C_Pixel, true, false>;
template <int C_Max>
using WorkArray = PixelArray<WorkPixel<C_Max>, false, false>;
template <int C_Max>
using AccumulationArray = PixelArray<AccumulationPixel<C_Max>, false, false>;

// Array over a block of memory laid out top-down, rows packed.
template <class C_Array>
C_Array make_top_down_array(void* data, int width, int height, int x_offset = 0, int y_offset = 0) {
  C_Array a;
  a.width = width;
  a.height = height;
  a.pixel_stride = static_cast<int>(sizeof(typename C_Array::Pixel));
  a.row_stride = width * a.pixel_stride;
  a.x_offset = x_offset;
  a.y_offset = y_offset;
  a.data = static_cast<unsigned char*>(data);
  a.valid = data != nullptr;
  return a;
}

// Array over a block laid out like a host image: bottom-up, rows packed,
// data at the last row in memory.
template <class C_Array>
C_Array make_bottom_up_array(void* data, int width, int height, int x_offset = 0, int y_offset = 0) {
  C_Array a = make_top_down_array<C_Array>(data, width, height, x_offset, y_offset);
  a.row_stride = -a.row_stride;
  if (data != nullptr && height > 0)
    a.data = static_cast<unsigned char*>(data) +
             static_cast<std::ptrdiff_t>(height - 1) * (width * a.pixel_stride);
  return a;
}
