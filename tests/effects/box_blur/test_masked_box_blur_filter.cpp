// The mask-driven box blur on small integer images: its span sums and window
// averages against sums taken cell by cell, its agreement with the plain box
// blur under a uniform mask, and its threads, memory and abort paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "effects/box_blur/masked_box_blur_filter.h"
#include "fake_host.h"
#include "filters/box_blur_filter.h"
#include "image_fixture.h"

namespace {

using Masked = MaskedBoxBlurFilter<HostArray<PixelFloat>, HostArray<PixelFloat>, HostArray<PixelFloat>>;
using Masked8 = MaskedBoxBlurFilter<HostArray<Pixel8>, HostArray<Pixel8>, HostArray<Pixel8>>;
using PlainF = BoxBlurFilter<HostArray<PixelFloat>, HostArray<PixelFloat>, 1>;

// Sums of small whole numbers are exact in double.
constexpr double kExact = 0;
// Window averages divide by the window's area: within rounding.
constexpr double kAverageRounding = 1e-12;
// The plain blur slides its sums along rows and columns, the masked blur
// reads them from the table: the same window, summed in another order.
constexpr double kOtherSumOrder = 1e-6;

// Cell index i of an axis of `size` cells mapped by the edge mode, cell by
// cell: 1 clamp, 2 mirror (edge cell repeated), 3 repeat.
int mapped(int64_t i, int size, int mode) {
  if (mode == 1) return static_cast<int>(i < 0 ? 0 : (i >= size ? size - 1 : i));
  if (mode == 3) return static_cast<int>(((i % size) + size) % size);
  const int64_t period = 2 * static_cast<int64_t>(size);
  const int64_t m = ((i % period) + period) % period;
  return static_cast<int>(m < size ? m : period - 1 - m);
}

// Float image of whole numbers, different per channel and cell.
ImageF integer_image(int w, int h) {
  ImageF img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.set(x, y, 1 + x + 7 * y, 3 * x + y, (x * y) % 5, 1 + (x + y) % 3);
  img.array.premultiplied = true;
  return img;
}

// A filter over src, table built, ready for span_sum and rectangle_average.
struct Rig {
  FakeHost host;
  Masked filter{&host};
  Rig(ImageF& src, int mode_x, int mode_y) {
    filter.source = src.array;
    filter.edge_mode_x = mode_x;
    filter.edge_mode_y = mode_y;
    EXPECT_EQ(filter.build_table(), host.status_ok());
  }
};

TEST(MaskedBoxBlurFilter, SpanSumsEqualTheMappedCellsInEveryEdgeMode) {
  for (int w = 1; w <= 5; ++w)
    for (int h = 1; h <= 5; h += 2)
      for (int mode_x = 1; mode_x <= 3; ++mode_x)
        for (int mode_y = 1; mode_y <= 3; ++mode_y) {
          ImageF src = integer_image(w, h);
          Rig rig(src, mode_x, mode_y);
          // Spans inside, crossing one or both borders, and several periods wide.
          const int64_t bounds[][2] = {{-1, 0}, {-1, w - 1}, {-3, 1}, {0, w + 2},
                                       {-2 * w - 2, 3 * w + 1}, {w + 1, w + 4}, {-9, -6}};
          const int64_t rows[][2] = {{-1, h - 1}, {-4, 0}, {h - 2, h + 3}, {-3 * h, 2 * h + 1}};
          for (const auto& c : bounds)
            for (const auto& r : rows) {
              Masked::Sum sum;
              double count;
              rig.filter.span_sum(&sum, &count, c[0], c[1], r[0], r[1]);
              double expected[4] = {0, 0, 0, 0};
              for (int64_t y = r[0] + 1; y <= r[1]; ++y)
                for (int64_t x = c[0] + 1; x <= c[1]; ++x) {
                  const PixelFloat& p = src.at(mapped(x, w, mode_x), mapped(y, h, mode_y));
                  for (int k = 0; k < 4; ++k) expected[k] += p.channel[k];
                }
              ASSERT_EQ(count, static_cast<double>((c[1] - c[0]) * (r[1] - r[0])));
              for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(sum.c[k], expected[k], kExact)
                    << w << "x" << h << " modes " << mode_x << mode_y << " cols " << c[0] << ".." << c[1]
                    << " rows " << r[0] << ".." << r[1] << " channel " << k;
            }
        }
}

TEST(MaskedBoxBlurFilter, RectangleAveragesWeighCellsByTheirShareOfTheWindow) {
  for (int w = 1; w <= 5; ++w)
    for (int mode = 1; mode <= 3; ++mode) {
      const int h = 4;
      ImageF src = integer_image(w, h);
      Rig rig(src, mode, 4 - mode);
      struct Window {
        double x0, x1, y0, y1;
      };
      for (Window win : {Window{1, 1, 2, 2}, Window{0.25, 1.75, 1.5, 2.5}, Window{-2.6, 3.1, -0.5, 0.5},
                         Window{-7.3, 8.9, 1.2, 9.4}, Window{3.5, 5.5, -3, 3}}) {
        // Each cell (c, r) counts with the overlap of [c, c + 1) x [r, r + 1)
        // and [x0, x1 + 1) x [y0, y1 + 1).
        double sum[4] = {0, 0, 0, 0}, area = 0;
        for (int r = static_cast<int>(std::floor(win.y0)); r <= static_cast<int>(std::floor(win.y1)) + 1; ++r)
          for (int c = static_cast<int>(std::floor(win.x0)); c <= static_cast<int>(std::floor(win.x1)) + 1; ++c) {
            const double ox = std::fmin(c + 1.0, win.x1 + 1) - std::fmax(static_cast<double>(c), win.x0);
            const double oy = std::fmin(r + 1.0, win.y1 + 1) - std::fmax(static_cast<double>(r), win.y0);
            if (ox <= 0 || oy <= 0) continue;
            const PixelFloat& p = src.at(mapped(c, w, mode), mapped(r, h, 4 - mode));
            for (int k = 0; k < 4; ++k) sum[k] += ox * oy * p.channel[k];
            area += ox * oy;
          }
        ASSERT_NEAR(area, (win.x1 - win.x0 + 1) * (win.y1 - win.y0 + 1), kAverageRounding);
        Masked::Sum a;
        rig.filter.rectangle_average(&a, win.x0, win.x1, win.y0, win.y1);
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(a.c[k], sum[k] / area, kAverageRounding) << w << " mode " << mode << " x0 " << win.x0;
        // Float alpha is limited to 1.
        EXPECT_NEAR(a.c[3], std::fmin(sum[3] / area, 1.0), kAverageRounding);
      }
    }
}

TEST(MaskedBoxBlurFilter, AUniformMaskBlursLikeThePlainBoxBlur) {
  // Mask value 0.6, focus 0.1: half sizes radius x 0.5 everywhere.
  struct Case {
    double radius_x, radius_y;
    int mode_x, mode_y;
  };
  for (Case c : {Case{3, 5, 1, 2}, Case{7.4, 1.2, 3, 1}, Case{12, 9, 2, 3}}) {
    SCOPED_TRACE(c.radius_x);
    ImageF src(9, 7), mask(9, 7), masked(9, 7), plain(9, 7);
    src.fill_noise(11);
    for (int y = 0; y < 7; ++y) src.set(4, y, 3.5, 0.2, 1.7, 1);  // HDR column
    src.array.premultiplied = masked.array.premultiplied = plain.array.premultiplied = true;
    mask.fill(0, 0, 0.6, 1);
    FakeHost host;
    host.set_processors(3);
    host.set_threads(3);
    Masked filter(&host);
    filter.source = src.array;
    filter.output = masked.array;
    filter.offset_image = mask.array;
    filter.offset_channel = 5;  // blue
    filter.focus = 0.1;
    filter.radius_x = 2 * c.radius_x;  // divided by the pixel scale 2
    filter.radius_y = 2 * c.radius_y;
    filter.scale_x = filter.scale_y = 2;
    filter.edge_mode_x = c.mode_x;
    filter.edge_mode_y = c.mode_y;
    ASSERT_EQ(filter.render(0, 1), host.status_ok());
    EXPECT_EQ(host.live_blocks(), 0);
    // The plain blur's window is 2 radius + 1 wide: radius = 0.5 x radius.
    PlainF box(&host, src.array, plain.array, 0.5 * c.radius_x, 0.5 * c.radius_y, 1, 1, c.mode_x, c.mode_y,
               false);
    ASSERT_EQ(box.render(0, 1), host.status_ok());
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x)
        for (int k = 0; k < 4; ++k)
          ASSERT_NEAR(masked.at(x, y).channel[k], plain.at(x, y).channel[k], kOtherSumOrder)
              << x << "," << y << " channel " << k;
  }
}

