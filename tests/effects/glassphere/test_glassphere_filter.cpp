// The glass sphere filter through the filter tests' fake host: the outside
// copy, clear glass, rim coverage, refraction beyond the image, the light,
// powers without a real value, extreme settings, threads and abort.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "effects/glassphere/glassphere_filter.h"
#include "fake_host.h"
#include "image_fixture.h"

namespace {

template <class Image>
using Filter = GlassphereFilter<typename std::remove_reference<decltype(std::declval<Image&>().array)>::type>;

// Float results against formulas evaluated in another order.
constexpr double kFloatTolerance = 1e-5;
// Integer results truncate: a formula evaluated in another order may fall one
// code value apart.
constexpr double kCodeTolerance = 1.0;

// The ellipse of the tests and the sphere's geometry, transcribed from its
// formulas: the rim distance of a pixel and the normal under a sub-sample.
struct Geometry {
  double ox = 20.3, oy = 14.6;  // output pixels
  double rx = 9, ry = 6.5;      // full-resolution units
  double direction = 0.5;       // radians
  double scale_x = 1, scale_y = 1;

  double rim(double x, double y) const {
    const double R = std::max(rx, ry), q = std::min(rx, ry) / R;
    const double ax = ry > rx ? ry / rx : 1, ay = ry > rx ? 1 : rx / ry;
    const double dx = (x - ox) * scale_x, dy = (y - oy) * scale_y;
    const double u = std::cos(direction) * dx - std::sin(direction) * dy;
    const double v = std::sin(direction) * dx + std::cos(direction) * dy;
    return (R - std::sqrt(u * ax * u * ax + v * ay * v * ay)) * q;
  }
  // The normal (nx, ny) under position (xs, ys); false outside the ellipse.
  bool normal(double xs, double ys, double* nx, double* ny) const {
    const double dx = (xs - ox) * scale_x, dy = (ys - oy) * scale_y;
    const double uh = (std::cos(direction) * dx - std::sin(direction) * dy) / rx;
    const double vh = (std::sin(direction) * dx + std::cos(direction) * dy) / ry;
    *nx = std::cos(-direction) * uh - std::sin(-direction) * vh;
    *ny = std::sin(-direction) * uh + std::cos(-direction) * vh;
    return 1 - *nx * *nx - *ny * *ny > 0;
  }
};

template <class F>
void place(F& f, const Geometry& g) {
  f.origin_x = g.ox + f.output.x_offset;
  f.origin_y = g.oy + f.output.y_offset;
  f.radius_x = g.rx;
  f.radius_y = g.ry;
  f.direction = g.direction;
  f.scale_x = g.scale_x;
  f.scale_y = g.scale_y;
}

// Clear glass without light: the refracted image passes through untinted.
template <class F>
void clear_glass(F& f) {
  f.refraction = 0;
  f.antialias = 1;
  f.outside_mode = 1;
  f.diffuse = f.specular = f.back_light = 0;
  f.glossiness = 4;
  f.light_fresnel = 0;
  f.transparency = 1;
  f.transparency_fresnel = 0;
  f.color_fresnel = 0;
  for (int c = 0; c < 3; ++c) f.material_color[c] = 1;
}

// A filter over source, output and the source as refraction image, with the
// plug-in's default look on the test ellipse.
template <class Image>
Filter<Image> make_filter(FakeHost& host, Image& source, Image& output, const Geometry& g = Geometry()) {
  Filter<Image> f(&host);
  f.source = source.array;
  f.output = output.array;
  f.refraction_image = source.array;
  f.source.premultiplied = f.output.premultiplied = true;
  place(f, g);
  f.refraction = 4;
  f.antialias = 2;
  f.diffuse = 0.1;
  f.specular = 1;
  f.glossiness = 4;
  f.back_light = 1;
  f.light_fresnel = 0.7;
  f.light_angle = 3.141592653589793 - 340.0 / 360 * 6.283185307179586;
  f.light_inclination = 25.0 / 360 * 6.283185307179586;
  return f;
}

template <class Image>
double channel(Image& img, int x, int y, int c) {
  return static_cast<double>(img.at(x, y).channel[c]);
}

template <class Image>
void expect_outside_is_source() {
  FakeHost host;
  Image source(40, 30), output(40, 30);
  source.fill_noise(7);
  output.fill_noise(8);
  const Geometry g;
  Filter<Image> f = make_filter(host, source, output, g);
  ASSERT_EQ(f.render(0, 1), host.status_ok());
  int inside = 0, changed = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool same = std::memcmp(&output.at(x, y), &source.at(x, y), sizeof(source.at(x, y))) == 0;
      if (g.rim(x, y) > -1) {
        ++inside;
        changed += same ? 0 : 1;
      } else {
        ASSERT_TRUE(same) << x << "," << y;
      }
    }
  EXPECT_GT(inside, 100);
  EXPECT_GT(changed, inside / 2);
}

