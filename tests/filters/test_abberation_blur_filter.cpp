#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fake_host.h"
#include "filters/abberation_blur_filter.h"
#include "abberation_reference.h"
#include "image_fixture.h"

namespace {

using Abb8 = AbberationBlurFilter<HostArray<Pixel8>, HostArray<Pixel8>, HostArray<Pixel8>>;
using Abb16 = AbberationBlurFilter<HostArray<Pixel16>, HostArray<Pixel16>, HostArray<Pixel16>>;
using AbbF =
    AbberationBlurFilter<HostArray<PixelFloat>, HostArray<PixelFloat>, HostArray<PixelFloat>>;

// Means of a constant line come from differences of long running sums.
constexpr double kSumRounding = 1e-5;
// pow in the transfer curve may round differently in the 32-bit line.
constexpr double kPowTolerance = 1e-6;

struct Settings {
  double radius_x = 0, radius_y = 0;
  double focus = 0;
  int edge_mode_x = kEdgeClamp, edge_mode_y = kEdgeClamp;
  int offset_channel = 0;
  bool gamma = false, invert_x = false, invert_y = false;
};

template <class C_Filter, class C_Array>
int render(FakeHost& host, const C_Array& src, const C_Array& out, const Settings& s,
           const C_Array& offset = C_Array(), int step = 0, int steps = 1) {
  C_Filter filter(&host);
  filter.source = src;
  filter.output = out;
  filter.offset_image = offset;
  filter.radius_x = s.radius_x;
  filter.radius_y = s.radius_y;
  filter.focus = s.focus;
  filter.edge_mode_x = s.edge_mode_x;
  filter.edge_mode_y = s.edge_mode_y;
  filter.offset_channel = s.offset_channel;
  filter.gamma_correction = s.gamma;
  filter.invert_gradient_x = s.invert_x;
  filter.invert_gradient_y = s.invert_y;
  return filter.render(step, steps);
}

// One window of the tables below: radii, edge modes and gradient directions.
struct Case {
  double radius_x, radius_y;
  int mode_x, mode_y;
  bool invert_x, invert_y;

  Settings settings() const {
    Settings s;
    s.radius_x = radius_x;
    s.radius_y = radius_y;
    s.edge_mode_x = mode_x;
    s.edge_mode_y = mode_y;
    s.invert_x = invert_x;
    s.invert_y = invert_y;
    return s;
  }
};

TEST(AbberationBlurFilter, MatchesTheDirectFormulas) {
  const Case cases[] = {
      {3.7, 2.3, kEdgeClamp, kEdgeMirror, false, true},  // fractional part bounds
      {2.5, 4.15, kEdgeRepeat, kEdgeClamp, true, false},
      {10, 0.4, kEdgeMirror, kEdgeRepeat, false, false},  // whole bounds; parts below 1
  };
  const int W = 9, H = 7;
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.radius_x << " " << k.radius_y);
    ImageF src(W, H), out(W, H);
    src.fill_noise(11);
    src.array.premultiplied = out.array.premultiplied = true;
    FakeHost host;
    const Settings s = k.settings();
    ASSERT_EQ(render<AbbF>(host, src.array, out.array, s), host.status_ok());
    const int m = static_cast<int>(3 + std::max(k.radius_x, k.radius_y));
    std::vector<float> work(4 * W * H);
    for (int y = 0; y < H; ++y) {
      std::vector<double> line(4 * W);
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 4; ++c) line[4 * x + c] = src.at(x, y).channel[c];
      const std::vector<double> r = abberation_reference::direct_pass(line, W, k.radius_x, m, k.mode_x, k.invert_x);
      for (int i = 0; i < 4 * W; ++i) work[4 * W * y + i] = static_cast<float>(r[i]);
    }
    for (int x = 0; x < W; ++x) {
      std::vector<double> line(4 * H);
      for (int y = 0; y < H; ++y)
        for (int c = 0; c < 4; ++c) line[4 * y + c] = work[4 * W * y + 4 * x + c];
      const std::vector<double> r = abberation_reference::direct_pass(line, H, k.radius_y, m, k.mode_y, k.invert_y);
      for (int y = 0; y < H; ++y) {
        double p[4] = {r[4 * y], r[4 * y + 1], r[4 * y + 2], r[4 * y + 3]};
        for (int c = 0; c < 3; ++c) p[c] = p[c] < 0 ? 0 : p[c];
        const double top = std::max(p[0], std::max(p[1], p[2]));
        if (top > p[3]) p[3] = std::min(top, 1.0);
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(out.at(x, y).channel[c], static_cast<float>(p[c]))
              << "pixel " << x << "," << y << " channel " << c;
      }
    }
  }
}

