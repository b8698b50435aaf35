/*
 * Checks the pixel helpers one by one: storing doubles into 8-bit, 16-bit and float channels,
 * straight and premultiplied alpha, colour mixing and weighted luminance, the RGB and HSL
 * conversions, the transfer curve, the linear-light tables and their lookups, edge-index modes,
 * top-down and bottom-up addressing, and the pixel scale of a view. Most expected values are built
 * in the test from the same formula and compared exactly; only results that go through pow get a
 * tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "filters/edge_mode.h"
#include "filters/linear_light.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"

namespace {

// pow may differ in its last bits between the maths libraries of the builds.
constexpr double kPowTolerance = 1e-12;

using D8 = DoublePixel<255>;
using DF = DoublePixel<1>;

// Builds a pixel of any type through its own set, so stores into integer channels truncate and
// saturate as in the code under test.
template <class P>
P make(double r, double g, double b, double a) {
  P p;
  p.set(r, g, b, a);
  return p;
}

template <class P>
void expect_pixel(const P& p, double r, double g, double b, double a) {
  // Channels are widened to double so integer and float pixels compare the same way.
  EXPECT_EQ(static_cast<double>(p.red()), r);
  EXPECT_EQ(static_cast<double>(p.green()), g);
  EXPECT_EQ(static_cast<double>(p.blue()), b);
  EXPECT_EQ(static_cast<double>(p.alpha()), a);
}

// Integer stores truncate towards zero, saturate at the type's ends and turn NaN into 0; float
// stores only round to single precision.
TEST(PixelStore, IntegerChannelsTruncateSaturateAndZeroNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(store_channel<unsigned char>(127.9), 127);
  EXPECT_EQ(store_channel<unsigned char>(255.0), 255);
  EXPECT_EQ(store_channel<unsigned char>(300.0), 255);
  EXPECT_EQ(store_channel<unsigned char>(-3.0), 0);
  EXPECT_EQ(store_channel<unsigned char>(nan), 0);
  EXPECT_EQ(store_channel<unsigned short>(65534.99), 65534);
  EXPECT_EQ(store_channel<unsigned short>(70000.0), 65535);
  EXPECT_EQ(store_channel<unsigned short>(-1e300), 0);
  EXPECT_EQ(store_channel<float>(0.1), 0.1f);
  EXPECT_EQ(store_channel<float>(-2.0), -2.0f);
}

TEST(PixelOps, UnpremultiplyKeepsColourAtAlphaZero) {
  // Alpha 0 would divide by zero, so the colour is kept as it was.
  D8 p = make<D8>(10, 20, 30, 0);
  p.unpremultiply();
  expect_pixel(p, 10, 20, 30, 0);
  // Alpha 127.5 of 255 doubles each colour channel.
  D8 q = make<D8>(50, 25, 0, 127.5);
  q.unpremultiply();
  expect_pixel(q, 50 * (255 / 127.5), 25 * (255 / 127.5), 0, 127.5);
}

TEST(PixelOps, UnpremultiplyRaisingAlpha) {
  // Red 300 lies above full scale; alpha ends at 255 and the colour, divided by 1, stays
  // unchanged.
  D8 bright = make<D8>(300, 10, 10, 100);
  bright.unpremultiply_raising_alpha();
  expect_pixel(bright, 300, 10, 10, 255);

  // Alpha 50 is below red 100, so alpha is raised to 100 and colour divided by 100 / 255: red 255,
  // green 127.5.
  D8 raised = make<D8>(100, 50, 0, 50);
  raised.unpremultiply_raising_alpha();
  const double f = 255.0 / 100.0;
  expect_pixel(raised, 100 * f, 50 * f, 0, 100);
  EXPECT_NEAR(raised.red(), 255, 1e-12);
  EXPECT_NEAR(raised.green(), 127.5, 1e-12);

  // A negative alpha on black becomes full alpha 255.
  D8 black_negative = make<D8>(0, 0, 0, -5);
  black_negative.unpremultiply_raising_alpha();
  expect_pixel(black_negative, 0, 0, 0, 255);

  // Alpha 100 already covers the largest colour 50, so this is a plain unpremultiply.
  D8 plain = make<D8>(50, 25, 0, 100);
  plain.unpremultiply_raising_alpha();
  expect_pixel(plain, 50 * (255 / 100.0), 25 * (255 / 100.0), 0, 100);

  D8 transparent = make<D8>(0, 0, 0, 0);
  transparent.unpremultiply_raising_alpha();
  expect_pixel(transparent, 0, 0, 0, 0);
}

TEST(PixelOps, MixAndLuminance) {
  D8 a = make<D8>(200, 100, 0, 255);
  const D8 b = make<D8>(0, 50, 100, 10);
  // mix_color gives other + (this − other) × t per colour channel and keeps this pixel's alpha: t
  // = 1 keeps a, t = 0 takes b's colour.
  D8 keep = a;
  keep.mix_color(b, 1.0);
  expect_pixel(keep, 200, 100, 0, 255);
  D8 other = a;
  other.mix_color(b, 0.0);
  expect_pixel(other, 0, 50, 100, 255);
  a.mix_color(b, 0.25);
  expect_pixel(a, 0 + (200 - 0) * 0.25, 50 + (100 - 50) * 0.25, 100 + (0 - 100) * 0.25, 255);

  // The weights sum to 1, so white at full alpha gives the channel maximum in either depth.
  EXPECT_EQ(make<D8>(255, 255, 255, 255).luminance_alpha(), 255.0);
  EXPECT_EQ(make<DF>(1, 1, 1, 1).luminance_alpha(), 1.0);
  EXPECT_EQ(make<D8>(255, 40, 3, 0).luminance_alpha(), 0.0);
  // An 8-bit pixel scales the weighted sum by alpha / 255: here 51 / 255 = 0.2.
  const Pixel8 packed = make<Pixel8>(10, 20, 30, 51);
  EXPECT_EQ(packed.luminance_alpha(),
            ((0.292687786 * 10 + 0.552149646 * 20) + 0.155162568 * 30) * (51 / 255.0));
}

TEST(ColourSpace, RgbToHsl) {
  // Hue is measured in sixths of a turn from 0 to 6, so pure blue has hue 4.
  const Hsl grey = rgb_to_hsl(0.5, 0.5, 0.5);
  EXPECT_EQ(grey.hue, 0);
  EXPECT_EQ(grey.saturation, 0);
  EXPECT_EQ(grey.lightness, 0.5);
  const Hsl blue = rgb_to_hsl(0, 0, 1);
  EXPECT_EQ(blue.hue, 4);
  EXPECT_EQ(blue.saturation, 1);
  EXPECT_EQ(blue.lightness, 0.5);
  // With red largest the hue (g − b) / (max − min) is negative and 6 is added.
  const Hsl magenta_ish = rgb_to_hsl(0.8, 0.2, 0.6);  // red is max, negative hue wraps
  EXPECT_EQ(magenta_ish.hue, (0.2 - 0.6) / (0.8 - 0.2) + 6);
  EXPECT_EQ(magenta_ish.saturation, (0.8 - 0.2) / (2 - 0.8 - 0.2));
  // Red and green tie for the largest, and red's formula is used: hue 1.
  const Hsl tie = rgb_to_hsl(0.6, 0.6, 0.2);  // red wins the tie with green
  EXPECT_EQ(tie.hue, (0.6 - 0.2) / (0.6 - 0.2));
}

TEST(ColourSpace, RgbToHslOutOfRangeColoursGetSaturationZero) {
  // max + min = 0 with max != min
  const Hsl dark = rgb_to_hsl(0.5, -0.5, 0.0);
  // max + min = 0 would divide by zero, so saturation is 0 and lightness 0.
  EXPECT_EQ(dark.saturation, 0);
  EXPECT_EQ(dark.lightness, 0);
  EXPECT_EQ(dark.hue, (-0.5 - 0.0) / 1.0 + 6);
  // max + min = 2 with max != min
  const Hsl bright = rgb_to_hsl(1.5, 0.5, 1.0);
  // Here 2 − max − min = 0, the other divisor, so saturation is again 0.
  EXPECT_EQ(bright.saturation, 0);
  EXPECT_EQ(bright.lightness, 1);
  // Red 1.5 is largest: (0.5 − 1.0) / 1 + 6 = 5.5.
  EXPECT_EQ(bright.hue, 5.5);
}

TEST(ColourSpace, HslToRgb) {
  const Rgb red = hsl_to_rgb(0, 1, 0.5);
  EXPECT_EQ(red.red, 1);
  EXPECT_EQ(red.green, 0);
  EXPECT_EQ(red.blue, 0);
  // Hue 6 wraps to red, like hue 0.
  const Rgb wrapped = hsl_to_rgb(6, 1, 0.5);
  EXPECT_EQ(wrapped.red, 1);
  EXPECT_EQ(wrapped.green, 0);
  EXPECT_EQ(wrapped.blue, 0);
  // Zero saturation gives grey; 0.1 comes back rounded to float.
  const Rgb grey = hsl_to_rgb(3, 0, 0.1);
  EXPECT_EQ(grey.red, 0.10000000149011612);
  EXPECT_EQ(grey.green, 0.10000000149011612);
  EXPECT_EQ(grey.blue, 0.10000000149011612);
  // hue 0.5, s 0.5, l 0.25: m2 = 0.375, m1 = 0.125
  const Rgb mixed = hsl_to_rgb(0.5, 0.5, 0.25);
  EXPECT_EQ(mixed.red, 0.375);
  EXPECT_EQ(mixed.green, static_cast<float>(0.125 + 0.25 * 0.5));
  EXPECT_EQ(mixed.blue, 0.125);
  // results are single-precision values
  const Rgb light = hsl_to_rgb(1.3, 0.7, 0.6);
  // Every channel holds a value exactly representable as a float.
  EXPECT_EQ(light.blue, static_cast<float>(light.blue));
  EXPECT_EQ(light.green, static_cast<float>(0.7 + 0.6 - 0.7 * 0.6));
}

TEST(TransferCurve, BranchesAndEnds) {
  // Both ends of the curve map to themselves, scaled by the channel maximum, so 255 stays 255 for
  // an 8-bit scale.
  EXPECT_EQ(DF::from_linear_value(0), 0);
  EXPECT_NEAR(D8::from_linear_value(255), 255, kPowTolerance * 255);
  EXPECT_NEAR(DF::from_linear_value(0.018), 1.099 * std::pow(0.018, 0.45) - 0.099, kPowTolerance);
  // 0.018 already takes the power branch, whose value there lies just above 4.5 × 0.018 = 0.081.
  EXPECT_GT(DF::from_linear_value(0.018), 0.081);
  EXPECT_EQ(DF::from_linear_value(0.01), 4.5 * 0.01);
  // Negative values take the linear branch with slope 4.5.
  EXPECT_EQ(DF::from_linear_value(-0.5), 4.5 * -0.5);

  // 0.081 is on the linear side of the inverse curve.
  EXPECT_EQ(DF::to_linear_value(0.081), 0.081 / 4.5);
  EXPECT_NEAR(DF::to_linear_value(1), 1, kPowTolerance);
  EXPECT_NEAR(D8::to_linear_value(255), 255, kPowTolerance * 255);
  EXPECT_NEAR(DF::to_linear_value(0.5), std::pow((0.5 + 0.099) / 1.099, 2.2222222222222223),
              kPowTolerance);
  EXPECT_EQ(DF::to_linear_value(-0.2), -0.2 / 4.5);

  D8 p = make<D8>(0, 255, 128, 77);
  p.to_linear();
  // to_linear changes colour only; alpha stays 77.
  EXPECT_EQ(p.alpha(), 77);
  EXPECT_NEAR(p.blue(), 255 * std::pow((128 / 255.0 + 0.099) / 1.099, 1 / 0.45), kPowTolerance * 255);
}

TEST(LinearLightTables, IdentityAndCurveEntries) {
  std::vector<float> decode(kLinearLightTableSize), encode(kLinearLightTableSize);
  // Index i stands for i × max / 32767; with false both tables are that identity, so 16447 maps to
  // just under 128.
  fill_linear_light_tables<Pixel8>(decode.data(), encode.data(), false);
  EXPECT_EQ(decode[0], 0.0f);
  EXPECT_EQ(decode[32767], 255.0f);
  EXPECT_EQ(encode[32767], 255.0f);
  EXPECT_EQ(decode[16447], static_cast<float>(16447 * 255.0 / 32767));

  // With true decode follows the inverse curve and encode the forward curve, scaled to 65535.
  fill_linear_light_tables<Pixel16>(decode.data(), encode.data(), true);
  EXPECT_EQ(decode[0], 0.0f);
  EXPECT_EQ(encode[0], 0.0f);
  EXPECT_NEAR(decode[32767], 65535.0f, 65535 * 1e-6);
  EXPECT_NEAR(encode[32767], 65535.0f, 65535 * 1e-6);
  // 100 / 32767 lies below 0.018 and 0.081: linear branches
  EXPECT_EQ(encode[100], static_cast<float>(65535 * (4.5 * (100.0 / 32767))));
  EXPECT_EQ(decode[100], static_cast<float>(65535 * ((100.0 / 32767) / 4.5)));
  EXPECT_NEAR(decode[20000], 65535 * std::pow((20000.0 / 32767 + 0.099) / 1.099, 1 / 0.45),
              65535 * 1e-6);
}

TEST(Lookup, TruncatesAndClampsTheIndex) {
  std::vector<float> decode(kLinearLightTableSize), encode(kLinearLightTableSize);
  fill_linear_light_tables<Pixel8>(decode.data(), encode.data(), false);
  const Pixel8 host = make<Pixel8>(255, 0, 128, 9);
  D8 out = make<D8>(1, 2, 3, 4);
  // 128 × 32767 / 255 = 16447.75 truncates to index 16447, which decodes to 127.99..., and storing
  // that into 8 bits gives 127.
  out.lookup_pixel_color(host, decode.data(), kLinearLightTableSize);
  EXPECT_EQ(out.red(), 255.0);
  EXPECT_EQ(out.green(), 0.0);
  EXPECT_EQ(out.blue(), static_cast<float>(16447 * 255.0 / 32767));  // 128 -> 127.99...
  // The lookup sets colour only: alpha keeps out's 4, not the host pixel's 9.
  EXPECT_EQ(out.alpha(), 4);
  Pixel8 stored;
  stored.set_from(out);
  EXPECT_EQ(stored.blue(), 127);

  // channels beyond the range read the table's ends instead of past them
  D8 wild = make<D8>(300, -5, std::numeric_limits<double>::quiet_NaN(), 0);
  // Indices above the table clamp to its last entry, and negative or NaN ones to entry 0.
  wild.lookup_color(wild, encode.data(), kLinearLightTableSize);
  EXPECT_EQ(wild.red(), 255.0);
  EXPECT_EQ(wild.green(), 0.0);
  EXPECT_EQ(wild.blue(), 0.0);
}

TEST(PixelOps, ClampColourAndRaiseAlpha) {
  D8 p = make<D8>(-3, 256, 100, 300);
  // Only colour is clamped; alpha 300 stays.
  p.clamp_color(0, 255);
  expect_pixel(p, 0, 255, 100, 300);
  D8 q = make<D8>(1, 5, 9, 0);
  // With the lower bound above the upper one, every channel ends at the upper bound, 2.
  q.clamp_color(8, 2);
  expect_pixel(q, 2, 2, 2, 0);

  D8 r = make<D8>(200, 10, 10, 100);
  // Alpha rises to the largest colour channel when that is higher; 250 already is.
  r.raise_alpha_to_color();
  EXPECT_EQ(r.alpha(), 200);
  D8 s = make<D8>(200, 10, 10, 250);
  s.raise_alpha_to_color();
  EXPECT_EQ(s.alpha(), 250);
  DF f = make<DF>(3.0, 0, 0, 0.5);
  // In the float depth the raised alpha stops at 1, though red is 3.
  f.raise_alpha_to_color();
  EXPECT_EQ(f.alpha(), 1.0);
}

TEST(EdgeModes, MapsOutsideIndices) {
  struct Case {
    int mode, index, size, expected;
  };
  // Mode 1 clamps; mode 2 mirrors with period 2n, repeating the edge pixel (10 → 9, 20 → 0); mode
  // 3 wraps modulo n; other modes leave the index alone. Size 1 maps every index to 0.
  const Case cases[] = {
      {1, -1, 10, 0},  {1, 10, 10, 9},  {1, -500, 10, 0}, {1, 77, 10, 9},
      {2, 10, 10, 9},  {2, 11, 10, 8},  {2, 19, 10, 0},   {2, 20, 10, 0},  {2, 21, 10, 1},
      {2, -1, 10, 0},  {2, -2, 10, 1},  {2, -10, 10, 9},  {2, -11, 10, 9}, {2, -20, 10, 0},
      {3, 10, 10, 0},  {3, 23, 10, 3},  {3, -1, 10, 9},   {3, -10, 10, 0}, {3, -11, 10, 9},
      {1, 5, 1, 0},    {2, -7, 1, 0},   {2, 8, 1, 0},     {3, -3, 1, 0},   {3, 4, 1, 0},
      {7, -4, 10, -4}, {0, 12, 10, 12},
  };
  // Every index here lies outside, so apply_edge_mode returns false while still rewriting it.
  for (const Case& c : cases) {
    int index = c.index;
    EXPECT_FALSE(apply_edge_mode(&index, c.size, c.mode));
    EXPECT_EQ(index, c.expected) << "mode " << c.mode << " index " << c.index;
  }
  // Inside indices return true unchanged in every mode.
  for (int mode = 0; mode <= 4; ++mode) {
    int first = 0, last = 9;
    EXPECT_TRUE(apply_edge_mode(&first, 10, mode));
    EXPECT_TRUE(apply_edge_mode(&last, 10, mode));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 9);
  }
  // 2147483647 with size 2^30 reaches the largest int, where twice the size no longer fits in 32
  // bits.
  int huge = 2147483647;
  apply_edge_mode(&huge, 1 << 30, kEdgeMirror);
  EXPECT_EQ(huge, 0);  // the doubled period does not wrap in 32 bits
}

TEST(EdgeModes, UnknownModesBecomeClamp) {
  // Modes 2 and 3 pass through; 0, 4, negatives and anything else become clamp.
  EXPECT_EQ(checked_edge_mode(0), kEdgeClamp);
  EXPECT_EQ(checked_edge_mode(4), kEdgeClamp);
  EXPECT_EQ(checked_edge_mode(-2), kEdgeClamp);
  EXPECT_EQ(checked_edge_mode(2), kEdgeMirror);
  EXPECT_EQ(checked_edge_mode(3), kEdgeRepeat);
}

TEST(PixelArrays, AddressingTopDownAndBottomUp) {
  Pixel16 block[6];
  for (int i = 0; i < 6; ++i) block[i].set(i, 0, 0, 0);
  // memory holds rows bottom-up: the last memory row is the array's top row
  auto up = make_bottom_up_array<HostArray<Pixel16>>(block, 3, 2);
  // Three 8-byte pixels per row, stepping backwards through memory.
  EXPECT_EQ(up.row_stride, -24);
  // Row 0 is memory row 1, so pixel (0, 0) is block[3] and pixel (2, 1) is block[2].
  EXPECT_EQ(up.pixel(0, 0).red(), 3);
  EXPECT_EQ(up.pixel(2, 1).red(), 2);
  auto down = make_top_down_array<HostArray<Pixel16>>(block, 3, 2, 4, 5);
  // Offsets are recorded but pixel still takes array-local coordinates: (1, 1) is block[4].
  EXPECT_EQ(down.pixel(1, 1).red(), 4);
  EXPECT_EQ(down.x_offset, 4);
  EXPECT_TRUE(down.has_pixels());
  HostArray<Pixel16> empty;
  EXPECT_FALSE(empty.has_pixels());
  EXPECT_EQ(empty.pixel_aspect, 1.0);
  EXPECT_FALSE(empty.valid);
}

// The pixel scale of a view is each quotient rounded to single precision:
// 1 / 0.37 becomes 2.7027027606964111, not 2.7027027027027026.
TEST(PixelScale, QuotientsRoundedToSinglePrecision) {
  // Only these three fields feed the scale: x is pixel_aspect / render_scale_x, y is 1 /
  // render_scale_y.
  struct View {
    double pixel_aspect = 1.5, render_scale_x = 0.37, render_scale_y = 0.37;
  } view;
  EXPECT_EQ(pixel_scale_x(view), static_cast<double>(static_cast<float>(1.5 / 0.37)));
  EXPECT_EQ(pixel_scale_y(view), static_cast<double>(static_cast<float>(1 / 0.37)));
  EXPECT_NE(pixel_scale_y(view), 1 / 0.37);
}

}  // namespace
