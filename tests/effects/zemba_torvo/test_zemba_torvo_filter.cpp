// The zoom rotator's plane filter through the filter tests' fake host: the
// flat plane's mapping, the tiled area, the outside modes per axis, the
// outside colour and its premultiplication, coverage by sub-samples, the fade
// on a tilted plane, the rotation-offset quirk, integer stores, extreme
// settings, threads and abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "effects/zemba_torvo/zemba_torvo_filter.h"
#include "fake_host.h"
#include "image_fixture.h"

namespace {

template <class Image>
using Filter = ZembaTorvoFilter<typename std::remove_reference<decltype(std::declval<Image&>().array)>::type>;

// Float results against formulas evaluated in another order, relative to the
// values' size (HDR values up to 4).
constexpr double kFloatTolerance = 1e-5;
// Integer results truncate: sine and cosine residues of the right angles may
// put a value one code below its exact value.
constexpr double kCodeTolerance = 1.0;

constexpr double kPi = 3.141592653589793;

// A filter as the render entry fills it for the defaults, except: "size" 1,
// no fade, the given texture and output.
template <class Image>
Filter<Image> make_filter(FakeHost& host, Image& texture, Image& output) {
  Filter<Image> f(&host);
  f.source = texture.array;
  f.output = output.array;
  f.origin_x = output.array.width / 2.0;
  f.origin_y = output.array.height / 2.0;
  f.repeat_x = f.repeat_y = 5.5;
  f.inverse_size = 1;
  f.distance_falloff = 0;
  f.falloff_curve = 1.5;
  return f;
}

template <class Image>
double channel(Image& img, int x, int y, int c) {
  return static_cast<double>(img.at(x, y).channel[c]);
}

// HDR float content: every pixel and channel its own value, 0.25 .. 4.
void fill_ramp(ImageF& img) {
  for (int y = 0; y < img.array.height; ++y)
    for (int x = 0; x < img.array.width; ++x)
      img.set(x, y, 0.25 + 0.25 * x + 0.03 * y, 4 - 0.1 * x - 0.2 * y, 1 + 0.5 * y, 0.5 + 0.01 * (x + 7 * y));
}

// The test's own addressing of a continuous position along an axis of `size`
// pixels: 1 clamp to the first or last pixel, 2 mirror (period 2 x size,
// the second half reversed), 3 repeat.
double address(double x, int size, int mode) {
  const double w = size;
  if (x >= 0 && x < w) return x;
  if (mode == 1) return x < 0 ? 0 : w - 1;
  double m = x - std::floor(x / (2 * w)) * 2 * w;  // 0 .. 2w
  if (mode == 2) return m < w ? m : 2 * w - m;
  m = x - std::floor(x / w) * w;
  return m;
}

// The test's own bilinear sample of channel c; the last column and row are
// their own right and lower neighbours, and a position on the far edge (a
// mirror's turning point) is the last pixel.
double bilinear(ImageF& img, double x, double y, int c) {
  const int x0 = std::min(static_cast<int>(x), img.array.width - 1);
  const int y0 = std::min(static_cast<int>(y), img.array.height - 1);
  const int x1 = std::min(x0 + 1, img.array.width - 1), y1 = std::min(y0 + 1, img.array.height - 1);
  const double fx = x - x0, fy = y - y0;
  return (1 - fy) * ((1 - fx) * channel(img, x0, y0, c) + fx * channel(img, x1, y0, c)) +
         fy * ((1 - fx) * channel(img, x0, y1, c) + fx * channel(img, x1, y1, c));
}

void expect_near_value(double got, double expected, const std::string& where) {
  EXPECT_NEAR(got, expected, kFloatTolerance * std::max(1.0, std::fabs(expected))) << where;
}

// An 8-bit pixel within one code value of (r, g, b, a).
template <class P>
void expect_codes(const P& p, double r, double g, double b, double a) {
  EXPECT_NEAR(static_cast<double>(p.red()), r, kCodeTolerance);
  EXPECT_NEAR(static_cast<double>(p.green()), g, kCodeTolerance);
  EXPECT_NEAR(static_cast<double>(p.blue()), b, kCodeTolerance);
  EXPECT_NEAR(static_cast<double>(p.alpha()), a, kCodeTolerance);
}

// Size 1 on the flat plane with the origin at the output's centre maps every
// output pixel onto the texture pixel of the same place.
TEST(ZembaTorvoFilter, SizeOneAtTheCentreGivesBackTheTexture) {
  FakeHost host;
  Image8 texture(24, 16), output(24, 16);
  texture.fill_noise(5);
  Filter<Image8> f = make_filter(host, texture, output);
  ASSERT_EQ(f.render(0, 1), host.status_ok());
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(channel(output, x, y, c), channel(texture, x, y, c), kCodeTolerance) << x << "," << y;
}

// On the flat plane, output pixel (px, py) samples the texture at
// ((px - origin x) / size + W / 2, (py - origin y) / size + H / 2), mapped by
// the outside modes; each axis by its own mode. The origin sits between
// pixels so that no sample lands on a period's edge.
TEST(ZembaTorvoFilter, FlatPlaneSamplesTheScaledTextureWithEachAxisMode) {
  struct Case {
    double size;
    int mode_x, mode_y;
  };
  const std::vector<Case> cases = {{0.75, 3, 3}, {1, 1, 2}, {1, 2, 3}, {1, 3, 1}, {0.6, 2, 2}, {1.7, 1, 1}};
  const int w = 5, h = 4;  // asymmetric: every pixel differs
  for (const Case& k : cases) {
    SCOPED_TRACE("size " + std::to_string(k.size) + " modes " + std::to_string(k.mode_x) + "," +
                 std::to_string(k.mode_y));
    FakeHost host;
    ImageF texture(w, h), output(20, 18);
    fill_ramp(texture);
    Filter<ImageF> f = make_filter(host, texture, output);
    f.origin_x = 9.35;
    f.origin_y = 8.6;
    f.inverse_size = 1 / k.size;
    f.outside_mode_x = k.mode_x;
    f.outside_mode_y = k.mode_y;
    ASSERT_EQ(f.render(0, 1), host.status_ok());
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 20; ++x) {
        const double tx = address((x - 9.35) / k.size + w / 2.0, w, k.mode_x);
        const double ty = address((y - 8.6) / k.size + h / 2.0, h, k.mode_y);
        for (int c = 0; c < 4; ++c)
          expect_near_value(channel(output, x, y, c), bilinear(texture, tx, ty, c),
                            std::to_string(x) + "," + std::to_string(y) + " c" + std::to_string(c));
      }
  }
}