// Far into a 1920 x 1080 frame the table's sums reach hundreds of millions:
// the averages of small windows must still be the exact means there.
TEST(MaskedBoxBlurFilter, SmallWindowsAreExactAnywhereInAFullFrame) {
  const int w = 1920, h = 1080;
  Image8 src(w, h), mask(w, h), out(w, h);
  src.fill_noise(29);
  for (Pixel8& p : src.pixels) p.set(p.red(), p.green(), p.blue(), 255);
  src.array.premultiplied = out.array.premultiplied = true;
  mask.fill(0, 0, 0, 255);  // alpha 1: half sizes radius x 1
  FakeHost host;
  host.set_processors(4);
  host.set_threads(4);
  Masked8 filter(&host);
  filter.source = src.array;
  filter.output = out.array;
  filter.offset_image = mask.array;
  filter.offset_channel = 2;
  filter.radius_x = filter.radius_y = 1;  // 3 x 3 windows
  ASSERT_EQ(filter.render(0, 1), host.status_ok());
  for (int y = h - 40; y < h - 1; ++y)
    for (int x = w - 40; x < w - 1; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) sum += src.at(x + i, y + j).channel[c];
        ASSERT_EQ(out.at(x, y).channel[c], static_cast<int>(sum / 9.0)) << x << "," << y << " " << c;
      }
}

