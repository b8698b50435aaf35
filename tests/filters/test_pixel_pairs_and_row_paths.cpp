// The two-channels-at-a-time pixel loads and stores, and the row paths of the
// selection and rotate filters that use them or remember the last weight.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fake_host.h"
#include "filters/hsl_range_selection_filter.h"
#include "filters/pixel.h"
#include "filters/rotate_image_filter.h"
#include "image_fixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

#if defined(__SSE2__)
template <class P>
P store_pairs(double r, double g, double b, double a) {
  P p;
  store_channel_pairs(p, ChannelPairs{_mm_set_pd(g, r), _mm_set_pd(a, b)});
  return p;
}

struct StoreCase {
  double value;
  double as_8bit;   // truncated toward zero, 0 for NaN and below, 255 at and above 255
  double as_16bit;  // the same with 65535
};

TEST(ChannelPairs, StoresFollowTheChannelRule) {
  const StoreCase cases[] = {
      {0.0, 0, 0},
      {-0.0, 0, 0},
      {12.9, 12, 12},
      {254.999, 254, 254},
      {255.0, 255, 255},
      {255.5, 255, 255},
      {300.0, 255, 300},
      {32767.9, 255, 32767},
      {32768.0, 255, 32768},
      {40000.7, 255, 40000},
      {65534.999, 255, 65534},
      {65535.0, 255, 65535},
      {1e300, 255, 65535},
      {kInf, 255, 65535},
      {-0.5, 0, 0},
      {-70000.0, 0, 0},
      {-kInf, 0, 0},
      {kNaN, 0, 0},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.value);
    // The value in each of the four places, the other three holding 1.
    for (int k = 0; k < 4; ++k) {
      double v[4] = {1, 1, 1, 1};
      v[k] = c.value;
      const Pixel8 p8 = store_pairs<Pixel8>(v[0], v[1], v[2], v[3]);
      const Pixel16 p16 = store_pairs<Pixel16>(v[0], v[1], v[2], v[3]);
      for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(p8.channel[j], j == k ? c.as_8bit : 1);
        EXPECT_EQ(p16.channel[j], j == k ? c.as_16bit : 1);
      }
    }
  }
  // Float channels take the nearest float; NaN stays NaN.
  const PixelFloat pf = store_pairs<PixelFloat>(0.1, 1e300, -2.5, kNaN);
  EXPECT_EQ(pf.red(), 0.1f);
  EXPECT_EQ(pf.green(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(pf.blue(), -2.5f);
  EXPECT_TRUE(std::isnan(pf.alpha()));
}

TEST(ChannelPairs, LoadsWidenEveryChannelExactly) {
  auto loaded = [](const auto& p) {
    const ChannelPairs c = load_channel_pairs(p);
    double v[4];
    _mm_storeu_pd(v, c.red_green);
    _mm_storeu_pd(v + 2, c.blue_alpha);
    return std::vector<double>(v, v + 4);
  };
  Pixel8 p8;
  p8.set(0, 127, 128, 255);
  EXPECT_EQ(loaded(p8), (std::vector<double>{0, 127, 128, 255}));
  Pixel16 p16;
  p16.set(1, 32767, 32768, 65535);
  EXPECT_EQ(loaded(p16), (std::vector<double>{1, 32767, 32768, 65535}));
  PixelFloat pf;
  pf.set(0.1, -3, 1e30, 0.5);
  EXPECT_EQ(loaded(pf), (std::vector<double>{static_cast<float>(0.1), -3, static_cast<float>(1e30), 0.5}));
}
#endif

HslRangeSettings select_all() {
  HslRangeSettings s;
  s.enabled = true;
  s.hue = {0, 1, 0, 0};
  s.saturation = {0, 1, 0, 0};
  s.lightness = {0, 1, 0, 0};
  return s;
}

TEST(HslRangeSelectionRows, RepeatedAndChangingSelectionPixelsEachGetTheirOwnWeight) {
  // Straight selection grey 200: opaque its lightness is 200/255 = 0.78, at alpha
  // 64 the colour becomes trunc(200 x float(64/255)) = 50 and the lightness 0.196.
  // The two differ only in alpha; the lightness range 0.5..1 keeps only the opaque.
  const int alphas[] = {255, 255, 64, 64, 255, 64, 255};
  const int n = 7;
  Image8 sel(n, 1);
  for (int x = 0; x < n; ++x) sel.set(x, 0, 200, 200, 200, alphas[x]);
  sel.array.premultiplied = false;
  Image8 src(n, 1);
  for (int x = 0; x < n; ++x) src.set(x, 0, 10 * x + 100, 90, 80, 255);
  HslRangeSettings s = select_all();
  s.lightness = {0.5, 1, 0, 0};
  FakeHost host;
  Image8 out(n, 1);
  HslRangeSelectionFilter<HostArray<Pixel8>, HostArray<Pixel8>, HostArray<Pixel8>>(
      &host, src.array, out.array, sel.array, s)
      .render(0, 1);
  for (int x = 0; x < n; ++x) {
    SCOPED_TRACE(x);
    const double weight = alphas[x] == 255 ? 1 : 0;
    const double f = 255 * (1.0 / 255);
    expect_channels(out.at(x, 0), std::trunc((10 * x + 100) * f * weight),
                    std::trunc(90 * f * weight), std::trunc(80 * f * weight),
                    std::trunc(255 * f * weight));
  }
}

TEST(HslRangeSelectionRows, WholePeriodRangesWithOffsetsSelectEveryColour) {
  // A range of width 1 selects every value whatever its offset: after the shift
  // lo lies inside 0..1 and values below it pass as value + 1 < lo + 1.00001.
  // Opaque red, yellow, green, cyan, blue, magenta, a grey, black and white.
  const double c[9][3] = {{255, 0, 0},   {255, 255, 0}, {0, 255, 0}, {0, 255, 255}, {0, 0, 255},
                          {255, 0, 255}, {128, 128, 128}, {0, 0, 0},   {255, 255, 255}};
  const double offsets[] = {0, 0.3, 0.999, -0.4, 2.5};
  for (double hue_offset : offsets)
    for (double saturation_offset : offsets) {
      SCOPED_TRACE(hue_offset * 10 + saturation_offset);
      Image8 src(9, 1);
      Image16 src16(9, 1);
      for (int x = 0; x < 9; ++x) {
        src.set(x, 0, c[x][0], c[x][1], c[x][2], 255);
        src16.set(x, 0, c[x][0] * 257, c[x][1] * 257, c[x][2] * 257, 65535);
      }
      HslRangeSettings s = select_all();
      s.lightness = {0, 1, 0, 0};
      s.hue_offset = hue_offset;
      s.saturation_offset = saturation_offset;
      s.selection_only = true;
      FakeHost host;
      Image8 out(9, 1);
      Image16 out16(9, 1);
      HslRangeSelectionFilter<HostArray<Pixel8>, HostArray<Pixel8>, HostArray<Pixel8>>(
          &host, src.array, out.array, src.array, s)
          .render(0, 1);
      HslRangeSelectionFilter<HostArray<Pixel16>, HostArray<Pixel16>, HostArray<Pixel16>>(
          &host, src16.array, out16.array, src16.array, s)
          .render(0, 1);
      for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(out.at(x, 0).red(), 255) << x;
        EXPECT_EQ(out16.at(x, 0).red(), 65535) << x;
      }
    }
}