TEST(GlassphereFilter, OutsideTheEllipseIsTheSourceByteForByte) {
  expect_outside_is_source<Image8>();
  expect_outside_is_source<Image16>();
  expect_outside_is_source<ImageF>();
}

// Clear glass with no refraction: one sub-sample at each inner pixel's centre
// samples that very pixel. Opaque pixels come back as they are; a straight
// source has its colour weighted by alpha twice (premultiplied for the sum,
// then once more as a straight source) before a straight output divides once.
template <class Image>
void expect_clear_glass() {
  using Pixel = typename Image::Pixel;
  const double max = Pixel::max_value;
  FakeHost host;
  for (bool straight : {false, true}) {
    Image source(40, 30), output(40, 30);
    source.fill_noise(3);
    if (!straight)
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) source.at(x, y).set_alpha(max);
    const Geometry g;
    Filter<Image> f = make_filter(host, source, output, g);
    clear_glass(f);
    f.source.premultiplied = f.output.premultiplied = !straight;
    ASSERT_EQ(f.render(0, 1), host.status_ok());
    const double tolerance = Pixel::integer_channels ? kCodeTolerance : kFloatTolerance;
    int checked = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        if (!(g.rim(x, y) > 1)) continue;
        ++checked;
        const double a = channel(source, x, y, 3);
        for (int c = 0; c < 3; ++c) {
          const double s = channel(source, x, y, c);
          double expected = straight ? s * (a / max) * (a / max) * (max / a) : s;
          if (Pixel::integer_channels) expected = std::trunc(expected);
          EXPECT_NEAR(channel(output, x, y, c), expected, tolerance) << x << "," << y << " " << c;
        }
        EXPECT_NEAR(channel(output, x, y, 3), a, tolerance);
      }
    EXPECT_GT(checked, 100);
  }
}

TEST(GlassphereFilter, ClearGlassGivesBackTheInterior) {
  expect_clear_glass<Image8>();
  expect_clear_glass<Image16>();
  expect_clear_glass<ImageF>();
}

// Opaque glass of the material colour, no light: a rim pixel hit by k of its
// 25 sub-samples is k / 25 of the material and the rest the source, whose
// colour is weighted by its alpha. The hits are counted here.
template <class Image>
void expect_rim_coverage() {
  using Pixel = typename Image::Pixel;
  const double max = Pixel::max_value;
  FakeHost host;
  Image source(40, 30), output(40, 30);
  const double src[4] = {0.4 * max, 0.6 * max, 0.8 * max, 0.5 * max};
  source.fill(src[0], src[1], src[2], src[3]);
  const double s[4] = {channel(source, 0, 0, 0), channel(source, 0, 0, 1), channel(source, 0, 0, 2),
                       channel(source, 0, 0, 3)};
  const Geometry g;
  Filter<Image> f = make_filter(host, source, output, g);
  clear_glass(f);
  f.transparency = 0;
  const double material[3] = {0.2, 0.5, 0.9};
  for (int c = 0; c < 3; ++c) f.material_color[c] = material[c];
  ASSERT_EQ(f.render(0, 1), host.status_ok());

  int partial = 0;
  bool ten_of_25 = false;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const double e = g.rim(x, y);
      if (!(e > -1) || std::fabs(e) > 1) continue;
      int k = 0;
      for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
          double nx, ny;
          k += g.normal(x - 0.5 + (j + 0.5) / 5, y - 0.5 + (i + 0.5) / 5, &nx, &ny) ? 1 : 0;
        }
      if (k == 0 || k == 25) continue;
      ++partial;
      ten_of_25 = ten_of_25 || k == 10;
      const double cov = k / 25.0;
      double expected[4];
      for (int c = 0; c < 3; ++c) expected[c] = material[c] * max * cov + s[c] * (s[3] / max) * (1 - cov);
      expected[3] = max * cov + s[3] * (1 - cov);
      for (int c = 0; c < 4; ++c) {
        const double want = Pixel::integer_channels ? std::trunc(expected[c]) : expected[c];
        EXPECT_NEAR(channel(output, x, y, c), want, Pixel::integer_channels ? kCodeTolerance : kFloatTolerance)
            << x << "," << y << " k " << k << " channel " << c;
      }
    }
  EXPECT_GT(partial, 20);
  EXPECT_TRUE(ten_of_25);
}