TEST(MaskedBoxBlurFilter, ThreadsMemoryAndAbort) {
  Image8 src(70, 9), mask(70, 9);
  src.fill_noise(2);
  mask.fill_noise(6);
  auto run = [&](FakeHost& host, Image8& out) {
    Masked8 filter(&host);
    filter.source = src.array;
    filter.output = out.array;
    filter.offset_image = mask.array;
    filter.radius_x = 6;
    filter.radius_y = 3.5;
    filter.focus = 0.3;
    filter.edge_mode_x = 2;
    filter.edge_mode_y = 3;
    filter.gamma_correction = true;
    return filter.render(0, 1);
  };
  Image8 serial(70, 9);
  FakeHost one;
  one.set_processors(1);
  ASSERT_EQ(run(one, serial), one.status_ok());
  // Table rows report 0..8 of 18, output rows 9..17.
  std::vector<int> done;
  for (const ProgressCall& c : one.progress_calls()) {
    EXPECT_EQ(c.total, 18);
    done.push_back(c.done);
  }
  std::vector<int> expected_done;
  for (int i = 0; i < 18; ++i) expected_done.push_back(i);
  EXPECT_EQ(done, expected_done);
  for (int workers : {3, 8}) {
    FakeHost host;
    host.set_processors(workers);
    host.set_threads(workers);
    Image8 threaded(70, 9);
    EXPECT_EQ(run(host, threaded), host.status_ok());
    EXPECT_TRUE(threaded.bytes() == serial.bytes()) << workers;
  }
  {
    FakeHost host;
    host.refuse_allocation(1);
    Image8 out(70, 9);
    out.fill(1, 2, 3, 4);
    EXPECT_EQ(run(host, out), host.status_out_of_memory());
    EXPECT_EQ(host.progress_count(), 0);
    expect_channels(out.at(5, 5), 1, 2, 3, 4);
  }
  // Stopped in the table phase nothing is written; in the output phase the
  // rows done so far are.
  for (int call : {4, 12}) {
    FakeHost host;
    host.abort_from_call(call);
    Image8 out(70, 9);
    out.fill(1, 2, 3, 4);
    EXPECT_EQ(run(host, out), FakeHost::kAbortStatus);
    EXPECT_EQ(host.progress_count(), call);
    EXPECT_EQ(host.live_blocks(), 0);
    const int rows_written = call > 9 ? call - 9 : 0;
    for (int y = 0; y < 9; ++y) {
      const bool written = std::memcmp(&out.at(3, y), &serial.at(3, y), sizeof(Pixel8)) == 0;
      EXPECT_EQ(written, y < rows_written) << call << " " << y;
    }
  }
}

