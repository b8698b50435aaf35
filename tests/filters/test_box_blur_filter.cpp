#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "edge_reference.h"
#include "fake_host.h"
#include "filters/box_blur_filter.h"
#include "image_fixture.h"

namespace {

template <int C_Exact>
using Box8 = BoxBlurFilter<HostArray<Pixel8>, HostArray<Pixel8>, C_Exact>;
using Box16 = BoxBlurFilter<HostArray<Pixel16>, HostArray<Pixel16>, 1>;
using BoxF = BoxBlurFilter<HostArray<PixelFloat>, HostArray<PixelFloat>, 1>;

// pow in the transfer curve may round differently in the 32-bit line.
constexpr double kPowTolerance = 1e-6;
// A window of billions of pixels sums its columns by weight, not one by one;
// the mean comes out within rounding of the exact one.
constexpr double kLongSumRounding = 1e-6;

struct Radii {
  double radius_x, radius_y, scale_x, scale_y;
  int mode_x, mode_y;
};

// The box window summed directly: columns -ix..ix and rows -iy..iy, the
// outermost ones weighted by the fractional parts, normalised by
// (1 / (2 rx - 1)) x (1 / (2 ry - 1)); positions outside mapped by the edge
// modes (unknown modes as clamp). For premultiplied images without gamma.
template <class C_Image>
std::vector<double> direct_box(C_Image& src, const Radii& r) {
  const int W = src.array.width, H = src.array.height;
  const double rx = r.radius_x / r.scale_x + 1, ry = r.radius_y / r.scale_y + 1;
  const int ix = static_cast<int>(rx), iy = static_cast<int>(ry);
  const double fx = rx - ix, fy = ry - iy;
  const double n = (1 / (2 * rx - 1)) * (1 / (2 * ry - 1));
  std::vector<double> out;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (int j = -iy; j <= iy; ++j)
          for (int q = -ix; q <= ix; ++q) {
            const int sx = edge_index(x + q, W, r.mode_x), sy = edge_index(y + j, H, r.mode_y);
            const double w = (q == -ix || q == ix ? fx : 1) * (j == -iy || j == iy ? fy : 1);
            sum += w * src.at(sx, sy).channel[c];
          }
        out.push_back(sum * n);
      }
  return out;
}

template <class C_Filter, class C_Image>
void expect_direct_box(const Radii& r) {
  using Pixel = typename C_Image::Pixel;
  C_Image src(5, 4), out(5, 4);
  src.fill_noise(3);
  src.array.premultiplied = out.array.premultiplied = true;
  FakeHost host;
  C_Filter filter(&host, src.array, out.array, r.radius_x, r.radius_y, r.scale_x, r.scale_y,
                  r.mode_x, r.mode_y, false);
  ASSERT_EQ(filter.render(0, 1), host.status_ok());
  EXPECT_EQ(host.live_blocks(), 0);
  const std::vector<double> expected = direct_box(src, r);
  for (int y = 0, i = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 4; ++c, ++i) {
        const double v =
            expected[i] < 0 ? 0 : (expected[i] > Pixel::max_value ? Pixel::max_value : expected[i]);
        ASSERT_EQ(out.at(x, y).channel[c], static_cast<typename Pixel::Channel>(v))
            << "pixel " << x << "," << y << " channel " << c;
      }
}

TEST(BoxBlurFilter, MatchesTheDirectWindowSum) {
  const Radii cases[] = {
      {0, 0, 1, 1, kEdgeClamp, kEdgeClamp},    // one-pixel window
      {0.5, 0, 1, 1, kEdgeClamp, kEdgeClamp},  // k-1 and k+1 count half
      {1.5, 2.5, 1, 1, kEdgeMirror, kEdgeRepeat},
      {2, 1, 2, 1, kEdgeRepeat, kEdgeMirror},  // radius divided by the scale
      {3, 0.5, 1, 1, kEdgeClamp, kEdgeMirror},
      {4, 1.5, 1, 1, kEdgeRepeat, kEdgeClamp},   // window nearly twice the width
      {9.5, 7.5, 1, 1, kEdgeClamp, kEdgeClamp},  // windows far larger than the image
      {9.5, 7.5, 1, 1, kEdgeMirror, kEdgeMirror},
      {9.5, 7.5, 1, 1, kEdgeRepeat, kEdgeRepeat},
      {2.5, 1.5, 1, 1, 0, 9},  // unknown modes render as clamp
      // Pixel scales unequal and not powers of two (pixel aspect 1.5 at render
      // scale 0.37 x 0.6), with different modes along x and y.
      {4.2, 2.1, static_cast<float>(1.5 / 0.37), static_cast<float>(1 / 0.6), kEdgeMirror, kEdgeRepeat},
      {4.2, 2.1, static_cast<float>(1 / 0.6), static_cast<float>(1.5 / 0.37), kEdgeRepeat, kEdgeClamp},
  };
  for (const Radii& r : cases) {
    SCOPED_TRACE(::testing::Message()
                 << r.radius_x << " " << r.radius_y << " modes " << r.mode_x << r.mode_y);
    expect_direct_box<Box8<1>, Image8>(r);
    expect_direct_box<Box16, Image16>(r);
  }
}

