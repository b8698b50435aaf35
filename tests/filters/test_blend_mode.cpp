#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "filters/blend_mode.h"
#include "filters/pixel.h"

namespace {

// The expected values were worked out by hand in decimals; the compositor's
// rounding order changes their last few binary digits only.
constexpr double kHandTolerance = 1e-9;

struct BlendCase {
  int mode;
  double expected[4];
};

template <class P>
P pixel(const double (&v)[4], double scale) {
  P p;
  p.set(v[0] * scale, v[1] * scale, v[2] * scale, v[3] * scale);
  return p;
}

template <int Max>
void check_table(const double (&bg)[4], const double (&fg)[4], const std::vector<BlendCase>& cases) {
  const double scale = Max / 255.0;
  for (const BlendCase& c : cases) {
    DoublePixel<Max> b = pixel<DoublePixel<Max>>(bg, scale);
    const DoublePixel<Max> f = pixel<DoublePixel<Max>>(fg, scale);
    blend_pixel(b, f, c.mode);
    const double got[4] = {b.red(), b.green(), b.blue(), b.alpha()};
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(got[i], c.expected[i] * scale, kHandTolerance * c.expected[i] * scale + 1e-12)
          << "Max " << Max << " mode " << c.mode << " (" << kBlendModeLabels[c.mode - 1]
          << ") channel " << i;
  }
}

// "divide" and the HSL modes written out from their formulas on one pixel
// pair in 8-bit units: the compositor's divisions by Max as products with
// 1/Max, and every result of hsl_to_rgb rounded to single precision as that
// conversion states (rgb_to_hsl does not round). Their rows below come from
// here rather than from decimals worked by hand, which cannot follow the
// single-precision roundings.
struct Hsl3 {
  double h, s, l;
};

Hsl3 hsl_of(double r, double g, double b) {
  const double mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
  const double l = 0.5 * (mx + mn);
  if (mx == mn) return {0, 0, l};
  const double d = mx - mn;
  const double s = l <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  double h = r == mx ? (g - b) / d : g == mx ? (b - r) / d + 2 : (r - g) / d + 4;
  if (h < 0) h += 6;
  return {h, s, l};
}

void rgb_of(const Hsl3& c, double (&rgb)[3]) {
  const double m2 = c.l <= 0.5 ? (1 + c.s) * c.l : c.s + c.l - c.s * c.l, m1 = 2 * c.l - m2;
  auto v = [&](double t) {
    if (t < 0) t += 6;
    if (t > 6) t -= 6;
    if (t < 1) return m1 + (m2 - m1) * t;
    if (t < 3) return m2;
    if (t < 4) return m1 + (m2 - m1) * (4 - t);
    return m1;
  };
  rgb[0] = static_cast<float>(c.s == 0 ? c.l : v(c.h + 2));
  rgb[1] = static_cast<float>(c.s == 0 ? c.l : v(c.h));
  rgb[2] = static_cast<float>(c.s == 0 ? c.l : v(c.h - 2));
}

// Alpha raised to the brightest colour, else the colour divided by alpha.
void raise_and_straighten(double (&p)[4], double max) {
  const double m = std::fmax(p[0], std::fmax(p[1], p[2]));
  if (m > p[3]) {
    if (m >= max) {
      p[3] = max;
    } else if (m == 0) {
      p[3] = max;
    } else {
      for (int i = 0; i < 3; ++i) p[i] = p[i] * (max / m);
      p[3] = m;
    }
  } else if (p[3] > 0) {
    for (int i = 0; i < 3; ++i) p[i] = p[i] * (max / p[3]);
  }
}

BlendCase from_formula(int mode, const double (&bg)[4], const double (&fg)[4]) {
  const double max = 255, inv = 1 / max;
  const double ba = bg[3], fa = fg[3];
  double p[4];
  double bp[3], fp[3];
  for (int i = 0; i < 3; ++i) {
    bp[i] = bg[i] * (ba / max);
    fp[i] = fg[i] * (fa / max);
  }
  if (mode == kBlendDivide) {
    for (int i = 0; i < 3; ++i) {
      const double d = bp[i] / (fp[i] * inv + 0.0001);
      p[i] = bp[i] + (d - bp[i]) * (fa * inv);
    }
    p[3] = ba;
  } else {
    const Hsl3 b = hsl_of(bp[0] * inv, bp[1] * inv, bp[2] * inv);
    const Hsl3 f = hsl_of((fg[0] * inv) * (fa * inv), (fg[1] * inv) * (fa * inv), (fg[2] * inv) * (fa * inv));
    Hsl3 chosen = b;
    if (mode == kBlendHue) chosen = {f.h, f.s == 0 ? 0 : b.s, b.l};
    if (mode == kBlendSaturation) chosen = {b.h, f.s, b.l};
    if (mode == kBlendColor) chosen = {f.h, f.s, b.l};
    if (mode == kBlendLuminosity) chosen = {f.h, b.s, f.l};
    double rgb[3];
    rgb_of(chosen, rgb);
    for (int i = 0; i < 3; ++i) {
      p[i] = bp[i] + (rgb[i] * max - bp[i]) * (fa * inv);
      p[i] = p[i] + fp[i] * (1 - ba * inv);
    }
    p[3] = ba + fa * (1 - ba * inv);
  }
  raise_and_straighten(p, max);
  return {mode, {p[0], p[1], p[2], p[3]}};
}

// Every mode and "(none) replace" on two pixel pairs, in all three depths (the
// 16-bit and float depths give the 8-bit results scaled by their Max).
TEST(BlendPixel, AllModesOnTwoPairs) {
  const double bg1[4] = {102, 51, 204, 204};
  const double fg1[4] = {51, 153, 255, 127.5};
  const std::vector<BlendCase> semi_transparent = {
{1, {73.6666666666667, 107.666666666667, 232.333333333333, 229.5}},
      {2, {66.9375, 73.3125, 181.6875, 204}},
      {3, {120.658536585366, 128.121951219512, 255, 209.1}},
      {4, {77.775, 75.225, 293.25, 204}},
      {5, {107.1, 117.3, 290.7, 255}},
      {6, {70.125, 0, 44.625, 204}},
      {7, {60.0666666666667, 53.2666666666667, 209.666666666667, 229.5}},
      from_formula(8, bg1, fg1),
      {9, {70.125, 44.625, 44.625, 204}},
      {10, {113.475, 116.025, 159.375, 204}},
      {11, {102, 95.625, 204, 204}},
      {12, {66.9375, 51, 181.6875, 204}},
      {13, {102, 51, 204, 204}},
      {14, {51, 153, 255, 127.5}},
      from_formula(15, bg1, fg1),
      from_formula(16, bg1, fg1),
      from_formula(17, bg1, fg1),
      from_formula(18, bg1, fg1),
      {19, {102, 51, 204, 255}},
      {20, {102, 51, 204, 134.513786118}},
      {21, {102, 51, 204, 55.5889711056}},
      {22, {102, 51, 204, 69.486213882}},
      {23, {51, 153, 255, 127.5}}
  };
  const double bg2[4] = {200, 120, 40, 255};
  const double fg2[4] = {30, 240, 90, 200};
  const std::vector<BlendCase> opaque_background = {
{1, {66.6666666666667, 214.117647058824, 79.2156862745098, 255}},
      {2, {69.7333604722166, 170.369767284076, 62.5795508514825, 255}},
      {3, {205.074971164937, 219.653979238754, 99.5155709342561, 255}},
      {4, {167.012687427912, 203.044982698962, 30.7727797001153, 255}},
      {5, {223.529411764706, 308.235294117647, 110.588235294118, 255}},
      {6, {176.470588235294, 0, 0, 255}},
      {7, {61.5916955017301, 114.463667820069, 19.7001153402537, 255}},
      from_formula(8, bg2, fg2),
      {9, {176.470588235294, 68.2352941176471, 30.5882352941176, 255}},
      {10, {186.620530565167, 131.072664359862, 88.4429065743945, 255}},
      {11, {200, 188.235294117647, 70.5882352941177, 255}},
      {12, {61.5916955017301, 120, 40, 255}},
      {13, {200, 120, 40, 255}},
      {14, {30, 240, 90, 200}},
      from_formula(15, bg2, fg2),
      from_formula(16, bg2, fg2),
      from_formula(17, bg2, fg2),
      from_formula(18, bg2, fg2),
      {19, {200, 120, 40, 255}},
      {20, {200, 120, 40, 133.226525694118}},
      {21, {200, 120, 40, 121.773474305882}},
      {22, {200, 120, 40, 121.773474305882}},
      {23, {30, 240, 90, 200}}
  };
  check_table<255>(bg1, fg1, semi_transparent);
  check_table<255>(bg2, fg2, opaque_background);
  check_table<65535>(bg1, fg1, semi_transparent);
  check_table<65535>(bg2, fg2, opaque_background);
  check_table<1>(bg1, fg1, semi_transparent);
  check_table<1>(bg2, fg2, opaque_background);
}

using D8 = DoublePixel<255>;

D8 px(double r, double g, double b, double a) {
  D8 p;
  p.set(r, g, b, a);
  return p;
}

void expect_near(const D8& p, double r, double g, double b, double a) {
  EXPECT_NEAR(p.red(), r, kHandTolerance * 255);
  EXPECT_NEAR(p.green(), g, kHandTolerance * 255);
  EXPECT_NEAR(p.blue(), b, kHandTolerance * 255);
  EXPECT_NEAR(p.alpha(), a, kHandTolerance * 255);
}

TEST(BlendPixel, NamedCases) {
  D8 b = px(0, 0, 255, 255);
  blend_pixel(b, px(255, 0, 0, 255), kBlendNormal);  // opaque red over opaque blue
  expect_near(b, 255, 0, 0, 255);

  b = px(10, 20, 30, 255);
  blend_pixel(b, px(200, 100, 50, 0), kBlendNormal);
  expect_near(b, 10, 20, 30, 255);

  b = px(10, 20, 30, 0);
  blend_pixel(b, px(200, 100, 50, 0), kBlendNormal);  // nothing to divide by
  expect_near(b, 0, 0, 0, 0);

  b = px(128, 128, 128, 255);
  blend_pixel(b, px(128, 128, 128, 255), kBlendScreen);
  expect_near(b, 191.749019607843, 191.749019607843, 191.749019607843, 255);

  // "divide" by an opaque colour: 40 / (Fc / 255 + 0.0001) per channel; green
  // (509) exceeds Max, so alpha stays Max and the colour is kept as it is.
  b = px(40, 40, 40, 255);
  blend_pixel(b, px(90, 20, 200, 255), kBlendDivide);
  expect_near(b, 40 / (90 / 255.0 + 0.0001), 40 / (20 / 255.0 + 0.0001), 40 / (200 / 255.0 + 0.0001), 255);
  b = px(40, 40, 40, 255);  // divide by black is huge, alpha raised
  blend_pixel(b, px(0, 0, 0, 255), kBlendDivide);
  expect_near(b, 400000, 400000, 400000, 255);

  b = px(100, 50, 20, 200);
  blend_pixel(b, px(255, 255, 255, 0), kBlendLighten);
  expect_near(b, 100, 50, 20, 200);
  b = px(100, 50, 20, 0);
  blend_pixel(b, px(255, 255, 255, 0), kBlendDarken);
  expect_near(b, 0, 0, 0, 0);

  // equal weighted luminance keeps the background
  b = px(10, 20, 30, 255);
  blend_pixel(b, px(10, 20, 30, 255), kBlendMaximum);
  blend_pixel(b, px(10, 20, 30, 255), kBlendMinimum);
  expect_near(b, 10, 20, 30, 255);

  b = px(0, 0, 0, 250);
  blend_pixel(b, px(255, 255, 255, 255), kBlendAlphaAdd);
  expect_near(b, 0, 0, 0, 255);
  b = px(0, 0, 0, 5);
  blend_pixel(b, px(255, 255, 255, 255), kBlendAlphaSub);
  expect_near(b, 0, 0, 0, 0);

  // an opaque grey over an opaque colour: a grey of the background's lightness
  b = px(255, 0, 0, 255);
  blend_pixel(b, px(100, 100, 100, 255), kBlendHue);
  const double grey = static_cast<float>(0.5) * 255.0;
  expect_near(b, grey, grey, grey, 255);

  for (int mode : {0, 23, 40, -3}) {
    b = px(1, 2, 3, 4);
    blend_pixel(b, px(50, 60, 70, 80), mode);
    expect_near(b, 50, 60, 70, 80);
  }
}

TEST(BlendPixel, HslModesStayFiniteForOutOfRangeColours) {
  for (int mode = kBlendHue; mode <= kBlendLuminosity; ++mode) {
    DoublePixel<1> b;
    b.set(1.5, 0.5, 1.0, 1.0);  // lightness 1 with max != min
    DoublePixel<1> f;
    f.set(0.5, -0.5, 0.0, 1.0);  // lightness 0 with max != min
    blend_pixel(b, f, mode);
    EXPECT_TRUE(std::isfinite(b.red()) && std::isfinite(b.green()) && std::isfinite(b.blue()) &&
                std::isfinite(b.alpha()))
        << "mode " << mode;
  }
}

// Float channels above Max (1): "screen" takes the brighter colour where both
// exceed Max and its formula elsewhere; the modes whose formula can fall below
// 0 there give 0 instead. Opaque pixels, so the premultiplied colours are the
// straight ones.
TEST(BlendPixel, FloatColoursAboveMax) {
  struct Case {
    int mode;
    double background[3];
    double foreground[3];
    double expected[3];
  };
  const Case cases[] = {
      // red, green: both above 1, the larger; blue: f + b x (1 - f) = 4 + 0.5 x (1 - 4)
      {kBlendScreen, {4, 100, 0.5}, {2, 100, 4}, {4, 100, 2.5}},
      // one of the two within 0..1: 0.5 + 4 x (1 - 0.5), 100 + 1 x (1 - 100)
      {kBlendScreen, {4, 1, 0}, {0.5, 100, 100}, {2.5, 1, 100}},
      // (1 - b) x f + b x (1 - f): 4 + 4 - 32 < 0, (1 - 100) x 0.5 + 100 x 0.5,
      // 0.4 x 100 + 0.6 x (1 - 100) < 0
      {kBlendExclusion, {4, 100, 0.6}, {4, 0.5, 100}, {0, 0.5, 0}},
      // w = 4: f + (b - f) x (1 - 4): 4 - 96 x 3 < 0, 0.5 - 0.5 x 3 < 0, 0.5 + 0.25 x 3
      {kBlendMaxWeight, {100, 1, 0.25}, {4, 0.5, 0.5}, {0, 0, 1.25}},
      // A grey of lightness 0.25 takes the saturation (1.5 / (2 - 1.5) = 3) of
      // a red above 1: m2 = (1 + 3) x 0.25 = 1, m1 = 0.5 - 1 < 0 for green and blue.
      {kBlendSaturation, {0.25, 0.25, 0.25}, {1.5, 0, 0}, {1, 0, 0}},
      {kBlendColor, {0.25, 0.25, 0.25}, {1.5, 0, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    DoublePixel<1> b;
    b.set(c.background[0], c.background[1], c.background[2], 1);
    DoublePixel<1> f;
    f.set(c.foreground[0], c.foreground[1], c.foreground[2], 1);
    blend_pixel(b, f, c.mode);
    const double got[4] = {b.red(), b.green(), b.blue(), b.alpha()};
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(got[i], c.expected[i], kHandTolerance * (1 + c.expected[i]))
          << kBlendModeLabels[c.mode - 1] << " channel " << i;
    EXPECT_EQ(got[3], 1.0) << kBlendModeLabels[c.mode - 1];
  }
}

// No mode turns two non-negative colours negative, whatever their size.
TEST(BlendPixel, NonNegativeColoursStayNonNegative) {
  const double values[] = {0, 0.3, 0.6, 1, 1.5, 4, 100};
  const double alphas[] = {0, 0.5, 1};
  for (int mode = 0; mode <= kBlendReplace; ++mode)
    for (double b0 : values)
      for (double f0 : values)
        for (double f1 : values)
          for (double ba : alphas)
            for (double fa : alphas) {
              DoublePixel<1> b;
              b.set(b0, 0.6, f1 > 1 ? 0.3 : 4, ba);
              DoublePixel<1> f;
              f.set(f0, f1, 1.5, fa);
              blend_pixel(b, f, mode);
              ASSERT_TRUE(b.red() >= 0 && b.green() >= 0 && b.blue() >= 0 && b.alpha() >= 0)
                  << "mode " << mode << " background " << b0 << " foreground " << f0 << ", " << f1
                  << " alphas " << ba << ", " << fa << ": " << b.red() << " " << b.green() << " "
                  << b.blue();
            }
}

}  // namespace

// Float colours beyond every bound (a huge gain or contrast gives infinities):
// a foreground of alpha 0 adds nothing however bright, so every colour mode
// leaves an opaque background as it is; the alpha modes take a luminance
// times alpha of 0 (add and sub keep alpha 1, mult and replace give 0).
TEST(BlendPixel, InfiniteColourWithoutAlphaAddsNothing) {
  const double inf = INFINITY;
  for (int mode = kBlendNormal; mode <= kBlendAlphaReplace; ++mode) {
    if (mode == kBlendMaximum || mode == kBlendMinimum) continue;
    for (double f : {inf, -inf}) {
      DoublePixel<1> b;
      b.set(0.25, 0.5, 0.75, 1);
      DoublePixel<1> fg;
      fg.set(f, f, 0.5, 0);
      blend_pixel(b, fg, mode);
      const bool alpha_only = mode >= kBlendAlphaAdd;
      const double alpha = mode == kBlendAlphaMult || mode == kBlendAlphaReplace ? 0.0 : 1.0;
      EXPECT_NEAR(b.red(), 0.25, kHandTolerance) << kBlendModeLabels[mode - 1] << " " << f;
      EXPECT_NEAR(b.green(), 0.5, kHandTolerance) << kBlendModeLabels[mode - 1] << " " << f;
      EXPECT_NEAR(b.blue(), 0.75, kHandTolerance) << kBlendModeLabels[mode - 1] << " " << f;
      EXPECT_EQ(b.alpha(), alpha_only ? alpha : 1.0) << kBlendModeLabels[mode - 1] << " " << f;
    }
  }
}

// An opaque infinite foreground colour over an opaque background, red and
// green infinite, blue 0.5 (background 0.25, 0.5, 0.75; Max 1). "screen":
// the larger of the two, as at the integer depths, where the foreground is
// Max and Max + b x (1 - Max) is Max. The others by their formulas with
// Fa = Ba = 1, the terms weighted by 1 - Fa and 1 - Ba counting 0.
TEST(BlendPixel, OpaqueInfiniteForeground) {
  const double inf = INFINITY;
  struct Case {
    int mode;
    double red, green;  // blue (0.5 over 0.75) is checked against its own formula
    double blue;
  };
  const Case cases[] = {
      {kBlendNormal, inf, inf, 0.5},
      // f + b x (1 - f)
      {kBlendScreen, inf, inf, 0.5 + 0.75 * 0.5},
      {kBlendAddition, inf, inf, 1.25},
      // b - f below 0 gives 0
      {kBlendSubtraction, 0, 0, 0.25},
      // m = b x f
      {kBlendMultiply, inf, inf, 0.375},
      // b / (f + 0.0001) is 0 under an infinite f
      {kBlendDivide, 0, 0, 0.75 / (0.5 + 0.0001)},
      {kBlendDifference, inf, inf, 0.25},
      // (1 - b) x f + b x (1 - f): infinities of both signs, the larger stands
      {kBlendExclusion, inf, inf, 0.25 * 0.5 + 0.75 * 0.5},
      {kBlendLighten, inf, inf, 0.75},
      {kBlendDarken, 0.25, 0.5, 0.5},
      {kBlendReplace, inf, inf, 0.5},
  };
  for (const Case& c : cases) {
    DoublePixel<1> b;
    b.set(0.25, 0.5, 0.75, 1);
    DoublePixel<1> f;
    f.set(inf, inf, 0.5, 1);
    blend_pixel(b, f, c.mode);
    const char* label = kBlendModeLabels[c.mode - 1];
    EXPECT_EQ(b.red(), c.red) << label;
    EXPECT_EQ(b.green(), c.green) << label;
    // An infinite colour raises alpha to 1; a finite result above 1 too
    // (and is then left as it is).
    EXPECT_NEAR(b.blue(), c.blue, kHandTolerance) << label;
    EXPECT_EQ(b.alpha(), 1.0) << label;
  }
}

// No mode gives NaN from colours that are not NaN, finite or not, at any
// alpha, in float and in 8 bits.
template <int Max>
void expect_no_nan_from_non_nan() {
  const double inf = INFINITY;
  const double colours[] = {0, 0.5, 1, 100, -0.0001, 1e300, -1e300, DBL_MAX, inf, -inf};
  const double alphas[] = {0, 0.5, 1, 1e-300};
  for (int mode = 0; mode <= kBlendReplace; ++mode)
    for (double b0 : {0.0, 0.5, 100.0, -1.0, 1e300, inf})
      for (double f0 : colours)
        for (double f1 : colours)
          for (double ba : alphas)
            for (double fa : alphas) {
              DoublePixel<Max> b;
              b.set(b0 * Max, 0.6 * Max, 0.1 * Max, ba * Max);
              DoublePixel<Max> f;
              f.set(f0 * Max, f1 * Max, 0.5 * Max, fa * Max);
              blend_pixel(b, f, mode);
              ASSERT_FALSE(std::isnan(b.red()) || std::isnan(b.green()) || std::isnan(b.blue()) ||
                           std::isnan(b.alpha()))
                  << "Max " << Max << " mode " << mode << " background " << b0 << " alpha " << ba
                  << " foreground " << f0 << ", " << f1 << " alpha " << fa;
            }
}

TEST(BlendPixel, NoNaNFromColoursThatAreNotNaN) {
  expect_no_nan_from_non_nan<1>();
  expect_no_nan_from_non_nan<255>();
}