// "repeat x" 0 draws one copy across: |X - W/2| < W/2. With size 0.5 over a
// 40-pixel texture and the origin at x 20.25, X = 2 (px - 20.25) + 20:
// columns 11 to 30 show the texture, the others the outside colour; "repeat y"
// stays 5, so every row is covered.
TEST(ZembaTorvoFilter, RepeatZeroDrawsOneCopy) {
  FakeHost host;
  Image8 texture(40, 30), output(40, 30);
  texture.fill(200, 100, 50, 255);
  Filter<Image8> f = make_filter(host, texture, output);
  f.inverse_size = 2;
  f.origin_x = 20.25;
  f.repeat_x = 0 + 0.5;
  f.outside_red = 0.2;
  f.outside_green = 0.4;
  f.outside_blue = 0.6;
  f.outside_alpha = 1;
  ASSERT_EQ(f.render(0, 1), host.status_ok());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      if (x > 10 && x <= 30)
        expect_codes(output.at(x, y), 200, 100, 50, 255);
      else
        expect_channels(output.at(x, y), std::trunc(0.2 * 255), std::trunc(0.4 * 255), std::trunc(0.6 * 255), 255);
    }
}

// Nothing met, every pixel the outside colour: "repeat" -0.5 leaves no tiled
// area, "size" 0 sends every coordinate to infinity or NaN, a texture
// without pixels has size 0. The colour is premultiplied by its alpha only
// for a premultiplied output.
TEST(ZembaTorvoFilter, NothingMetGivesTheOutsideColourPremultipliedOnlyForAPremultipliedOutput) {
  const double r = 0.8, g = 0.6, b = 0.4, a = 0.5;
  enum Miss { Repeat, SizeZero, NoTexture };
  for (Miss miss : {Repeat, SizeZero, NoTexture})
    for (bool premultiplied : {false, true}) {
      SCOPED_TRACE(std::to_string(miss) + (premultiplied ? " premultiplied" : " straight"));
      FakeHost host;
      Image8 texture(12, 10), output(12, 10), empty(0, 0);
      texture.fill_noise(3);
      Filter<Image8> f = make_filter(host, texture, output);
      if (miss == Repeat) f.repeat_x = f.repeat_y = -0.5 + 0.5;
      if (miss == SizeZero) f.inverse_size = 1 / 0.0;
      if (miss == NoTexture) f.source = empty.array;
      f.output.premultiplied = premultiplied;
      f.outside_red = r;
      f.outside_green = g;
      f.outside_blue = b;
      f.outside_alpha = a;
      ASSERT_EQ(f.render(0, 1), host.status_ok());
      const double k = premultiplied ? a * 255 / 255 : 1;
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
          expect_channels(output.at(x, y), std::trunc(r * 255 * k), std::trunc(g * 255 * k), std::trunc(b * 255 * k),
                          std::trunc(a * 255));
    }
  // The texture enters as stored, whatever the output's alpha mode.
  for (bool premultiplied : {false, true}) {
    FakeHost host;
    Image8 texture(12, 10), output(12, 10);
    texture.fill(180, 90, 45, 100);
    Filter<Image8> f = make_filter(host, texture, output);
    f.output.premultiplied = premultiplied;
    f.outside_alpha = 0.5;
    ASSERT_EQ(f.render(0, 1), host.status_ok());
    expect_codes(output.at(6, 5), 180, 90, 45, 100);
  }
}