TEST(BoxBlurFilter, StraightImagesArePremultipliedWhileSummed) {
  // Radius 0 on one-pixel images (no running sum slides past the pixel): the
  // pixel goes through the premultiplication and back; alpha 0 keeps the
  // premultiplied colour (0) without a division.
  const double pixels[][4] = {
      {200, 100, 3, 128}, {50, 60, 70, 0}, {255, 254, 1, 255}, {90, 9, 0, 7}};
  for (const auto& px : pixels) {
    FakeHost host;
    Image8 src(1, 1), out(1, 1);
    src.set(0, 0, px[0], px[1], px[2], px[3]);
    Box8<1> filter(&host, src.array, out.array, 0, 0, 1, 1, kEdgeClamp, kEdgeClamp, false);
    ASSERT_EQ(filter.render(0, 1), host.status_ok());
    const double a = px[3];
    double c[3];
    for (int k = 0; k < 3; ++k) {
      c[k] = px[k] * (a / 255);
      if (a > 0) c[k] *= 255 / a;
    }
    expect_channels(out.at(0, 0), std::trunc(c[0]), std::trunc(c[1]), std::trunc(c[2]), a);
  }
}

TEST(BoxBlurFilter, FloatKeepsBrightColourAndLimitsAlpha) {
  FakeHost host;
  ImageF src(2, 1), out(2, 1);
  src.array.premultiplied = out.array.premultiplied = true;
  src.set(0, 0, 1.5, -0.25, 0.5, 1.25);
  src.set(1, 0, 3.0, 0.75, -2, -0.5);
  BoxF filter(&host, src.array, out.array, 0, 0, 1, 1, kEdgeClamp, kEdgeClamp, false);
  ASSERT_EQ(filter.render(0, 1), host.status_ok());
  expect_channels(out.at(0, 0), 1.5, 0, 0.5, 1);
  expect_channels(out.at(1, 0), 3.0, 0.75, 0, 0);
}

TEST(BoxBlurFilter, ExactPathAveragesInLinearLight) {
  FakeHost host;
  ImageF src(2, 1), out(2, 1);
  src.array.premultiplied = out.array.premultiplied = true;
  src.set(0, 0, 0.2, 0.5, 0.05, 1);
  src.set(1, 0, 0.8, 0.5, 0.9, 1);
  BoxF filter(&host, src.array, out.array, 0.5, 0, 1, 1, kEdgeClamp, kEdgeClamp, true);
  ASSERT_EQ(filter.render(0, 1), host.status_ok());
  // Columns k-1, k, k+1 weigh 0.5, 1, 0.5 (clamped at the borders), normalised by 2.
  for (int c = 0; c < 3; ++c) {
    const double l0 = bt709_to_linear(src.at(0, 0).channel[c]);
    const double l1 = bt709_to_linear(src.at(1, 0).channel[c]);
    EXPECT_NEAR(out.at(0, 0).channel[c], bt709_from_linear((1.5 * l0 + 0.5 * l1) / 2),
                kPowTolerance);
    EXPECT_NEAR(out.at(1, 0).channel[c], bt709_from_linear((0.5 * l0 + 1.5 * l1) / 2),
                kPowTolerance);
  }
  EXPECT_EQ(out.at(0, 0).alpha(), 1);
}

