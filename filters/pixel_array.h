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
  void sample_bilinear(DoublePixel& out, double x, double y) const;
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

// The bilinear sample of PixelArray::sample_bilinear along one row: the row
// part (the two rows and their weights) is taken once, then sample(x) gives
// the sample at (x, y) with the same arithmetic, channel by channel.
template <class C_Array>
class BilinearRowSampler {
 public:
  using Pixel = typename C_Array::Pixel;

  BilinearRowSampler(const C_Array& array, double y)
      : width_(array.width), stride_(array.pixel_stride) {
    const int y0 = static_cast<int>(y);
    fy_ = y - y0;
    gy_ = 1 - fy_;
    const int y1 = y0 == array.height - 1 ? y0 : y0 + 1;
    r0_ = array.row_bytes(y0);
    r1_ = array.row_bytes(y1);
  }

  // The four channels at column x into out[0..3].
  void sample(double x, double* out) const {
    visit(x, [out](int c, double v) { out[c] = v; });
  }
  // The four channels at column x added to sum[0..3], channel by channel (a
  // caller that sums samples keeps its sums where the sample is made).
  void accumulate(double x, double* sum) const {
    visit(x, [sum](int c, double v) { sum[c] += v; });
  }

 private:
  // f(c, value of channel c at column x) for the four channels in order.
  template <class C_Use>
  void visit(double x, C_Use f) const {
    const int x0 = static_cast<int>(x);
    const double fx = x - x0;
    const int x1 = x0 == width_ - 1 ? x0 : x0 + 1;
    const double gx = 1 - fx;
    const double w00 = gy_ * gx;
    const double w10 = gy_ * fx;
    const double w11 = fx * fy_;
    const double w01 = gx * fy_;
    const auto* p00 = pixel(r0_, x0)->channel;
    const auto* p10 = pixel(r0_, x1)->channel;
    const auto* p11 = pixel(r1_, x1)->channel;
    const auto* p01 = pixel(r1_, x0)->channel;
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c)
      f(c, ((w00 * static_cast<double>(p00[c]) + w10 * static_cast<double>(p10[c])) +
            w11 * static_cast<double>(p11[c])) +
               w01 * static_cast<double>(p01[c]));
  }

  const Pixel* pixel(const unsigned char* row, int x) const {
    return reinterpret_cast<const Pixel*>(row + static_cast<std::ptrdiff_t>(x) * stride_);
  }

  int width_;
  std::ptrdiff_t stride_;
  double fy_, gy_;
  const unsigned char* r0_;
  const unsigned char* r1_;
};

template <class C_Pixel, bool C_HostPixels, bool C_Unused>
void PixelArray<C_Pixel, C_HostPixels, C_Unused>::sample_bilinear(DoublePixel& out, double x, double y) const {
  BilinearRowSampler<PixelArray>(*this, y).sample(x, out.channel);
}