// "antialias" 3 at the corner of the tiled area: with the tiled area's
// corner at output position (5 - 0.1, 5 - 0.1), two of the three sub-columns
// and two of the three sub-rows of pixel (5, 5) fall inside, so 4 of its 9
// rays count: 4/9 texture, 5/9 outside colour. Pixel (6, 6) is all texture,
// (4, 4) all outside colour.
TEST(ZembaTorvoFilter, AntialiasThreeBlendsByTheShareOfCountedRays) {
  FakeHost host;
  ImageF texture(8, 8), output(16, 16);
  const double t[4] = {3.0, 1.5, 0.25, 1.0}, o[4] = {0.1, 0.2, 0.3, 0.4};
  texture.fill(t[0], t[1], t[2], t[3]);
  Filter<ImageF> f = make_filter(host, texture, output);
  f.repeat_x = f.repeat_y = 0 + 0.5;
  f.origin_x = f.origin_y = 5 - 0.1 + 4;  // X = px - origin + 4 is 0 at px = 4.9
  f.antialias = 3;
  f.outside_red = o[0];
  f.outside_green = o[1];
  f.outside_blue = o[2];
  f.outside_alpha = o[3];
  ASSERT_EQ(f.render(0, 1), host.status_ok());
  for (int c = 0; c < 4; ++c) {
    const std::string where = "c" + std::to_string(c);
    expect_near_value(channel(output, 5, 5, c), o[c] + (t[c] - o[c]) * (4.0 / 9), where);
    expect_near_value(channel(output, 5, 6, c), o[c] + (t[c] - o[c]) * (6.0 / 9), where);
    expect_near_value(channel(output, 6, 6, c), t[c], where);
    expect_near_value(channel(output, 4, 4, c), o[c], where);
  }
}

// A plane tilted by "plane" p about the horizontal axis has the normal
// N = (0, sin p, cos p). A ray through (px, py) meets it at
// t = -(N.y x Oy) / (N.y x Ry + N.z), Oy = origin y - py, Ry = (py - H/2) / F,
// F = 0.5 (W + H); a hit counts when t < 700 and 1.01 t < F, and fades by
// g = (1 - clamp(falloff / 200 x -t, 0, 1))^curve towards the outside colour.
// A uniform texture shows the fade alone (the tiled area reaches everywhere).
TEST(ZembaTorvoFilter, TheFadeFollowsTheDepthOfTheHit) {
  const int w = 30, h = 60;
  const double t_colour[4] = {2.5, 1.25, 0.5, 1.0}, o[4] = {0.1, 0.2, 0.3, 0.9};
  struct Case {
    double falloff, curve;
  };
  const std::vector<Case> cases = {{2, 1.5}, {0.7, 1}, {0, 1.5}, {2, 0}};
  const double p = 75.0 / 360 * 2 * kPi;
  for (const Case& k : cases) {
    SCOPED_TRACE("falloff " + std::to_string(k.falloff) + " curve " + std::to_string(k.curve));
    FakeHost host;
    ImageF texture(w, h), output(w, h);
    texture.fill(t_colour[0], t_colour[1], t_colour[2], t_colour[3]);
    Filter<ImageF> f = make_filter(host, texture, output);
    f.plane = p;
    f.repeat_x = f.repeat_y = 1e12;
    f.distance_falloff = k.falloff;
    f.falloff_curve = k.curve;
    f.outside_red = o[0];
    f.outside_green = o[1];
    f.outside_blue = o[2];
    f.outside_alpha = o[3];
    ASSERT_EQ(f.render(0, 1), host.status_ok());
    const double F = 0.5 * (w + h);
    int faded = 0, missed = 0;
    for (int y = 0; y < h; ++y) {
      const double oy = f.origin_y - y, ry = (y - h / 2.0) / F;
      const double t = -(std::sin(p) * oy) / (std::sin(p) * ry + std::cos(p));
      const bool hit = t < 700 && t * 1.01 < F;
      const double e = std::min(std::max(k.falloff / 200 * -t, 0.0), 1.0);
      const double g = hit ? std::pow(1 - e, k.curve) : 0;
      faded += hit && g < 0.999;
      missed += !hit;
      for (int x = 0; x < w; x += 7)
        for (int c = 0; c < 4; ++c)
          expect_near_value(channel(output, x, y, c), o[c] + (t_colour[c] - o[c]) * g,
                            std::to_string(x) + "," + std::to_string(y) + " c" + std::to_string(c));
    }
    EXPECT_GT(missed, 0);
    EXPECT_EQ(faded > 0, k.falloff > 0 && k.curve > 0);
  }
}