// Windows reaching thousands of times past a small picture: the lines are
// folded by their edge modes, their sums taken per period; the same means as
// the lines laid out position by position, within the rounding of sums
// taken in another order (and the float work image between the passes).
constexpr double kFoldedRounding = 1e-6;
// Work memory of a folded render of a few pixels: tables, a few lines.
constexpr unsigned int kFoldedBlockLimit = 200000;

// A fake host that notes its largest allocation.
class MeasuringHost : public FakeHost {
 public:
  void* allocate(unsigned int bytes) override {
    if (bytes > largest) largest = bytes;
    return FakeHost::allocate(bytes);
  }
  unsigned int largest = 0;
};

// The two passes of the direct formulas with margin m over a float image.
std::vector<double> direct_render(ImageF& src, const Settings& s, int m) {
  const int W = src.array.width, H = src.array.height;
  std::vector<float> work(4 * W * H);
  for (int y = 0; y < H; ++y) {
    std::vector<double> line(4 * W);
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 4; ++c) line[4 * x + c] = src.at(x, y).channel[c];
    const std::vector<double> r =
        abberation_reference::direct_pass(line, W, s.radius_x, m, s.edge_mode_x, s.invert_x);
    for (int i = 0; i < 4 * W; ++i) work[4 * W * y + i] = static_cast<float>(r[i]);
  }
  std::vector<double> out(4 * W * H);
  for (int x = 0; x < W; ++x) {
    std::vector<double> line(4 * H);
    for (int y = 0; y < H; ++y)
      for (int c = 0; c < 4; ++c) line[4 * y + c] = work[4 * W * y + 4 * x + c];
    const std::vector<double> r =
        abberation_reference::direct_pass(line, H, s.radius_y, m, s.edge_mode_y, s.invert_y);
    for (int y = 0; y < H; ++y) {
      double* p = &out[4 * (W * y + x)];
      for (int c = 0; c < 4; ++c) p[c] = r[4 * y + c];
      for (int c = 0; c < 3; ++c) p[c] = p[c] < 0 ? 0 : p[c];
      const double top = std::max(p[0], std::max(p[1], p[2]));
      if (top > p[3]) p[3] = std::min(top, 1.0);
    }
  }
  return out;
}

TEST(AbberationBlurFilter, FarReachingWindowsFoldTheLines) {
  // Margins beyond twice the longer side plus 32768, every mode on each axis.
  const Case cases[] = {
      {32800.3, 32790.7, kEdgeClamp, kEdgeMirror, false, true},
      {32812.45, 0.4, kEdgeRepeat, kEdgeClamp, true, false},  // parts below one pixel along y
      {32790, 32802.2, kEdgeMirror, kEdgeRepeat, true, true},
  };
  const int W = 3, H = 2;
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.radius_x << " " << k.radius_y);
    ImageF src(W, H), out(W, H);
    src.fill_noise(23);
    for (int y = 0; y < H; ++y) src.at(1, y).channel[0] *= 4;  // above 1
    src.array.premultiplied = out.array.premultiplied = true;
    MeasuringHost host;
    host.set_processors(2);
    const Settings s = k.settings();
    ASSERT_EQ(render<AbbF>(host, src.array, out.array, s), host.status_ok());
    // Little work memory: no line buffer near the radius.
    EXPECT_LE(host.largest, kFoldedBlockLimit);
    const std::vector<double> expected =
        direct_render(src, s, static_cast<int>(3 + std::max(k.radius_x, k.radius_y)));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 4; ++c)
          ASSERT_NEAR(out.at(x, y).channel[c], expected[4 * (W * y + x) + c], kFoldedRounding)
              << "pixel " << x << "," << y << " channel " << c;
  }
}