TEST(BoxBlurFilter, TablePathPassesEveryColourThroughBothTables) {
  for (bool gamma : {false, true}) {
    SCOPED_TRACE(gamma);
    std::vector<float> decode(kLinearLightTableSize), encode(kLinearLightTableSize);
    fill_linear_light_tables<Pixel8>(decode.data(), encode.data(), gamma);
    FakeHost host;
    Image8 src(256, 1), out(256, 1);
    src.array.premultiplied = out.array.premultiplied = true;
    for (int v = 0; v < 256; ++v) src.set(v, 0, v, v, v, 255);
    Box8<0> filter(&host, src.array, out.array, 0, 0, 1, 1, kEdgeClamp, kEdgeClamp, gamma);
    ASSERT_EQ(filter.render(0, 1), host.status_ok());
    for (int v = 0; v < 256; ++v) {
      const double linear = decode[static_cast<int>(v / 255.0 * 32767)];
      const double encoded = encode[static_cast<int>(linear / 255.0 * 32767)];
      ASSERT_EQ(out.at(v, 0).red(), static_cast<int>(encoded)) << v;
      ASSERT_EQ(out.at(v, 0).alpha(), 255);
      if (!gamma) {
        ASSERT_EQ(out.at(v, 0).red(), v == 0 || v == 255 ? v : v - 1) << v;
      }
    }
  }
}

TEST(BoxBlurFilter, OutOfRangeValuesStayInsideTablesAndChannels) {
  {
    // Table path on float values beyond the table: indices clamp to its ends.
    FakeHost host;
    ImageF src(1, 1), out(1, 1);
    src.array.premultiplied = out.array.premultiplied = true;
    src.set(0, 0, 3.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1);
    BoxBlurFilter<HostArray<PixelFloat>, HostArray<PixelFloat>, 0> filter(
        &host, src.array, out.array, 0, 0, 1, 1, kEdgeClamp, kEdgeClamp, false);
    ASSERT_EQ(filter.render(0, 1), host.status_ok());
    expect_channels(out.at(0, 0), 1, 0, 0, 1);
  }
  {
    // A colour above its alpha, made straight, saturates instead of wrapping:
    // 200 x 255 / 100 = 510 -> 255, 50 x 255 / 100 = 127.5 -> 127.
    FakeHost host;
    Image8 src(1, 1), out(1, 1);
    src.array.premultiplied = true;
    src.set(0, 0, 200, 50, 0, 100);
    Box8<1> filter(&host, src.array, out.array, 0, 0, 1, 1, kEdgeClamp, kEdgeClamp, false);
    ASSERT_EQ(filter.render(0, 1), host.status_ok());
    expect_channels(out.at(0, 0), 255, 127, 0, 100);
  }
}

// The blur step by step as the running sums do it, without gamma: the column
// sums primed with rows 1 - iy .. iy - 1 one after the other, then the two
// fractional rows; per row the window of column 0 summed position by position
// and slid column by column; the column sums slid one row down after every
// row. Straight images are premultiplied on reading and divided by alpha on
// writing. Gives the stored channel values.
template <class C_Image>
std::vector<double> running_sum_box(C_Image& src, bool out_premultiplied, const Radii& r) {
  using Pixel = typename C_Image::Pixel;
  const double max = Pixel::max_value;
  const int W = src.array.width, H = src.array.height;
  const double rx = r.radius_x / r.scale_x + 1, ry = r.radius_y / r.scale_y + 1;
  const int ix = static_cast<int>(rx), iy = static_cast<int>(ry);
  const double fx = rx - ix, fy = ry - iy;
  const double n = (1 / (2 * rx - 1)) * (1 / (2 * ry - 1));
  auto col = [&](int q) { return edge_index(q, W, r.mode_x); };
  auto p = [&](int row, int k, int c) {
    const Pixel& px = src.at(k, edge_index(row, H, r.mode_y));
    const double v = static_cast<double>(px.channel[c]);
    if (c == 3 || src.array.premultiplied) return v;
    return v * (static_cast<double>(px.channel[3]) / max);
  };
  std::vector<double> S(4 * W, 0.0);
  for (int j = 1 - iy; j <= iy - 1; ++j)
    for (int k = 0; k < W; ++k)
      for (int c = 0; c < 4; ++c) S[4 * k + c] += p(j, k, c);
  for (int j : {-iy, iy})
    for (int k = 0; k < W; ++k)
      for (int c = 0; c < 4; ++c) S[4 * k + c] += p(j, k, c) * fy;
  std::vector<double> out;
  for (int i = 0; i < H; ++i) {
    double A[4] = {0, 0, 0, 0};
    for (int c = 0; c < 4; ++c) {
      for (int q = 1 - ix; q <= ix - 1; ++q) A[c] += S[4 * col(q) + c];
      A[c] += fx * S[4 * col(-ix) + c];
      A[c] += fx * S[4 * col(ix) + c];
    }
    for (int k = 0; k < W; ++k) {
      double v[4];
      for (int c = 0; c < 4; ++c) v[c] = A[c] * n;
      if (!out_premultiplied && v[3] > 0)
        for (int c = 0; c < 3; ++c) v[c] *= max / v[3];
      for (int c = 0; c < 4; ++c) {
        if (Pixel::integer_channels) {
          // all four channels clamped to 0..Max, then truncated
          const double t = v[c] < 0 ? 0 : (v[c] > max ? max : v[c]);
          out.push_back(std::trunc(t));
        } else {
          // colour only raised to 0, alpha clamped to 0..1; rounded to float
          const double t = v[c] < 0 ? 0 : (c == 3 && v[c] > 1 ? 1 : v[c]);
          out.push_back(static_cast<float>(t));
        }
      }
      for (int c = 0; c < 4; ++c)
        A[c] += -fx * S[4 * col(k - ix) + c] - (1 - fx) * S[4 * col(k - ix + 1) + c] +
                (1 - fx) * S[4 * col(k + ix) + c] + fx * S[4 * col(k + ix + 1) + c];
    }
    for (int k = 0; k < W; ++k)
      for (int c = 0; c < 4; ++c)
        S[4 * k + c] += -fy * p(i - iy, k, c) - (1 - fy) * p(i - iy + 1, k, c) +
                        (1 - fy) * p(i + iy, k, c) + fy * p(i + iy + 1, k, c);
  }
  return out;
}