// With "orientation" 0 and "aspect" 0 the rotation offset along x cancels,
// while one along y of r moves the sampled point by -2 r H rows: 0.25 over a
// texture 8 rows high shows the picture 4 rows further down. The origin sits
// half a pixel off the centre, so no sample lands on a period's edge.
TEST(ZembaTorvoFilter, RotationOffsetXCancelsAndYDoubles) {
  const int w = 10, h = 8;
  auto run = [&](double rx, double ry) {
    FakeHost host;
    ImageF texture(w, h), output(w, 2 * h);
    fill_ramp(texture);
    Filter<ImageF> f = make_filter(host, texture, output);
    f.origin_x = w / 2.0 + 0.5;
    f.origin_y = h / 2.0 + 0.5;
    f.rotation_offset_x = rx;
    f.rotation_offset_y = ry;
    EXPECT_EQ(f.render(0, 1), host.status_ok());
    std::vector<double> rows;
    for (int y = 0; y < 2 * h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) rows.push_back(channel(output, x, y, c));
    return rows;
  };
  const std::vector<double> plain = run(0, 0), x_offset = run(0.3, 0), y_offset = run(0, 0.25);
  const size_t row = static_cast<size_t>(w) * 4;
  for (size_t i = 0; i < plain.size(); ++i) expect_near_value(x_offset[i], plain[i], "x " + std::to_string(i));
  // Output row y + 4 with the offset shows what output row y shows without.
  for (size_t i = 0; i + 4 * row < plain.size(); ++i)
    expect_near_value(y_offset[i + 4 * row], plain[i], "y " + std::to_string(i));
  // Anchor: output pixel (1, 0) samples the texture at (0.5, 3.5) under the
  // offset, where the red ramp is 0.25 + 0.25 x + 0.03 y.
  expect_near_value(y_offset[4], 0.25 + 0.25 * 0.5 + 0.03 * 3.5, "anchor");
}

// "size": an inverse below 1e-5 in magnitude (a size beyond 100000, of either
// sign) is +1e-5, the same picture; a negative size turns the texture by 180
// degrees about the origin, here the corner between pixels (7, 5) and (8, 6),
// so output pixel (x, y) shows what pixel (15 - x, 11 - y) shows at size 1.
TEST(ZembaTorvoFilter, HugeSizesKeepATinyPositiveInverseAndNegativeSizesTurn) {
  const int w = 16, h = 12;
  auto run = [&](double inverse_size) {
    FakeHost host;
    ImageF texture(8, 6), output(w, h);
    fill_ramp(texture);
    Filter<ImageF> f = make_filter(host, texture, output);
    f.origin_x = 7.5;
    f.origin_y = 5.5;
    f.inverse_size = inverse_size;
    EXPECT_EQ(f.render(0, 1), host.status_ok());
    std::vector<double> v;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) v.push_back(channel(output, x, y, c));
    return v;
  };
  const std::vector<double> tiny = run(1e-5);
  for (double inverse : {1e-6, -1e-6, 0.0}) EXPECT_EQ(run(inverse), tiny) << inverse;
  const std::vector<double> upright = run(1), turned = run(-1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        expect_near_value(turned[(static_cast<size_t>(y) * w + x) * 4 + c],
                          upright[(static_cast<size_t>(h - 1 - y) * w + (w - 1 - x)) * 4 + c],
                          std::to_string(x) + "," + std::to_string(y));
}