// A radius of 1e7 (and beyond any window) on a 3 x 3 picture. Repeated and
// mirrored outsides make every part the mean of its whole line. With border
// colours, the part bounds x0..x5 = P - r + j 0.4 r put the first two parts
// on the first pixel f, the last two on the last pixel l, and the middle one
// half on each (up to 1.5 / 0.4 r): red (f + f / 2 + l / 2) / 2, green
// (f / 2 + f + (f + l) / 2 + l / 2) / 3, blue ((f / 4 + 3 l / 4) / 2 + 2 l) / 2.5
// (the rising ramp over the middle part weighs its right half 3 / 4), alpha
// (f + l) / 2; along y over the results of x.
TEST(AbberationBlurFilter, HugeRadiiConvergeInBoundedWork) {
  constexpr double kConvergence = 1e-5;
  const int n = 3;
  for (double radius : {1e7, 1e300}) {
    for (int mode : {kEdgeRepeat, kEdgeMirror, kEdgeClamp}) {
      SCOPED_TRACE(::testing::Message() << radius << " mode " << mode);
      ImageF src(n, n), out(n, n);
      src.array.premultiplied = out.array.premultiplied = true;
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) src.set(x, y, 0.1 + 0.2 * x + 0.05 * y, 0.9 - 0.3 * y, 0.25 * x * y, 1);
      MeasuringHost host;
      Settings s;
      s.radius_x = s.radius_y = radius;
      s.edge_mode_x = s.edge_mode_y = mode;
      ASSERT_EQ(render<AbbF>(host, src.array, out.array, s), host.status_ok());
      EXPECT_LE(host.largest, kFoldedBlockLimit);
      // One pass over a line of values v[0..n-1], channel c.
      auto pass = [&](const double* v, int c) {
        double mean = 0;
        for (int i = 0; i < n; ++i) mean += v[i] / n;
        if (mode != kEdgeClamp) return mean;
        const double f = v[0], l = v[n - 1];
        if (c == 0) return (f + f / 2 + l / 2) / 2;
        if (c == 1) return (f / 2 + f + (f + l) / 2 + l / 2) / 3;
        if (c == 2) return ((f / 4 + 3 * l / 4) / 2 + 2 * l) / 2.5;
        return (f + l) / 2;
      };
      for (int c = 0; c < 4; ++c) {
        double columns[n];
        for (int y = 0; y < n; ++y) {
          double row[n];
          for (int x = 0; x < n; ++x) row[x] = src.at(x, y).channel[c];
          columns[y] = pass(row, c);
        }
        const double expected = pass(columns, c);
        for (int y = 0; y < n; ++y)
          for (int x = 0; x < n; ++x)
            EXPECT_NEAR(out.at(x, y).channel[c], c == 3 ? std::min(1.0, expected) : expected, kConvergence)
                << x << "," << y << " channel " << c;
      }
    }
  }
}

TEST(AbberationBlurFilter, RadiusZeroPassesThroughBothTables) {
  // 8-bit without gamma: 0 and 255 come back unchanged, every other value one lower.
  FakeHost host;
  Image8 src(256, 1), out(256, 1);
  src.array.premultiplied = out.array.premultiplied = true;
  for (int v = 0; v < 256; ++v) src.set(v, 0, v, v, v, 255);
  Settings s;
  s.radius_x = 0;
  s.radius_y = 0;
  ASSERT_EQ(render<Abb8>(host, src.array, out.array, s), host.status_ok());
  EXPECT_EQ(host.live_blocks(), 0);
  for (int v = 0; v < 256; ++v) {
    const int expected = v == 0 || v == 255 ? v : v - 1;
    expect_channels(out.at(v, 0), expected, expected, expected, 255);
  }
}

TEST(AbberationBlurFilter, RadiusZeroWithGammaCorrection) {
  // 8-bit: through the transfer-curve tables and the truncating store.
  std::vector<float> decode(kLinearLightTableSize), encode(kLinearLightTableSize);
  fill_linear_light_tables<Pixel8>(decode.data(), encode.data(), true);
  FakeHost host;
  Image8 src(256, 1), out(256, 1);
  src.array.premultiplied = out.array.premultiplied = true;
  for (int v = 0; v < 256; ++v) src.set(v, 0, v, v, v, 255);
  Settings s;
  s.gamma = true;
  ASSERT_EQ(render<Abb8>(host, src.array, out.array, s), host.status_ok());
  for (int v = 0; v < 256; ++v) {
    const double linear = decode[static_cast<int>(v / 255.0 * 32767)];
    const double encoded = encode[static_cast<int>(linear / 255.0 * 32767)];
    ASSERT_EQ(out.at(v, 0).red(), static_cast<int>(encoded)) << v;
  }
  // Float: the curve per pixel, there and back.
  ImageF srcf(3, 1), outf(3, 1);
  srcf.array.premultiplied = outf.array.premultiplied = true;
  const double values[3] = {0.05, 0.5, 0.95};
  for (int x = 0; x < 3; ++x) srcf.set(x, 0, values[x], values[x], values[x], 1);
  ASSERT_EQ(render<AbbF>(host, srcf.array, outf.array, s), host.status_ok());
  for (int x = 0; x < 3; ++x) {
    const double v = srcf.at(x, 0).red();
    EXPECT_NEAR(outf.at(x, 0).red(), bt709_from_linear(bt709_to_linear(v)), kPowTolerance);
  }
}

