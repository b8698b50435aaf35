// The aberration blur of 8-bit and 16-bit images, pixel by pixel against its
// formulas: the reads through the decode table, both passes, the clamps, the
// encode table, the alpha raise and the straightening of the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fake_host.h"
#include "filters/abberation_blur_filter.h"
#include "abberation_reference.h"
#include "image_fixture.h"

namespace {

// One pass over a line of n pixels (channel c of pixel q at line[4 q + c]),
// clamp-to-edge addressing, colour order not inverted.
std::vector<double> blur_line(const std::vector<double>& line, int n, double r, int m) {
  return abberation_reference::direct_pass(line, n, r, m, kEdgeClamp, false);
}

// Tables of 32768 entries for the value i / 32767 of the channel range, and
// the lookup trunc(v / Max x 32767).
struct Tables {
  std::vector<float> decode, encode;
  Tables(double max, bool gamma) : decode(32768), encode(32768) {
    for (int i = 0; i < 32768; ++i) {
      const double x = static_cast<double>(i) / 32767;
      if (gamma) {
        const double lin = x <= 0.081 ? x / 4.5 : std::pow((x + 0.099) / 1.099, 1.0 / 0.45);
        const double enc = x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099;
        decode[i] = static_cast<float>(max * lin);
        encode[i] = static_cast<float>(max * enc);
      } else {
        decode[i] = encode[i] = static_cast<float>(i * max / 32767);
      }
    }
  }
  static double look(const std::vector<float>& t, double v, double max) {
    return t[static_cast<int>(std::trunc(v / max * 32767))];
  }
};

template <class C_Image>
std::vector<double> expected_output(C_Image& src, bool source_premultiplied,
                                    bool output_premultiplied, double rx, double ry, bool gamma) {
  using Pixel = typename C_Image::Pixel;
  const double max = Pixel::max_value;
  const int W = src.array.width, H = src.array.height;
  const int m = static_cast<int>(3 + std::max(rx, ry));
  const Tables tables(max, gamma);
  std::vector<float> work(4 * W * H);
  for (int y = 0; y < H; ++y) {
    std::vector<double> line(4 * W);
    for (int x = 0; x < W; ++x) {
      double v[4];
      for (int c = 0; c < 4; ++c) v[c] = src.at(x, y).channel[c];
      if (!source_premultiplied)
        for (int c = 0; c < 3; ++c) v[c] *= v[3] / max;
      for (int c = 0; c < 3; ++c) v[c] = Tables::look(tables.decode, v[c], max);
      for (int c = 0; c < 4; ++c) line[4 * x + c] = v[c];
    }
    const std::vector<double> r = blur_line(line, W, rx, m);
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 4; ++c) {
        double v = r[4 * x + c];
        if (c < 3) v = std::min(std::max(v, 0.0), max);
        work[4 * (W * y + x) + c] = static_cast<float>(v);
      }
  }
  std::vector<double> out(4 * W * H);
  for (int x = 0; x < W; ++x) {
    std::vector<double> line(4 * H);
    for (int y = 0; y < H; ++y)
      for (int c = 0; c < 4; ++c) line[4 * y + c] = work[4 * (W * y + x) + c];
    const std::vector<double> r = blur_line(line, H, ry, m);
    for (int y = 0; y < H; ++y) {
      double p[4] = {r[4 * y], r[4 * y + 1], r[4 * y + 2], r[4 * y + 3]};
      for (int c = 0; c < 3; ++c)
        p[c] = Tables::look(tables.encode, std::min(std::max(p[c], 0.0), max), max);
      const double top = std::max(p[0], std::max(p[1], p[2]));
      if (top > p[3]) p[3] = std::min(top, max);
      if (!output_premultiplied && p[3] > 0)
        for (int c = 0; c < 3; ++c) p[c] *= max / p[3];
      for (int c = 0; c < 4; ++c) out[4 * (W * y + x) + c] = std::trunc(p[c]);
    }
  }
  return out;
}

struct IntegerCase {
  int width, height;
  double radius_x, radius_y;
  bool source_premultiplied, output_premultiplied, gamma;
};

// Odd and single-pixel lines (the last pixel of a line on its own), radii on
// both sides of 3 and below 1, straight and premultiplied images; the top rows
// are transparent black so that columns mix pixels with and without alpha.
const IntegerCase kIntegerCases[] = {
    {7, 9, 3, 2.999, false, false, false}, {9, 7, 2.999, 3, true, false, true},
    {1, 8, 4.6, 12.25, false, true, false}, {8, 1, 12.25, 0.4, true, true, true},
    {5, 6, 0.4, 0, false, false, true},     {11, 13, 25.5, 6.2, true, false, false},
};

template <class C_Filter, class C_Image>
void check_integer_case(const IntegerCase& k, uint32_t seed) {
  SCOPED_TRACE(::testing::Message() << k.width << "x" << k.height << " r " << k.radius_x << ", "
                                    << k.radius_y << " premultiplied " << k.source_premultiplied
                                    << k.output_premultiplied << " gamma " << k.gamma);
  C_Image src(k.width, k.height), out(k.width, k.height);
  src.fill_noise(seed);
  for (int y = 0; y < std::min(2, k.height - 1); ++y)
    for (int x = 0; x < k.width; ++x) src.set(x, y, 0, 0, 0, 0);
  if (k.source_premultiplied)  // colour not above alpha
    for (int y = 0; y < k.height; ++y)
      for (int x = 0; x < k.width; ++x) {
        auto& p = src.at(x, y);
        for (int c = 0; c < 3; ++c) p.channel[c] = std::min(p.channel[c], p.channel[3]);
      }
  src.array.premultiplied = k.source_premultiplied;
  out.array.premultiplied = k.output_premultiplied;
  FakeHost host;
  C_Filter filter(&host);
  filter.source = src.array;
  filter.output = out.array;
  filter.radius_x = k.radius_x;
  filter.radius_y = k.radius_y;
  filter.gamma_correction = k.gamma;
  ASSERT_EQ(filter.render(0, 1), host.status_ok());
  const std::vector<double> expected = expected_output(src, k.source_premultiplied,
                                                       k.output_premultiplied, k.radius_x,
                                                       k.radius_y, k.gamma);
  for (int y = 0; y < k.height; ++y)
    for (int x = 0; x < k.width; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(static_cast<double>(out.at(x, y).channel[c]), expected[4 * (k.width * y + x) + c])
            << "pixel " << x << "," << y << " channel " << c;
}

TEST(AbberationBlurFilterInteger, EightBitMatchesTheFormulas) {
  using Abb8 = AbberationBlurFilter<HostArray<Pixel8>, HostArray<Pixel8>, HostArray<Pixel8>>;
  uint32_t seed = 3;
  for (const IntegerCase& k : kIntegerCases) check_integer_case<Abb8, Image8>(k, seed++);
}

TEST(AbberationBlurFilterInteger, SixteenBitMatchesTheFormulas) {
  using Abb16 = AbberationBlurFilter<HostArray<Pixel16>, HostArray<Pixel16>, HostArray<Pixel16>>;
  uint32_t seed = 30;
  for (const IntegerCase& k : kIntegerCases) check_integer_case<Abb16, Image16>(k, seed++);
}

}  // namespace