template <class C_Filter, class C_Image>
void expect_running_sums(C_Image& src, bool out_premultiplied, const Radii& r) {
  const int W = src.array.width, H = src.array.height;
  C_Image out(W, H);
  out.array.premultiplied = out_premultiplied;
  FakeHost host;
  C_Filter filter(&host, src.array, out.array, r.radius_x, r.radius_y, r.scale_x, r.scale_y,
                  r.mode_x, r.mode_y, false);
  ASSERT_EQ(filter.render(0, 1), host.status_ok());
  const std::vector<double> expected = running_sum_box(src, out_premultiplied, r);
  for (int y = 0, i = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 4; ++c, ++i)
        ASSERT_EQ(static_cast<double>(out.at(x, y).channel[c]), expected[i])
            << "pixel " << x << "," << y << " channel " << c;
}

TEST(BoxBlurFilter, WindowsSeveralTimesTheImageKeepTheRunningSumsBits) {
  // Windows from under the image's size to about ten times it, every mode;
  // each stored value must equal the step-by-step sums to the last bit.
  const Radii cases[] = {
      {1.7, 1.2, 1, 1, kEdgeClamp, kEdgeMirror},
      {9.3, 6.6, 1, 1, kEdgeClamp, kEdgeClamp},
      {9.3, 6.6, 1, 1, kEdgeMirror, kEdgeMirror},
      {9.3, 6.6, 1, 1, kEdgeRepeat, kEdgeRepeat},
      {24.9, 17.35, 1, 1, kEdgeMirror, kEdgeRepeat},
      {40.2, 30.7, 2, 1.5, kEdgeRepeat, kEdgeClamp},
  };
  for (const Radii& r : cases) {
    SCOPED_TRACE(::testing::Message()
                 << r.radius_x << " " << r.radius_y << " modes " << r.mode_x << r.mode_y);
    ImageF src(5, 4);
    src.fill_noise(17);
    src.array.premultiplied = true;
    expect_running_sums<BoxF>(src, true, r);
  }
  // A faint straight colour is premultiplied into sums that are not whole
  // numbers; whether the mean comes back just under or at the colour decides
  // the truncated byte, so the sums must be taken in the same order.
  struct Faint {
    int width, colour, alpha;
    double radius;
  };
  for (Faint f : {Faint{1, 12, 1, 13.25}, Faint{1, 23, 1, 9.5}, Faint{1, 1, 1, 20},
                  Faint{3, 12, 1, 31.7}, Faint{2, 200, 8, 17.5}}) {
    SCOPED_TRACE(::testing::Message() << f.width << " " << f.colour << " " << f.radius);
    Image8 src(f.width, 1);
    src.fill(f.colour, f.colour, f.colour, f.alpha);
    src.array.premultiplied = false;
    expect_running_sums<Box8<1>>(src, false, Radii{f.radius, 0, 1, 1, kEdgeRepeat, kEdgeClamp});
  }
}