TEST(AbberationBlurFilter, ConstantImagesStayUniform) {
  for (int mode : {kEdgeClamp, kEdgeMirror, kEdgeRepeat}) {
    SCOPED_TRACE(mode);
    Settings s;
    s.radius_x = 6.3;
    s.radius_y = 2.7;
    s.edge_mode_x = s.edge_mode_y = mode;
    FakeHost host;
    ImageF src(9, 7), out(9, 7);
    src.array.premultiplied = out.array.premultiplied = true;
    src.fill(0.25, 0.5, 0.75, 1);
    ASSERT_EQ(render<AbbF>(host, src.array, out.array, s), host.status_ok());
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        EXPECT_NEAR(out.at(x, y).red(), 0.25, kSumRounding);
        EXPECT_NEAR(out.at(x, y).green(), 0.5, kSumRounding);
        EXPECT_NEAR(out.at(x, y).blue(), 0.75, kSumRounding);
        EXPECT_NEAR(out.at(x, y).alpha(), 1, kSumRounding);
      }
  }
}

// One row, black and opaque, with a single white pixel at Q; radius 10 along x
// (parts 4 pixels wide, whole-number bounds), none along y.
ImageF bright_pixel_response(bool invert, int Q = 20) {
  FakeHost host;
  ImageF src(41, 1), out(41, 1);
  src.array.premultiplied = out.array.premultiplied = true;
  src.fill(0, 0, 0, 1);
  src.set(Q, 0, 1, 1, 1, 1);
  Settings s;
  s.radius_x = 10;
  s.invert_x = invert;
  EXPECT_EQ(render<AbbF>(host, src.array, out.array, s), host.status_ok());
  return out;
}

TEST(AbberationBlurFilter, BrightPixelSplitsIntoASpectrum) {
  const int Q = 20;
  ImageF out = bright_pixel_response(false, Q);
  auto red = [&](int x) { return static_cast<double>(out.at(x, 0).red()); };
  auto green = [&](int x) { return static_cast<double>(out.at(x, 0).green()); };
  auto blue = [&](int x) { return static_cast<double>(out.at(x, 0).blue()); };
  // Red's full first fifth (mean over 4 pixels), its falling second fifth
  // (weights 4, 3, 2, 1 of 10) and the weak return through the rising last fifth.
  EXPECT_EQ(red(Q + 7), static_cast<float>((0.25 + 0 + 0) * 0.5));
  EXPECT_EQ(red(Q + 3), static_cast<float>((0 + 0.5 * (2.0 / 10) + 0) * 0.5));
  EXPECT_EQ(red(Q - 7), static_cast<float>((0 + 0 + 0.5 * (2.0 / 10)) * 0.5));
  // Green is full on its second and third fifths.
  EXPECT_EQ(green(Q), static_cast<float>((0 + 0 + 0.25 + 0) / 3));
  EXPECT_EQ(green(Q + 4), static_cast<float>((0 + 0.25 + 0 + 0) / 3));
  // Blue is full on its last two fifths, towards lower columns.
  EXPECT_EQ(blue(Q - 8), static_cast<float>((0 + 0 + 0.25) / 2.5));
  EXPECT_EQ(blue(Q - 4), static_cast<float>((0 + 0.25 + 0) / 2.5));
  EXPECT_EQ(red(Q + 12), 0);
  EXPECT_EQ(blue(Q + 4), 0);
  // The backward-sum parts sit one position lower than the forward ones.
  EXPECT_EQ(green(Q + 6), 0);
  EXPECT_GT(green(Q + 5), 0);
  EXPECT_GT(green(Q + 7), 0);
  EXPECT_EQ(blue(Q - 2), 0);
  EXPECT_GT(blue(Q - 1), 0);
  EXPECT_GT(blue(Q - 3), 0);
  for (int x = 0; x < 41; ++x) EXPECT_EQ(out.at(x, 0).alpha(), 1) << x;

  // Inverting the gradient mirrors the layout about the bright pixel.
  ImageF inverted = bright_pixel_response(true, Q);
  EXPECT_EQ(inverted.at(Q - 7, 0).red(), red(Q + 7));
  EXPECT_EQ(inverted.at(Q + 8, 0).blue(), blue(Q - 8));
  EXPECT_EQ(inverted.at(Q - 4, 0).green(), green(Q + 4));
}

