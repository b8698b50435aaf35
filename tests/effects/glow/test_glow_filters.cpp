// The two blurs of the glow's own: the tent blur of "standard" and the
// exponential decays of "angular", checked against the kernels written out
// directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "effects/glow/glow_angular_filter.h"
#include "effects/glow/glow_filter.h"
#include "fake_host.h"
#include "image_fixture.h"
#include "tent_reference.h"

namespace {

// Running sums and a direct weighted sum differ only by rounding.
constexpr double kFloatRelative = 1e-6;
// 8-bit and 16-bit results may differ by one code value where a rounding
// difference crosses a truncation step.
constexpr double kCodeValue = 1.0;
// Interior of a large constant image against the steady state of the decays.
constexpr double kSteadyStateRelative = 1e-4;

// Copies channel c into rows[y][x] as doubles, which is the layout tent_2d takes: one inner vector
// per image row, each as wide as the array.
template <class Image>
std::vector<std::vector<double>> channel_rows(Image& img, int c) {
  std::vector<std::vector<double>> rows(img.array.height, std::vector<double>(img.array.width));
  for (int y = 0; y < img.array.height; ++y)
    for (int x = 0; x < img.array.width; ++x) rows[y][x] = img.at(x, y).channel[c];
  return rows;
}

// With no output set, the blur lands in img itself. So each channel's expected image is taken from
// the noise before render runs. Float depths compare within a relative tolerance and integer
// depths within one code value.
template <class Image>
void run_tent_case(double rx, double ry, uint32_t seed, double tolerance, bool relative) {
  using Array = decltype(Image(1, 1).array);
  FakeHost host;
  Image img(7, 5);
  img.fill_noise(seed);
  std::vector<std::vector<double>> expected[4];
  // tent_2d truncates the horizontal pass and rounds the vertical pass half up for integer pixels,
  // and rounds both passes to float otherwise. This matches the stores of each depth.
  for (int c = 0; c < 4; ++c) expected[c] = tent_2d(channel_rows(img, c), rx, ry, Array::Pixel::integer_channels);
  GlowFilter<Array> filter(&host);
  filter.source = img.array;
  filter.radius_x = rx * 2;  // at scale 2: image radii rx, ry
  filter.radius_y = ry * 2;
  filter.scale_x = 2;
  filter.scale_y = 2;
  filter.edge_mode = kEdgeMirror;
  ASSERT_EQ(filter.render(0, 1), host.status_ok());
  EXPECT_EQ(host.live_blocks(), 0);
  for (int c = 0; c < 4; ++c)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        const double e = expected[c][y][x];
        // The 1e-12 floor keeps a zero expected value from demanding an exact zero.
        const double tol = relative ? tolerance * std::fabs(e) + 1e-12 : tolerance;
        EXPECT_NEAR(img.at(x, y).channel[c], e, tol) << "channel " << c << " at " << x << "," << y;
      }
}

// Radius 1.3 traces as i = 1 and f = 0.3, giving weights 0.15, 0.8, 1.8, 0.8, 0.15 over a sum of
// 3.7. Radius 9.25 on a width of 7 reaches past the image, so the mirror folds more than once.
// Each depth uses its own noise seed.
TEST(GlowFilter, TentKernelOfRealRadiusInEveryDepth) {
  struct Radii {
    double rx, ry;
  };
  // 0.5 gives weights 0.25, 1, 0.25; radii above the image size fold back
  // through the mirror several times.
  for (Radii r : {Radii{0.5, 0}, Radii{1, 1}, Radii{1.3, 2.7}, Radii{9.25, 12.5}}) {
    SCOPED_TRACE(r.rx);
    run_tent_case<ImageF>(r.rx, r.ry, 7, kFloatRelative, true);
    run_tent_case<Image8>(r.rx, r.ry, 11, kCodeValue, false);
    run_tent_case<Image16>(r.rx, r.ry, 13, kCodeValue, false);
  }
}