// Integer stores clamp to 0..Max, NaN to 0, before they truncate; float
// keeps what it gets. "antialias" below 1 casts one ray.
TEST(ZembaTorvoFilter, StoresClampOnlyIntegerDepthsAndAntialiasBelowOneIsOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    double byte, word;
  };
  const std::vector<Case> cases = {{2.5, 255, 65535}, {-1, 0, 0}, {nan, 0, 0}, {0.5, 127, 32767}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    FakeHost host;
    Image8 texture8(4, 4), out8(4, 4);
    Image16 texture16(4, 4), out16(4, 4);
    ImageF texturef(4, 4), outf(4, 4);
    Filter<Image8> f8 = make_filter(host, texture8, out8);
    Filter<Image16> f16 = make_filter(host, texture16, out16);
    Filter<ImageF> ff = make_filter(host, texturef, outf);
    f8.repeat_x = f16.repeat_x = ff.repeat_x = 0;
    f8.outside_red = f16.outside_red = ff.outside_red = k.value;
    ASSERT_EQ(f8.render(0, 1), host.status_ok());
    ASSERT_EQ(f16.render(0, 1), host.status_ok());
    ASSERT_EQ(ff.render(0, 1), host.status_ok());
    EXPECT_EQ(channel(out8, 1, 2, 0), k.byte);
    EXPECT_EQ(channel(out16, 1, 2, 0), k.word);
    if (std::isnan(k.value))
      EXPECT_TRUE(std::isnan(channel(outf, 1, 2, 0)));
    else
      EXPECT_EQ(channel(outf, 1, 2, 0), static_cast<float>(k.value));
  }

  std::vector<std::vector<unsigned char>> results;
  for (int n : {1, 0, -4}) {
    FakeHost host;
    Image8 texture(9, 7), output(9, 7);
    texture.fill_noise(11);
    Filter<Image8> f = make_filter(host, texture, output);
    f.plane = 0.4;
    f.inverse_size = 1.3;
    f.antialias = n;
    ASSERT_EQ(f.render(0, 1), host.status_ok());
    results.push_back(output.bytes());
  }
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
}

// Settings no host should send but a saved project or a script can: every
// render finishes, nothing is read outside the texture (the sanitizer lines
// watch), and the float output holds no NaN, also where the outside colour
// overflows to infinities of both signs.
template <class Image>
void expect_extremes_render() {
  using Pixel = typename Image::Pixel;
  struct Setting {
    const char* what;
    void (*apply)(Filter<Image>&);
  };
  const std::vector<Setting> settings = {
      {"repeat max", [](Filter<Image>& f) { f.repeat_x = f.repeat_y = DBL_MAX; }},
      {"repeat max, size 1e-300",
       [](Filter<Image>& f) {
         f.repeat_x = f.repeat_y = DBL_MAX;
         f.inverse_size = 1e300;
       }},
      {"size -max", [](Filter<Image>& f) { f.inverse_size = -1 / DBL_MAX; }},
      {"grazing plane",
       [](Filter<Image>& f) {
         f.repeat_x = f.repeat_y = DBL_MAX;
         f.plane = kPi / 2 - 1e-9;
         f.z_axis = 0.3;
       }},
      {"plane 90", [](Filter<Image>& f) { f.plane = kPi / 2; }},
      {"orientation 1e300", [](Filter<Image>& f) { f.orientation = 1e300; }},
      {"aspect 1 and shear 1e300",
       [](Filter<Image>& f) {
         f.aspect = 1;
         f.shear_strength = 1e300;
         f.shear_axis = 0.7;
       }},
      {"offsets max",
       [](Filter<Image>& f) {
         f.origin_offset_x = DBL_MAX;
         f.rotation_offset_y = -DBL_MAX;
       }},
      {"origin inf", [](Filter<Image>& f) { f.origin_x = std::numeric_limits<double>::infinity(); }},
      {"unknown modes",
       [](Filter<Image>& f) {
         f.outside_mode_x = 0;
         f.outside_mode_y = 7;
         f.inverse_size = 0.2;
       }},
      {"falloff max, curve max",
       [](Filter<Image>& f) {
         f.plane = 1;
         f.distance_falloff = DBL_MAX;
         f.falloff_curve = DBL_MAX;
       }},
      {"outside colour whose premultiplied form overflows",
       [](Filter<Image>& f) {
         f.outside_red = 1e30;
         f.outside_green = -1e30;
         f.outside_blue = 0;
         f.outside_alpha = 1e300;
         f.output.premultiplied = true;
         f.plane = 0.6;
         f.repeat_x = 0.3;
       }},
      {"tiny scales",
       [](Filter<Image>& f) {
         f.scale_x = 1e-300;
         f.scale_y = 1e-300;
         f.plane = 0.5;
       }},
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.what);
    FakeHost host;
    host.set_processors(3);
    host.set_threads(3);
    Image texture(7, 5), output(15, 11);
    texture.fill_noise(9);
    output.fill_noise(2);
    Filter<Image> f = make_filter(host, texture, output);
    f.distance_falloff = 0.2;
    f.antialias = 2;
    s.apply(f);
    ASSERT_EQ(f.render(0, 1), host.status_ok());
    if (!Pixel::integer_channels) {
      for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 15; ++x)
          for (int c = 0; c < 4; ++c) ASSERT_FALSE(std::isnan(channel(output, x, y, c))) << x << "," << y;
    }
  }
}