TEST(AbberationBlurFilter, OffsetImageScalesTheRadius) {
  // Offset values equal to focus leave pixels unblurred, 1 with focus 0 gives
  // the full radius, and pixels the offset image does not cover keep it.
  FakeHost host;
  ImageF src(8, 1);
  src.array.premultiplied = true;
  for (int x = 0; x < 8; ++x) src.set(x, 0, x % 2 ? 1 : 0, 0.5, x % 2 ? 0 : 1, 1);
  ImageF offset(4, 1);
  offset.array.x_offset = 4;  // covers source columns 4..7 only
  offset.fill(0.5, 0.5, 0.5, 0.5);
  Settings s;
  s.radius_x = 3;
  s.focus = 0.5;
  s.offset_channel = 2;  // alpha
  ImageF out(8, 1);
  out.array.premultiplied = true;
  ASSERT_EQ(render<AbbF>(host, src.array, out.array, s, offset.array), host.status_ok());
  ImageF full(8, 1);
  full.array.premultiplied = true;
  ASSERT_EQ(render<AbbF>(host, src.array, full.array, s), host.status_ok());
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out.at(x, 0).channel[c], full.at(x, 0).channel[c]) << x;
  for (int x = 4; x < 8; ++x) expect_channels(out.at(x, 0), x % 2 ? 1 : 0, 0.5, x % 2 ? 0 : 1, 1);

  // Value 1 against focus 0 is the full radius.
  ImageF offset_full(8, 1);
  offset_full.fill(0, 0, 0, 1);
  s.focus = 0;
  ImageF scaled(8, 1);
  scaled.array.premultiplied = true;
  ASSERT_EQ(render<AbbF>(host, src.array, scaled.array, s, offset_full.array), host.status_ok());
  ImageF plain(8, 1);
  plain.array.premultiplied = true;
  ASSERT_EQ(render<AbbF>(host, src.array, plain.array, s), host.status_ok());
  EXPECT_EQ(scaled.bytes(), plain.bytes());
}

TEST(AbberationBlurFilter, FloatOffsetsOutsideZeroToOneCountAsTheirLimit) {
  // A value of 7 would scale the radius sevenfold past the lines' margin.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value, same_as;
  };
  for (Case c : {Case{7.0, 1.0}, Case{-3.0, 0.0}, Case{nan, 0.0}}) {
    SCOPED_TRACE(c.value);
    ImageF src(12, 10);
    src.array.premultiplied = true;
    src.fill_noise(9);
    Settings s;
    s.radius_x = 5;
    s.radius_y = 4;
    s.focus = 0.25;
    s.offset_channel = 3;  // red
    ImageF wild(12, 10), limit(12, 10), wild_offset(12, 10), limit_offset(12, 10);
    wild.array.premultiplied = limit.array.premultiplied = true;
    wild_offset.fill(c.value, 0, 0, 1);
    limit_offset.fill(c.same_as, 0, 0, 1);
    FakeHost host;
    ASSERT_EQ(render<AbbF>(host, src.array, wild.array, s, wild_offset.array), host.status_ok());
    ASSERT_EQ(render<AbbF>(host, src.array, limit.array, s, limit_offset.array), host.status_ok());
    EXPECT_EQ(wild.bytes(), limit.bytes());
  }
}

TEST(AbberationBlurFilter, UnknownEdgeModesRenderAsClamp) {
  Image16 src(7, 6);
  src.fill_noise(21);
  Image16 clamped(7, 6), unknown(7, 6);
  FakeHost host;
  Settings s;
  s.radius_x = 9;
  s.radius_y = 8;
  ASSERT_EQ(render<Abb16>(host, src.array, clamped.array, s), host.status_ok());
  s.edge_mode_x = 0;
  s.edge_mode_y = 4;
  ASSERT_EQ(render<Abb16>(host, src.array, unknown.array, s), host.status_ok());
  EXPECT_EQ(clamped.bytes(), unknown.bytes());
}