TEST(BoxBlurFilter, HugeRadiiAverageTheWholeImageInTime) {
  struct Case {
    double radius_x, radius_y;
    int mode;
  };
  // 3e9 does not fit in 32 bits; 1e30 is beyond any window.
  for (Case c : {Case{3e9, 3e9, kEdgeRepeat}, Case{3e9, 0, kEdgeMirror},
                 Case{1e30, 1e30, kEdgeRepeat}, Case{HUGE_VAL, 0, kEdgeRepeat}}) {
    SCOPED_TRACE(c.radius_x);
    FakeHost host;
    ImageF src(3, 2), out(3, 2);
    src.array.premultiplied = out.array.premultiplied = true;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) src.set(x, y, 0.1 * x + 0.3 * y, 0.5, 0.25, 1);
    BoxF filter(&host, src.array, out.array, c.radius_x, c.radius_y, 1, 1, c.mode, c.mode, false);
    ASSERT_EQ(filter.render(0, 1), host.status_ok());
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const double row_mean = 0.1 + 0.3 * y;
        EXPECT_NEAR(out.at(x, y).red(), c.radius_y > 0 ? 0.25 : row_mean, kLongSumRounding);
        EXPECT_NEAR(out.at(x, y).green(), 0.5, kLongSumRounding);
        EXPECT_NEAR(out.at(x, y).alpha(), 1, kLongSumRounding);
      }
  }
}

TEST(BoxBlurFilter, ProgressAbortAndOutOfMemory) {
  auto run = [](FakeHost& host, Image8& out) {
    Image8 src(2, 3);
    src.fill(10, 20, 30, 255);
    Box8<1> filter(&host, src.array, out.array, 0, 1, 1, 1, kEdgeClamp, kEdgeClamp, false);
    return filter.render(1, 2);
  };
  {
    // Stage 1 of 2 over 3 rows, ry = 2: priming rows -1..1 report 6 + j, then
    // the rows report 3 + 6 + i, all of 12.
    FakeHost host;
    Image8 out(2, 3);
    ASSERT_EQ(run(host, out), host.status_ok());
    std::vector<int> done;
    for (const ProgressCall& c : host.progress_calls()) {
      done.push_back(c.done);
      EXPECT_EQ(c.total, 12);
      EXPECT_EQ(c.threadID, 0);
    }
    EXPECT_EQ(done, (std::vector<int>{5, 6, 7, 9, 10, 11}));
  }
  struct AbortCase {
    int call;
    int rows_written;
  };
  for (AbortCase c : {AbortCase{2, 0}, AbortCase{5, 2}}) {
    SCOPED_TRACE(c.call);
    FakeHost host;
    host.abort_from_call(c.call);
    Image8 out(2, 3);
    out.fill(1, 1, 1, 1);
    EXPECT_EQ(run(host, out), FakeHost::kAbortStatus);
    EXPECT_EQ(host.progress_count(), c.call);
    EXPECT_EQ(host.live_blocks(), 0);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(out.at(1, y).alpha(), y < c.rows_written ? 255 : 1) << y;
  }
  for (int refused = 1; refused <= 3; ++refused) {
    SCOPED_TRACE(refused);
    FakeHost host;
    host.refuse_allocation(refused);
    Image8 out(2, 3);
    out.fill(1, 1, 1, 1);
    EXPECT_EQ(run(host, out), host.status_out_of_memory());
    EXPECT_EQ(host.allocation_count(), 3);
    EXPECT_EQ(host.live_blocks(), 0);
    EXPECT_FALSE(host.foreign_release());
    EXPECT_EQ(host.progress_count(), 0);
    expect_channels(out.at(0, 0), 1, 1, 1, 1);
  }
}

TEST(BoxBlurFilter, EmptySourceIsDoneAtOnce) {
  FakeHost host;
  Image8 src(0, 3), out(2, 2);
  out.fill(4, 4, 4, 4);
  Box8<1> filter(&host, src.array, out.array, 5, 5, 1, 1, kEdgeRepeat, kEdgeMirror, false);
  EXPECT_EQ(filter.render(0, 1), host.status_ok());
  EXPECT_EQ(host.live_blocks(), 0);
  expect_channels(out.at(1, 1), 4, 4, 4, 4);
}