TEST(ZembaTorvoFilter, ExtremeSettingsRenderSafely) {
  expect_extremes_render<Image8>();
  expect_extremes_render<ImageF>();
}

// One processor: a single band, every row reported in order. More processors
// cut bands of their own, and the bytes stay the same.
TEST(ZembaTorvoFilter, BandsReportEveryRowAndGiveTheSameBytes) {
  std::vector<std::vector<unsigned char>> results;
  for (int processors : {1, 3, 8}) {
    FakeHost host;
    host.set_processors(processors);
    host.set_threads(processors == 1 ? 1 : 4);
    Image16 texture(23, 17), output(31, 19);
    texture.fill_noise(21);
    Filter<Image16> f = make_filter(host, texture, output);
    f.plane = 0.6;
    f.z_axis = -0.4;
    f.orientation = 0.3;
    f.antialias = 2;
    f.distance_falloff = 0.5;
    f.outside_mode_x = 2;
    ASSERT_EQ(f.render(0, 1), host.status_ok());
    const std::vector<ProgressCall> calls = host.progress_calls();
    ASSERT_EQ(calls.size(), 19u);
    if (processors == 1) {
      EXPECT_EQ(host.max_iterations_started(), 1);
      for (int y = 0; y < 19; ++y) {
        EXPECT_EQ(calls[y].done, y);
        EXPECT_EQ(calls[y].total, 19);
      }
    } else {
      EXPECT_EQ(host.max_iterations_started(), processors);
    }
    results.push_back(output.bytes());
  }
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
}

// A tilted plane keeps its columns' ray terms in a block per band when the
// host gives one, and works them out on the way when it does not: the same
// bytes either way, every block given back.
TEST(ZembaTorvoFilter, RefusedMemoryOnlyCostsTime) {
  std::vector<std::vector<unsigned char>> results;
  for (bool refuse : {false, true}) {
    FakeHost host;
    host.set_processors(3);
    if (refuse) host.refuse_all_allocations();
    Image8 texture(13, 9), output(21, 15);
    texture.fill_noise(17);
    Filter<Image8> f = make_filter(host, texture, output);
    f.plane = 0.7;
    f.antialias = 2;
    ASSERT_EQ(f.render(0, 1), host.status_ok());
    EXPECT_EQ(host.allocation_count(), 3);
    EXPECT_EQ(host.live_blocks(), 0);
    results.push_back(output.bytes());
  }
  EXPECT_EQ(results[1], results[0]);
}

// An abort stops at the row that saw it: no further progress, later rows
// untouched.
TEST(ZembaTorvoFilter, AbortStopsAtTheRowThatSawIt) {
  FakeHost host;
  host.set_processors(1);
  host.abort_from_call(3);
  Image8 texture(20, 12), output(20, 12);
  texture.fill(10, 20, 30, 255);
  output.fill(1, 2, 3, 4);
  Filter<Image8> f = make_filter(host, texture, output);
  EXPECT_EQ(f.render(1, 2), FakeHost::kAbortStatus);
  const auto calls = host.progress_calls();
  ASSERT_EQ(calls.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].done, 12 + i);
    EXPECT_EQ(calls[i].total, 24);
  }
  for (int x = 0; x < 20; ++x) {
    for (int y = 0; y < 3; ++y) expect_codes(output.at(x, y), 10, 20, 30, 255);
    for (int y = 3; y < 12; ++y) expect_channels(output.at(x, y), 1, 2, 3, 4);
  }
}

}  // namespace