// No radius is set here, so the render must leave every byte as it was: the kernel is a single
// weight of 1.
TEST(GlowFilter, RadiusZeroKeepsTheImageAndConstantStaysConstantExactly) {
  FakeHost host;
  Image8 img(6, 4);
  img.fill_noise(3);
  const auto before = img.bytes();
  GlowFilter<HostArray<Pixel8>> filter(&host);
  filter.source = img.array;
  ASSERT_EQ(filter.render(0, 1), host.status_ok());
  EXPECT_EQ(img.bytes(), before);

  // 16-bit constant: the horizontal truncation may take at most one unit off.
  Image16 flat(5, 5);
  flat.fill(1000, 30000, 65535, 12345);
  GlowFilter<HostArray<Pixel16>> blur(&host);
  blur.source = flat.array;
  // These are fractional radii on both axes, so the outer tent weights f / 2 take part. A constant
  // stays constant in exact arithmetic, so only the stores can move it.
  blur.radius_x = 3.7;
  blur.radius_y = 1.2;
  ASSERT_EQ(blur.render(0, 1), host.status_ok());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      const Pixel16& p = flat.at(x, y);
      EXPECT_NEAR(p.red(), 1000, 1);
      EXPECT_NEAR(p.green(), 30000, 1);
      EXPECT_NEAR(p.blue(), 65535, 1);
      EXPECT_NEAR(p.alpha(), 12345, 1);
    }
}

// Because output and buffer are both given, the render needs no allocation and leaves the source
// untouched.
TEST(GlowFilter, WritesIntoOutputWhenGivenAndReportsTwoHalvesOfTheStage) {
  FakeHost host;
  ImageF src(4, 3), out(4, 3), buffer(4, 3);
  src.set(1, 1, 1.5, 0, 0, 1.5);
  GlowFilter<HostArray<PixelFloat>> filter(&host);
  filter.source = src.array;
  filter.output = out.array;
  filter.buffer = buffer.array;
  filter.radius_x = 0.5;
  // Stage 3 of 6 gives each pass a total of twice its count times 6. The row pass uses the first
  // half of the stage: with 3 rows, row 1 reports 19 of 36. The column pass uses the second half:
  // with 4 columns, column 0 reports 28 of 48.
  ASSERT_EQ(filter.render(3, 6), host.status_ok());
  EXPECT_EQ(host.allocation_count(), 0);  // the given buffer is used
  // Weights 0.25, 1, 0.25 over 1.5.
  EXPECT_FLOAT_EQ(out.at(0, 1).red(), 0.25f);
  EXPECT_FLOAT_EQ(out.at(1, 1).red(), 1.0f);
  EXPECT_FLOAT_EQ(out.at(2, 1).red(), 0.25f);
  EXPECT_FLOAT_EQ(out.at(1, 0).red(), 0.0f);
  EXPECT_FLOAT_EQ(src.at(1, 1).red(), 1.5f);  // the source is only read

  std::set<std::pair<int, int>> calls;
  for (const ProgressCall& c : host.progress_calls()) calls.insert({c.done, c.total});
  std::set<std::pair<int, int>> expected;
  for (int row = 0; row < 3; ++row) expected.insert({row + 2 * 3 * 3, 2 * 3 * 6});
  for (int column = 0; column < 4; ++column) expected.insert({2 * 4 * 3 + 4 + column, 2 * 4 * 6});
  EXPECT_EQ(calls, expected);
}

TEST(GlowFilter, OutOfMemoryAndAbortLeaveNothingBehind) {
  {
    FakeHost host;
    // Every allocation fails, so the render must report out-of-memory before it writes any pixel.
    host.refuse_all_allocations();
    Image8 img(4, 4);
    img.fill_noise(5);
    const auto before = img.bytes();
    GlowFilter<HostArray<Pixel8>> filter(&host);
    filter.source = img.array;
    filter.radius_x = 2;
    EXPECT_EQ(filter.render(0, 1), host.status_out_of_memory());
    EXPECT_EQ(img.bytes(), before);
  }
  {
    FakeHost host;
    // With 4 rows, the second call falls inside the horizontal pass. The render stops there with
    // the abort status and releases its temporary buffer, which live_blocks confirms.
    host.abort_from_call(2);
    Image8 img(4, 4);
    GlowFilter<HostArray<Pixel8>> filter(&host);
    filter.source = img.array;
    EXPECT_EQ(filter.render(0, 1), FakeHost::kAbortStatus);
    EXPECT_EQ(host.progress_count(), 2);  // the vertical pass never starts
    EXPECT_EQ(host.live_blocks(), 0);
    EXPECT_FALSE(host.foreign_release());
  }
}