TEST(GlassphereFilter, RimPixelsBlendByTheirCountedCoverage) {
  expect_rim_coverage<Image8>();
  expect_rim_coverage<ImageF>();
}

// A refraction that throws every sample out of the image: "outside color"
// fills the glass with that colour at full alpha; "border color" takes the
// image corner the normal points away from.
TEST(GlassphereFilter, StrongRefractionLeavesTheImage) {
  FakeHost host;
  ImageF source(40, 30), output(40, 30);
  source.fill_noise(11);
  const Geometry g;
  const double outside[3] = {0.25, 0.5, 1.75};
  for (int mode : {4, 1}) {
    SCOPED_TRACE(mode);
    Filter<ImageF> f = make_filter(host, source, output, g);
    clear_glass(f);
    f.refraction = 1e6;
    f.outside_mode = mode;
    for (int c = 0; c < 3; ++c) f.outside_color[c] = outside[c];
    ASSERT_EQ(f.render(0, 1), host.status_ok());
    int checked = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        double nx, ny;
        if (!(g.rim(x, y) > 1) || !g.normal(x, y, &nx, &ny) || nx == 0 || ny == 0) continue;
        ++checked;
        if (mode == 4) {
          for (int c = 0; c < 3; ++c) EXPECT_NEAR(channel(output, x, y, c), outside[c], kFloatTolerance);
          EXPECT_EQ(channel(output, x, y, 3), 1.0);
        } else {
          // The sample lies at x - nx r: beyond the far side for nx < 0.
          const int cx = nx > 0 ? 0 : 39, cy = ny > 0 ? 0 : 29;
          const double a = channel(source, cx, cy, 3);
          for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(channel(output, x, y, c), channel(source, cx, cy, c) * a, kFloatTolerance);
          EXPECT_NEAR(channel(output, x, y, 3), a, kFloatTolerance);
        }
      }
    EXPECT_GT(checked, 100);
  }
}

// The light at the centre of the sphere, lit along the view axis (inclination
// 0): N = L = (0, 0, 1), d = 1, both highlight bases 1, z = 1, so
//   F = Max (diffuse + specular), B = Max specular transparency back_light,
//   colour = (1 - light_fresnel x 0) x (P + (Lc G B + Lc F Max) / Max^2).
TEST(GlassphereFilter, LightAlongTheViewAxisPeaksAtTheCentre) {
  FakeHost host;
  ImageF source(41, 31), output(41, 31);
  source.fill(0.2, 0.3, 0.4, 1);
  Geometry g;
  g.ox = 20;
  g.oy = 15;
  Filter<ImageF> f = make_filter(host, source, output, g);
  clear_glass(f);
  f.light_inclination = 0;
  f.light_angle = 1.234;
  f.diffuse = 0.25;
  f.specular = 0.5;
  f.back_light = 0.75;
  f.transparency = 0.8;
  f.light_fresnel = 0.9;
  const double light[3] = {1.0, 0.5, 0.25};
  for (int c = 0; c < 3; ++c) f.light_color[c] = light[c];
  ASSERT_EQ(f.render(0, 1), host.status_ok());
  const double F = 0.25 + 0.5, B = 0.5 * 0.8 * 0.75;
  const double src[3] = {0.2, 0.3, 0.4};
  for (int c = 0; c < 3; ++c) {
    // P = G + (Rc - G) te with G white and te = transparency.
    const double P = 1 + (static_cast<float>(src[c]) - 1) * 0.8;
    EXPECT_NEAR(channel(output, 20, 15, c), P + light[c] * B + light[c] * F, kFloatTolerance) << c;
  }
  // Alpha: P.alpha = 1 plus the white light's terms, clamped to 1.
  EXPECT_EQ(channel(output, 20, 15, 3), 1.0);
}