TEST(HslRangeSelectionRows, SixteenBitSourceAboveHalfRangeIsWeighedPerChannel) {
  // Softened lightness ramp over the whole range (climax 1: peak 1, soften 1): the
  // range 0..1 becomes lo 0, hi 1.00001, so the weight is (l x 1 / 1.00001)^1.
  // Channels above 32767 and an alpha below Max go through the same premultiply
  // and weight as the rest.
  const int n = 5;
  Image16 sel(n, 1);
  const double levels[n] = {65535, 52428, 52428, 13107, 0};
  for (int x = 0; x < n; ++x) sel.set(x, 0, levels[x], levels[x], levels[x], 65535);
  Image16 src(n, 1);
  for (int x = 0; x < n; ++x) src.set(x, 0, 60000, 40000 - 1000 * x, 33000, 50000);
  HslRangeSettings s = select_all();
  s.lightness = {0, 1, 1, 1};
  FakeHost host;
  Image16 out(n, 1);
  HslRangeSelectionFilter<HostArray<Pixel16>, HostArray<Pixel16>, HostArray<Pixel16>>(
      &host, src.array, out.array, sel.array, s)
      .render(0, 1);
  for (int x = 0; x < n; ++x) {
    SCOPED_TRACE(x);
    // straight selection: colour x float(65535/65535) = the level, then / Max
    const double l = levels[x] * (1.0 / 65535);
    const double p = (l - 0) * (1 / 1.00001);
    const double weight = std::pow(p / 1.0, 1.0);
    const double a = 50000 * (1.0 / 65535);
    expect_channels(out.at(x, 0), std::trunc(60000 * a * weight),
                    std::trunc((40000 - 1000 * x) * a * weight), std::trunc(33000 * a * weight),
                    std::trunc(50000 * a * weight));
  }
}