// ---- angular ------------------------------------------------------------------------

using Angular8 = GlowAngularFilter<HostArray<Pixel8>>;
using AngularF = GlowAngularFilter<HostArray<PixelFloat>>;

TEST(GlowAngularFilter, SeriesSumsOfTheDecayLengths) {
  // len 2: 0.5 + 0.25 + ... + 2^-14.
  EXPECT_EQ(Angular8::series(2), 0.99993896484375);
  // Each term is 0.9 times the last, so the sum approaches 9. It stops once a term drops to 1e-4,
  // which leaves about 8.99915.
  EXPECT_NEAR(Angular8::series(10), 8.99915, 1e-5);
}

// One step of a running value: float add, double multiply by q, float store.
float step(float s, float v, double len) {
  const float t = s + v;
  return static_cast<float>(t + t * (-1.08 / len));
}

// This sums the terms (1 - 1/len)^k from k = 1 and stops after the first term at or below 1e-4.
// For len 2 it reproduces series(2) above.
double series_of(double len) {
  double e = 1, s = 0;
  do {
    e = e - e / len;
    s += e;
  } while (e > 0.0001);
  return s;
}

TEST(GlowAngularFilter, SinglePixelBecomesACrossOfDecays) {
  // radius 6 at scale 1: decay length 4 on both axes.
  const double len = 4;
  const double S = series_of(len);
  // m is the weight given to each vertical decay: one over three series sums.
  const double m = 1 / (3 * S);
  const int w = 21, h = 15, cx = 8, cy = 6;
  for (bool float_depth : {false, true}) {
    SCOPED_TRACE(float_depth);
    FakeHost host;
    // With three threads and processors the passes run in bands. The result must still match this
    // single-line trace.
    host.set_threads(3);
    host.set_processors(3);
    Image8 img8(w, h);
    ImageF imgf(w, h);
    img8.set(cx, cy, 255, 0, 0, 255);
    imgf.set(cx, cy, 1, 0, 0, 1);
    const double v = float_depth ? 1.0 : 255.0;
    int status;
    if (float_depth) {
      AngularF f(&host);
      f.image = imgf.array;
      f.radius_x = f.radius_y = 6;
      status = f.render(0, 1);
    } else {
      Angular8 f(&host);
      f.image = img8.array;
      f.radius_x = f.radius_y = 6;
      status = f.render(0, 1);
    }
    ASSERT_EQ(status, host.status_ok());
    EXPECT_EQ(host.live_blocks(), 0);
    // Along the row to the right at distance d: the left-to-right decay only.
    for (int d = 0; d <= 3; ++d) {
      float s = 0;
      // The running value starts at the pixel's v and then steps through d zeros. So at d = 2 it
      // is v after three steps of the decay.
      for (int k = 0; k <= d; ++k) s = step(s, k == 0 ? static_cast<float>(v) : 0.0f, len);
      float row_value = s;
      // At the pixel itself, the right-to-left run also starts from v, so both runs add there.
      if (d == 0) row_value = s + step(0, static_cast<float>(v), len);  // both directions meet here
      const float b = static_cast<float>(row_value * (1 / S));
      // Columns: the pixel's own row gets both vertical decays of b.
      const float down = step(0, b, len);
      const float top = static_cast<float>(down * m);
      if (float_depth) {
        const float expected = top + static_cast<float>(down * m);
        EXPECT_NEAR(imgf.at(cx + d, cy).red(), expected, kFloatRelative * expected) << d;
      } else {
        // Integer depths truncate the top-down half, add the bottom-up half, and round half up.
        // That is why the reference truncates twice.
        const double expected = std::trunc(std::trunc(top) + static_cast<float>(down * m) + 0.5);
        EXPECT_NEAR(img8.at(cx + d, cy).red(), expected, kCodeValue) << d;
      }
    }
    if (!float_depth) {
      EXPECT_NEAR(img8.at(cx, cy).red(), 20, kCodeValue);  // the bright pixel itself comes out at about 20
      // At this offset only a tiny value can come through, and it truncates to zero. Green stays 0
      // because only red was lit.
      EXPECT_EQ(img8.at(cx + 5, cy + 5).red(), 0);       // off both arms: truncated away
      EXPECT_EQ(img8.at(cx, cy).green(), 0);
    }
  }
}