// Powers without a real value: lit from behind (inclination 180) with a
// fractional exponent (glossiness 0.375: 37.5), the highlight bases are
// negative over most of the sphere; those sub-samples add no highlight, so
// the picture equals the one without specular light there, and nothing is NaN.
// A reflection of zero length (the centre, lit from 120 degrees round with a
// cosine of exactly -1/2) likewise adds none, even with exponent 0.
TEST(GlassphereFilter, PowersWithoutARealValueAddNoHighlight) {
  FakeHost host;
  ImageF source(41, 31), with(41, 31), without(41, 31);
  source.fill_noise(5);
  Geometry g;
  g.ox = 20;
  g.oy = 15;
  auto run = [&](ImageF& out, double inclination, double glossiness, double specular) {
    Filter<ImageF> f = make_filter(host, source, out, g);
    f.antialias = 1;
    f.light_inclination = inclination;
    f.glossiness = glossiness;
    f.specular = specular;
    f.diffuse = 0.3;
    ASSERT_EQ(f.render(0, 1), host.status_ok());
  };
  const double pi = 3.141592653589793;
  run(with, pi, 0.375, 1.5);
  run(without, pi, 0.375, 0);
  int negative = 0;
  for (int y = 0; y < 31; ++y)
    for (int x = 0; x < 41; ++x) {
      for (int c = 0; c < 4; ++c) ASSERT_TRUE(std::isfinite(channel(with, x, y, c))) << x << "," << y;
      double nx, ny;
      if (!(g.rim(x, y) > 1) || !g.normal(x, y, &nx, &ny)) continue;
      // Both bases are (2 nz^2 - 1) |Lz| / |T| up to terms of sin(pi) ~ 1e-16.
      const double nz2 = 1 - nx * nx - ny * ny;
      if (!(nz2 < 0.49)) continue;
      ++negative;
      for (int c = 0; c < 4; ++c) EXPECT_EQ(channel(with, x, y, c), channel(without, x, y, c)) << x << "," << y;
    }
  EXPECT_GT(negative, 20);

  // An inclination whose cosine is exactly -1/2 (the entry's conversion of
  // 17400 degrees; 120 itself misses by an ulp).
  const double inclination = 17400.0 / 360 * 6.283185307179586;
  ASSERT_EQ(std::cos(inclination), -0.5);
  run(with, inclination, 0, 1.5);
  run(without, inclination, 0, 0);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(channel(with, 20, 15, c), channel(without, 20, 15, c)) << c;
  // Elsewhere exponent 0 gives every highlight 1.
  EXPECT_NE(channel(with, 23, 15, 0), channel(without, 23, 15, 0));
}

// Settings no host should send but a saved project or a script can: the
// render finishes, every row is written, nothing is read outside an image
// (the sanitizer lines watch) and float results hold no NaN.
template <class Image>
void expect_extremes_render() {
  using Pixel = typename Image::Pixel;
  FakeHost host;
  Image source(24, 18), output(24, 18), empty(0, 0);
  source.fill_noise(9);
  Geometry g;
  g.ox = 12;
  g.oy = 9;
  g.rx = 8;
  g.ry = 7;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Setting {
    const char* what;
    double refraction, radius_x, origin_x;
    bool empty_refraction_image;
  };
  const std::vector<Setting> settings = {
      {"refraction 1e6", 1e6, 8, 12, false},      {"refraction 1e300", 1e300, 8, 12, false},
      {"refraction max", DBL_MAX, 8, 12, false},   {"refraction -max", -DBL_MAX, 8, 12, false},
      {"refraction inf", inf, 8, 12, false},       {"radius 0", 4, 0, 12, false},
      {"radius max", 4, DBL_MAX, 12, false},       {"origin 1e300", 4, 8, 1e300, false},
      {"origin nan", 4, 8, nan, false},            {"no refraction pixels", 4, 8, 12, true},
  };
  for (const Setting& s : settings)
    for (int mode : {1, 2, 3, 4}) {
      SCOPED_TRACE(std::string(s.what) + " mode " + std::to_string(mode));
      output.fill_noise(2);
      Filter<Image> f = make_filter(host, source, output, g);
      f.refraction = s.refraction;
      f.radius_x = s.radius_x;
      f.origin_x = s.origin_x;
      f.outside_mode = mode;
      if (s.empty_refraction_image) f.refraction_image = empty.array;
      ASSERT_EQ(f.render(0, 1), host.status_ok());
      if (!Pixel::integer_channels) {
        for (int y = 0; y < 18; ++y)
          for (int x = 0; x < 24; ++x)
            for (int c = 0; c < 4; ++c) ASSERT_FALSE(std::isnan(channel(output, x, y, c))) << x << "," << y;
      }
    }
}