TEST(AbberationBlurFilter, ProgressAbortAndOutOfMemory) {
  Image8 src(3, 2);
  src.fill_noise(4);
  Settings s;
  s.radius_x = 2;
  s.radius_y = 1;
  {
    // Stage 1 of 2: rows report y + 2 of 6, then columns x + 3 + 3 of 9.
    FakeHost host;
    Image8 out(3, 2);
    ASSERT_EQ(render<Abb8>(host, src.array, out.array, s, HostArray<Pixel8>(), 1, 2),
              host.status_ok());
    std::vector<std::pair<int, int>> calls;
    for (const ProgressCall& c : host.progress_calls()) calls.push_back({c.done, c.total});
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{2, 6}, {3, 6}, {6, 9}, {7, 9}, {8, 9}}));
  }
  struct AbortCase {
    int call;
    int columns_written;
  };
  // Call 2 ends the horizontal pass: the output is untouched. Call 4 ends the
  // vertical pass after its second column. Lines laid out and lines folded
  // (a radius far beyond the picture) alike.
  Settings folded = s;
  folded.radius_x = folded.radius_y = 1e9;
  for (const Settings& run : {s, folded})
    for (AbortCase c : {AbortCase{2, 0}, AbortCase{4, 2}}) {
      SCOPED_TRACE(::testing::Message() << c.call << " radius " << run.radius_x);
      FakeHost host;
      host.abort_from_call(c.call);
      Image8 out(3, 2);
      out.fill(1, 2, 3, 4);
      EXPECT_EQ(render<Abb8>(host, src.array, out.array, run), FakeHost::kAbortStatus);
      EXPECT_EQ(host.progress_count(), c.call);
      EXPECT_EQ(host.live_blocks(), 0);
      for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y) {
          const bool untouched = out.at(x, y).red() == 1 && out.at(x, y).alpha() == 4;
          EXPECT_EQ(untouched, x >= c.columns_written) << x << "," << y;
        }
    }
  for (int refused = 1; refused <= 7; ++refused) {
    SCOPED_TRACE(refused);
    FakeHost host;
    host.refuse_allocation(refused);
    Image8 out(3, 2);
    out.fill(1, 2, 3, 4);
    EXPECT_EQ(render<Abb8>(host, src.array, out.array, s), host.status_out_of_memory());
    EXPECT_EQ(host.allocation_count(), 7);
    EXPECT_EQ(host.live_blocks(), 0);
    EXPECT_FALSE(host.foreign_release());
    expect_channels(out.at(2, 1), 1, 2, 3, 4);
  }
  // A margin no line buffer could hold folds the lines: the render reports
  // every row and column and writes every pixel.
  for (double radius : {1e12, HUGE_VAL}) {
    FakeHost host;
    Image8 out(3, 2);
    out.fill(1, 2, 3, 4);
    Settings huge = s;
    huge.radius_y = radius;
    EXPECT_EQ(render<Abb8>(host, src.array, out.array, huge), host.status_ok());
    EXPECT_EQ(host.live_blocks(), 0);
    EXPECT_EQ(host.progress_count(), 5);
    for (int x = 0; x < 3; ++x)
      for (int y = 0; y < 2; ++y) EXPECT_NE(out.at(x, y).alpha(), 4) << x << "," << y;
  }
}

TEST(AbberationBlurFilter, EmptySourceIsDoneAtOnce) {
  FakeHost host;
  ImageF src(4, 0), out(2, 2);
  out.fill(0.5, 0.5, 0.5, 0.5);
  Settings s;
  s.radius_x = 3;
  EXPECT_EQ(render<AbbF>(host, src.array, out.array, s), host.status_ok());
  EXPECT_EQ(host.live_blocks(), 0);
  expect_channels(out.at(1, 1), 0.5, 0.5, 0.5, 0.5);
}

TEST(AbberationBlurFilter, ThreadedHostGivesTheSameBytes) {
  Image8 src(29, 17);
  src.fill_noise(13);
  Image8 serial(29, 17), threaded(29, 17);
  Settings s;
  s.radius_x = 4.6;
  s.radius_y = 3.1;
  s.gamma = true;
  s.invert_y = true;
  s.edge_mode_x = kEdgeMirror;
  s.edge_mode_y = kEdgeRepeat;
  FakeHost one, four;
  one.set_processors(1);
  four.set_threads(4);
  four.set_processors(4);
  ASSERT_EQ(render<Abb8>(one, src.array, serial.array, s), one.status_ok());
  ASSERT_EQ(render<Abb8>(four, src.array, threaded.array, s), four.status_ok());
  EXPECT_EQ(serial.bytes(), threaded.bytes());
}

}  // namespace