// "offset channel" 1 reads (0.292687786 R + 0.552149646 G + 0.155162568 B)
// / Max x A / Max, left to right; lum x (A / Max) / Max rounds differently
// for these pixels, and at a rounding tie that moves the window.
TEST(MaskedBoxBlurFilter, LuminanceMaskValuesDivideByMaxBeforeAlpha) {
  Image8 mask(2, 1);
  mask.set(0, 0, 148, 114, 43, 204);
  mask.set(1, 0, 204, 60, 15, 81);
  FakeHost host;
  Masked8 filter(&host);
  filter.offset_image = mask.array;
  filter.offset_channel = 1;
  bool another_order_differs = false;
  for (int x = 0; x < 2; ++x) {
    const Pixel8& p = mask.at(x, 0);
    const double lum = (0.292687786 * p.red() + 0.552149646 * p.green()) + 0.155162568 * p.blue();
    const double expected = lum / 255 * p.alpha() / 255;
    EXPECT_EQ(filter.mask_value(x, 0), expected) << x;
    another_order_differs |= lum * (p.alpha() / 255.0) / 255 != expected;
  }
  EXPECT_TRUE(another_order_differs);
}

TEST(MaskedBoxBlurFilter, HugeAndNonFiniteHalfSizesStayBounded) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double radius : {1e12, 1e300, inf}) {
    for (float mask_value : {0.5f, static_cast<float>(nan), static_cast<float>(inf), 1e30f}) {
      SCOPED_TRACE(::testing::Message() << radius << " " << mask_value);
      ImageF src(4, 3), mask(4, 3), out(4, 3);
      src.array.premultiplied = out.array.premultiplied = true;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) src.set(x, y, 0.25 * x, 0.5, 2.0, 1);
      mask.fill(0, 0, mask_value, 1);
      FakeHost host;
      Masked filter(&host);
      filter.source = src.array;
      filter.output = out.array;
      filter.offset_image = mask.array;
      filter.offset_channel = 5;
      filter.radius_x = radius;
      filter.radius_y = radius;
      filter.edge_mode_x = 3;
      filter.edge_mode_y = 2;
      ASSERT_EQ(filter.render(0, 1), host.status_ok());
      // A mask value that is not finite reads as 0: the window is the pixel.
      const bool sharp = !std::isfinite(mask_value);
      for (int x = 0; x < 4; ++x) {
        // Any finite window wider than the image repeats whole rows: the
        // mean of a row of 0, 0.25, 0.5, 0.75 is 0.375.
        EXPECT_NEAR(out.at(x, 1).red(), sharp ? 0.25 * x : 0.375, 1e-3);
        EXPECT_FLOAT_EQ(out.at(x, 1).blue(), 2.0f);
      }
    }
  }
}

}  // namespace
