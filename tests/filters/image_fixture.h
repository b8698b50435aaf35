// Small images owned by a test, viewed through the filters' arrays.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "filters/pixel_array.h"

// Pixels of a w x h image held like a host holds them (bottom-up, negative row
// stride) or top-down like a work array.
template <class C_Array>
struct TestImage {
  using Pixel = typename C_Array::Pixel;
  std::vector<Pixel> pixels;
  C_Array array;

  TestImage(int width, int height, bool bottom_up = true)
      : pixels(static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0)) {
    Pixel zero;
    std::memset(static_cast<void*>(&zero), 0, sizeof(zero));
    for (Pixel& p : pixels) p = zero;
    void* data = pixels.empty() ? nullptr : pixels.data();
    array = bottom_up ? make_bottom_up_array<C_Array>(data, width, height)
                      : make_top_down_array<C_Array>(data, width, height);
  }
  Pixel& at(int x, int y) { return array.pixel(x, y); }
  void set(int x, int y, double r, double g, double b, double a) { at(x, y).set(r, g, b, a); }
  void fill(double r, double g, double b, double a) {
    for (Pixel& p : pixels) p.set(r, g, b, a);
  }
  // Deterministic pseudo-random content in 0..Max.
  void fill_noise(uint32_t seed) {
    for (Pixel& p : pixels) {
      double v[4];
      for (double& c : v) {
        seed = seed * 1664525u + 1013904223u;
        c = (seed >> 8) % 1001 / 1000.0 * Pixel::max_value;
      }
      p.set(v[0], v[1], v[2], v[3]);
    }
  }
  std::vector<unsigned char> bytes() const {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(pixels.data());
    return std::vector<unsigned char>(b, b + pixels.size() * sizeof(Pixel));
  }
};

using Image8 = TestImage<HostArray<Pixel8>>;
using Image16 = TestImage<HostArray<Pixel16>>;
using ImageF = TestImage<HostArray<PixelFloat>>;

template <class P>
void expect_channels(const P& p, double r, double g, double b, double a) {
  EXPECT_EQ(static_cast<double>(p.red()), r);
  EXPECT_EQ(static_cast<double>(p.green()), g);
  EXPECT_EQ(static_cast<double>(p.blue()), b);
  EXPECT_EQ(static_cast<double>(p.alpha()), a);
}