TEST(HslRangeSelectionRows, SwitchedOffSelectionPremultipliesSixteenBitPixels) {
  Image16 src(3, 1);
  src.set(0, 0, 65535, 40000, 1, 65535);
  src.set(1, 0, 50000, 32768, 32767, 40000);
  src.set(2, 0, 7, 65535, 0, 0);
  HslRangeSettings s;
  s.enabled = false;
  FakeHost host;
  Image16 out(4, 1);  // one column beyond the source
  out.set(3, 0, 9, 9, 9, 9);
  HslRangeSelectionFilter<HostArray<Pixel16>, HostArray<Pixel16>, HostArray<Pixel16>>(
      &host, src.array, out.array, src.array, s)
      .render(0, 1);
  const double f0 = 65535 * (1.0 / 65535), f1 = 40000 * (1.0 / 65535);
  expect_channels(out.at(0, 0), std::trunc(65535 * f0), std::trunc(40000 * f0), std::trunc(1 * f0),
                  std::trunc(65535 * f0));
  expect_channels(out.at(1, 0), std::trunc(50000 * f1), std::trunc(32768 * f1),
                  std::trunc(32767 * f1), std::trunc(40000 * f1));
  expect_channels(out.at(2, 0), 0, 0, 0, 0);
  expect_channels(out.at(3, 0), 0, 0, 0, 0);
}

TEST(RotateRows, SixteenBitHalfPixelShiftMeansFourSourcePixels) {
  // angle 0, output one column narrower and one row shorter: u = x + 0.5,
  // v = y + 0.5, every weight 0.25; channels above 32767 included.
  FakeHost host;
  Image16 src(3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) src.set(x, y, 20000 * x + 1, 30000 * y + 3, 16000 * (x + y), 65535);
  Image16 out(2, 2);
  RotateImageFilter<HostArray<Pixel16>, DoublePixel<65535>> filter(&host, src.array, out.array, 0.0,
                                                                   kEdgeClamp);
  ASSERT_EQ(filter.render(0, 1), host.status_ok());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      SCOPED_TRACE(x + 10 * y);
      // mean of the four: 20000 (x + 0.5) + 1, 30000 (y + 0.5) + 3, 16000 (x + y + 1)
      expect_channels(out.at(x, y), std::trunc(20000 * (x + 0.5) + 1),
                      std::trunc(30000 * (y + 0.5) + 3), 16000 * (x + y + 1), 65535);
    }
}

}  // namespace