TEST(GlowAngularFilter, ConstantImageReachesTheSteadyStateInsideAndIsDarkerAtTheBorders) {
  FakeHost host;
  ImageF img(301, 301);
  img.fill(0.5, 0.25, 0, 1);
  AngularF filter(&host);
  filter.image = img.array;
  // Away from the borders each direction's running value settles where s = (s + v)(1 - a), that is
  // s = v(1 - a)/a. With a = 0.108 this is 8.259 v.
  filter.radius_x = filter.radius_y = 24;  // len 10
  ASSERT_EQ(filter.render(0, 1), host.status_ok());
  const double a = 1.08 / 10, S = series_of(10);
  // The two row decays give 2v(1 - a)/a, which is then divided by S. Each of the two column decays
  // multiplies by (1 - a)/a and by m = 1/(3S). The total is 4((1 - a)/a)^2 / (3S^2) = 272.8 /
  // 242.95 ≈ 1.123.
  const double factor = 4 * ((1 - a) / a) * ((1 - a) / a) / (3 * S * S);
  EXPECT_NEAR(factor, 1.123, 1e-3);
  EXPECT_NEAR(img.at(150, 150).red(), 0.5 * factor, kSteadyStateRelative * 0.5 * factor);
  EXPECT_NEAR(img.at(150, 150).green(), 0.25 * factor, kSteadyStateRelative * 0.25 * factor);
  // Runs that start at a border have had fewer pixels fed in. So a corner, reached by two short
  // runs, is darker than an edge midpoint, which is darker than the centre.
  EXPECT_LT(img.at(0, 0).red(), img.at(0, 150).red());
  EXPECT_LT(img.at(0, 150).red(), img.at(150, 150).red());
}

TEST(GlowAngularFilter, IntegerDepthsRoundTheColumnSumAndCapItAtTheMaximum) {
  // Inside a large constant image each column decay reaches half the steady
  // state v x 4 ((1 - a) / a)^2 / (3 S^2); the top-down half is truncated,
  // the bottom-up half added, rounded half up and capped at Max.
  const double a = 1.08 / 10, S = series_of(10);
  const double factor = 4 * ((1 - a) / a) * ((1 - a) / a) / (3 * S * S);
  auto expected = [&](double v, double max) {
    const double half = v * factor / 2;
    // For red 100 the half is 56.15. Truncated to 56, plus 56.15, plus 0.5 gives 112.65, which
    // truncates to 112. Alpha 200 gives 224.
    return std::fmin(std::trunc(std::trunc(half) + half + 0.5), max);
  };
  {
    FakeHost host;
    Image8 img(201, 201);
    img.fill(100, 255, 0, 200);
    Angular8 filter(&host);
    filter.image = img.array;
    filter.radius_x = filter.radius_y = 24;  // len 10
    ASSERT_EQ(filter.render(0, 1), host.status_ok());
    const Pixel8& p = img.at(100, 100);
    EXPECT_NEAR(p.red(), expected(100, 255), kCodeValue);
    EXPECT_EQ(p.green(), 255);  // 286 before the cap
    EXPECT_EQ(p.blue(), 0);
    EXPECT_NEAR(p.alpha(), expected(200, 255), kCodeValue);
  }
  {
    FakeHost host;
    Image16 img(201, 201);
    // Green at the 16-bit maximum has to exceed 65535 before the cap, and alpha 0 stays 0.
    img.fill(30000, 65535, 0, 0);
    GlowAngularFilter<HostArray<Pixel16>> filter(&host);
    filter.image = img.array;
    filter.radius_x = filter.radius_y = 24;
    ASSERT_EQ(filter.render(0, 1), host.status_ok());
    const Pixel16& p = img.at(100, 100);
    EXPECT_NEAR(p.red(), expected(30000, 65535), kCodeValue);
    EXPECT_EQ(p.green(), 65535);
  }
}