// One render of C_Filter over src on a host with `processors` processors and
// `threads` real workers; the status and the bytes written.
template <class C_Filter, class C_Image>
std::pair<int, std::vector<unsigned char>> threaded_render(const C_Image& src, int threads, int processors,
                                                           const Radii& r, bool gamma) {
  FakeHost host;
  host.set_threads(threads);
  host.set_processors(processors);
  C_Image out(src.array.width, src.array.height);
  C_Filter filter(&host, src.array, out.array, r.radius_x, r.radius_y, r.scale_x, r.scale_y, r.mode_x,
                  r.mode_y, gamma);
  const int status = filter.render(0, 1);
  EXPECT_EQ(host.live_blocks(), 0);
  // Every output row reports once, whichever worker ran it.
  int rows = 0;
  for (const ProgressCall& c : host.progress_calls()) rows += c.done >= src.array.height;
  EXPECT_EQ(rows, src.array.height);
  return {status, out.bytes()};
}

template <class C_Filter, class C_Image>
void expect_threads_change_nothing(const Radii& r, bool gamma) {
  // 150 x 90: one strip of columns, three tiles of rows; 530 x 75: two strips
  // of uneven width, five tiles.
  for (const auto& size : {std::pair<int, int>{150, 90}, std::pair<int, int>{530, 75}}) {
    SCOPED_TRACE(size.first);
    C_Image src(size.first, size.second);
    src.fill_noise(5);
    const auto serial = threaded_render<C_Filter>(src, 1, 1, r, gamma);
    ASSERT_EQ(serial.first, QuorvandelStatus::ok);
    // Workers and threads: as many of each, and more workers than threads.
    for (const auto& run : {std::pair<int, int>{3, 3}, std::pair<int, int>{8, 8}, std::pair<int, int>{2, 8}}) {
      SCOPED_TRACE(run.first);
      const auto threaded = threaded_render<C_Filter>(src, run.first, run.second, r, gamma);
      EXPECT_EQ(threaded.first, QuorvandelStatus::ok);
      EXPECT_TRUE(threaded.second == serial.second);
    }
  }
}

TEST(BoxBlurFilter, ThreadedHostGivesTheSameBytes) {
  const Radii fractional{3.3, 2.2, 1, 1, kEdgeMirror, kEdgeRepeat};
  const Radii whole{4, 70, 1, 1, kEdgeClamp, kEdgeMirror};  // taller than a tile
  const Radii wide{400, 1.5, 1, 1, kEdgeRepeat, kEdgeClamp};  // longer than the row
  for (const Radii& r : {fractional, whole, wide}) {
    SCOPED_TRACE(r.radius_x);
    expect_threads_change_nothing<Box8<0>, Image8>(r, true);
    expect_threads_change_nothing<Box8<1>, Image8>(r, false);
    expect_threads_change_nothing<Box16, Image16>(r, true);
    expect_threads_change_nothing<BoxF, ImageF>(r, true);
  }
}

// An abort on any worker ends the render: the workers waiting for the
// aborted job give up, no further job is taken, and the rows after it stay
// as they were.
TEST(BoxBlurFilter, AbortOnAThreadedHostStopsEveryWorker) {
  Image8 src(530, 75);
  src.fill_noise(9);
  for (int abort_call : {1, 3, 30}) {
    SCOPED_TRACE(abort_call);
    FakeHost host;
    host.set_threads(8);
    host.set_processors(8);
    host.abort_from_call(abort_call);
    Image8 out(530, 75);
    out.fill(1, 2, 3, 4);
    Box8<1> filter(&host, src.array, out.array, 6.5, 4, 1, 1, kEdgeMirror, kEdgeClamp, false);
    EXPECT_EQ(filter.render(0, 1), FakeHost::kAbortStatus);
    EXPECT_EQ(host.live_blocks(), 0);
    // Rows report as they finish; the aborting call is the last one a worker
    // makes, and every worker makes at most one after the abort began.
    EXPECT_LE(host.progress_count(), abort_call + 8);
    int untouched = 0;
    for (int y = 0; y < 75; ++y) untouched += out.at(0, y).alpha() == 4 ? 1 : 0;
    EXPECT_GE(untouched, 75 - (abort_call + 8));
  }
}

}  // namespace