TEST(GlassphereFilter, ExtremeSettingsRenderSafely) {
  expect_extremes_render<Image8>();
  expect_extremes_render<Image16>();
  expect_extremes_render<ImageF>();
}

// An output reaching beyond the source: what lies outside the source is
// transparent black, both as outside copy and under the rim.
TEST(GlassphereFilter, OutputBeyondTheSourceIsTransparentBlack) {
  FakeHost host;
  Image8 source(20, 16), output(30, 24);
  source.fill(200, 150, 100, 255);
  output.fill_noise(4);
  // The output's top-left pixel lies at (-5, -4) of the common coordinates.
  output.array.x_offset = -5;
  output.array.y_offset = -4;
  Geometry g;  // in output pixels
  g.ox = 6;
  g.oy = 5;
  g.rx = 7;
  g.ry = 7;
  Filter<Image8> f = make_filter(host, source, output, g);
  clear_glass(f);
  f.transparency = 0;
  for (double& c : f.material_color) c = 0;
  ASSERT_EQ(f.render(0, 1), host.status_ok());
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool in_source = x >= 5 && x < 25 && y >= 4 && y < 20;
      const double e = g.rim(x, y);
      if (!(e > -1)) {
        if (in_source)
          expect_channels(output.at(x, y), 200, 150, 100, 255);
        else
          expect_channels(output.at(x, y), 0, 0, 0, 0);
      } else if (!in_source) {
        // Black glass over nothing: alpha is the coverage alone.
        EXPECT_EQ(channel(output, x, y, 0), 0);
        EXPECT_LE(channel(output, x, y, 3), 255);
      }
    }
  // A rim pixel outside the source, half covered or so, is not opaque.
  int open_rim = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      if (std::fabs(g.rim(x, y)) <= 1 && channel(output, x, y, 3) < 255 && channel(output, x, y, 3) > 0) ++open_rim;
  EXPECT_GT(open_rim, 0);
}

TEST(GlassphereFilter, ThreadsGiveTheSameBytes) {
  Image16 source(50, 40);
  source.fill_noise(21);
  Geometry g;
  g.ox = 24.5;
  g.oy = 19.25;
  g.rx = 15;
  g.ry = 11;
  std::vector<std::vector<unsigned char>> results;
  for (int threads : {1, 4}) {
    FakeHost host;
    host.set_threads(threads);
    Image16 output(50, 40);
    Filter<Image16> f = make_filter(host, source, output, g);
    f.antialias = 3;
    f.refraction = 30;
    f.outside_mode = 2;
    ASSERT_EQ(f.render(0, 1), host.status_ok());
    results.push_back(output.bytes());
  }
  EXPECT_EQ(results[0], results[1]);
}

// An abort stops at the row that saw it: no further progress, later rows
// untouched.
TEST(GlassphereFilter, AbortStopsAtTheRowThatSawIt) {
  FakeHost host;
  host.abort_from_call(3);
  Image8 source(20, 12), output(20, 12);
  source.fill(10, 20, 30, 255);
  output.fill(1, 2, 3, 4);
  Geometry g;
  g.ox = 10;
  g.oy = 6;
  Filter<Image8> f = make_filter(host, source, output, g);
  EXPECT_EQ(f.render(1, 2), FakeHost::kAbortStatus);
  const auto calls = host.progress_calls();
  ASSERT_EQ(calls.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].done, 12 + i);
    EXPECT_EQ(calls[i].total, 24);
  }
  for (int y = 3; y < 12; ++y)
    for (int x = 0; x < 20; ++x) expect_channels(output.at(x, y), 1, 2, 3, 4);
  for (int x = 0; x < 20; ++x) EXPECT_NE(channel(output, x, 2, 0), 1);
}

}  // namespace