TEST(GlowAngularFilter, StagesOutOfMemoryAndAbort) {
  {
    FakeHost host;
    Image16 img(5, 3);
    GlowAngularFilter<HostArray<Pixel16>> filter(&host);
    filter.image = img.array;
    ASSERT_EQ(filter.render(3, 6), host.status_ok());
    std::set<std::pair<int, int>> calls;
    for (const ProgressCall& c : host.progress_calls()) calls.insert({c.done, c.total});
    std::set<std::pair<int, int>> expected;
    // The four passes split stage 3 of 6 into quarters. The first row pass reports r and the
    // second H + r, both against 4H x 6. The column passes start at 2W and 3W against 4W x 6, and
    // the whole render uses a single allocation.
    const int H = 3, W = 5;
    for (int r = 0; r < H; ++r) {
      expected.insert({r + 4 * H * 3, 4 * H * 6});
      expected.insert({H + 4 * H * 3 + r, 4 * H * 6});
    }
    for (int c = 0; c < W; ++c) {
      expected.insert({2 * W + 4 * W * 3 + c, 4 * W * 6});
      expected.insert({3 * W + 4 * W * 3 + c, 4 * W * 6});
    }
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(host.allocation_count(), 1);
    EXPECT_EQ(host.live_blocks(), 0);
  }
  {
    FakeHost host;
    host.refuse_all_allocations();
    Image8 img(4, 4);
    img.fill_noise(9);
    const auto before = img.bytes();
    Angular8 filter(&host);
    filter.image = img.array;
    EXPECT_EQ(filter.render(0, 1), host.status_out_of_memory());
    EXPECT_EQ(img.bytes(), before);
  }
  {
    FakeHost host;
    // With 4 rows, calls 1 to 4 are the first row pass, so call 5 is the first row of the second
    // pass.
    host.abort_from_call(5);  // second row pass
    Image8 img(4, 4);
    Angular8 filter(&host);
    filter.image = img.array;
    EXPECT_EQ(filter.render(0, 1), FakeHost::kAbortStatus);
    EXPECT_EQ(host.progress_count(), 5);
    EXPECT_EQ(host.live_blocks(), 0);
  }
}

TEST(GlowFilters, HugeAndInvalidRadiiStayFinite) {
  // The cases are a huge value, infinity, NaN and a negative radius, each given to both filters on
  // their own noise images. Every channel must stay finite.
  for (double r : {1e300, std::numeric_limits<double>::infinity(), std::nan(""), -5.0}) {
    SCOPED_TRACE(r);
    FakeHost host;
    ImageF a(9, 6), b(9, 6);
    a.fill_noise(1);
    b.fill_noise(2);
    GlowFilter<HostArray<PixelFloat>> tent_blur(&host);
    tent_blur.source = a.array;
    tent_blur.radius_x = r;
    tent_blur.radius_y = r;
    ASSERT_EQ(tent_blur.render(0, 1), host.status_ok());
    AngularF decay(&host);
    decay.image = b.array;
    decay.radius_x = r;
    decay.radius_y = r;
    ASSERT_EQ(decay.render(0, 1), host.status_ok());
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 9; ++x)
        for (int c = 0; c < 4; ++c) {
          EXPECT_TRUE(std::isfinite(a.at(x, y).channel[c]));
          EXPECT_TRUE(std::isfinite(b.at(x, y).channel[c]));
        }
  }
}

TEST(GlowFilters, RadiiBeyondTheCapBlurAsTheCap) {
  for (bool angular : {false, true}) {
    FakeHost host;
    ImageF capped(5, 4), huge(5, 4);
    capped.fill_noise(4);
    // Both images start from the same seed, so any difference in bytes can only come from the
    // radius.
    huge.fill_noise(4);
    for (auto* img : {&capped, &huge}) {
      // The image's identity picks its radius: the cap for one and 1e300 for the other. The
      // vertical radius stays 5 for both.
      const double r = img == &capped ? kGlowRadiusCap : 1e300;
      int status;
      if (angular) {
        AngularF f(&host);
        f.image = img->array;
        f.radius_x = 3 * r;  // the angular filter divides by 3 itself
        f.radius_y = 5;
        status = f.render(0, 1);
      } else {
        GlowFilter<HostArray<PixelFloat>> f(&host);
        f.source = img->array;
        f.radius_x = r;
        f.radius_y = 5;
        status = f.render(0, 1);
      }
      ASSERT_EQ(status, host.status_ok());
    }
    // A radius past the cap must give byte-for-byte the same blur as the cap itself.
    EXPECT_EQ(capped.bytes(), huge.bytes()) << angular;
  }
}

}  // namespace
