/*
 * Checks bilinear sampling on work and host arrays and the sub-pixel move filter, comparing each
 * result with a weighted sum of neighbouring pixels worked out in the test itself. A ramp image
 * gives every pixel and channel a distinct value, so a wrong neighbour or weight shows up. The
 * move tests render in place on a FakeHost and cover half-pixel shifts in each direction, the
 * order rows are rewritten in, moves that must leave every byte alone, progress counts and an
 * abort after the first row.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fake_host.h"
#include "filters/move_sub_pixel_image_filter.h"
#include "image_fixture.h"

namespace {

using Work = WorkArray<255>;
using WorkImage = TestImage<Work>;
using Move = MoveSubPixelImageFilter<Work>;

// A w x h work image whose pixel (x, y) holds distinct channel values.
WorkImage ramp(int w, int h) {
  WorkImage image(w, h, false);
  // Red is 10x + y, so pixel (1, 2) has red 12; green 3x² + 7y gives pixel (3, 2) green 27 + 14 =
  // 41; alpha varies too, so the sampler must treat all four channels alike.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.set(x, y, 10 * x + y, 3 * x * x + 7 * y, 100 - x - y * y, 1 + x * y);
  return image;
}

std::vector<double> channels(const WorkImage& image, int x, int y) {
  // The cast lets the helper read a const image through at; nothing is written through it.
  const auto& p = const_cast<WorkImage&>(image).at(x, y);
  return {p.red(), p.green(), p.blue(), p.alpha()};
}

TEST(SampleBilinear, WeightsNeighboursAndRepeatsTheLastColumnAndRow) {
  WorkImage image = ramp(4, 3);
  struct Case {
    double x, y;
  };
  // Whole positions, fractions inside, the bottom-right corner past its edge,
  // and a position between -1 and 0 that extrapolates.
  for (Case c : {Case{2, 1}, Case{0.25, 0.5}, Case{2.75, 1.125}, Case{3.3, 2}, Case{3, 2.6}, Case{-0.25, 0},
                 Case{1.5, -0.5}}) {
    // The cast truncates towards zero, so -0.25 gives x0 = 0 and fx = -0.25, and the weights 1.25
    // and -0.25 extrapolate from columns 0 and 1.
    const int x0 = static_cast<int>(c.x), y0 = static_cast<int>(c.y);
    const double fx = c.x - x0, fy = c.y - y0;
    // The last column 3 and last row 2 are their own next neighbour, so 3.3 gives fx = 0.3 but p10
    // equals p00 and the result is column 3's value.
    const int x1 = x0 == 3 ? x0 : x0 + 1, y1 = y0 == 2 ? y0 : y0 + 1;
    const auto p00 = channels(image, x0, y0), p10 = channels(image, x1, y0);
    const auto p11 = channels(image, x1, y1), p01 = channels(image, x0, y1);
    // Both the returning overload and the one writing into an output pixel are checked against the
    // same value.
    const auto s = image.array.sample_bilinear(c.x, c.y);
    DoublePixel<255> out;
    image.array.sample_bilinear(out, c.x, c.y);
    for (int k = 0; k < 4; ++k) {
      // EXPECT_EQ is exact, so the weights are summed in one fixed grouping: top-left, top-right,
      // bottom-right, bottom-left.
      const double expected =
          (((1 - fy) * (1 - fx) * p00[k] + (1 - fy) * fx * p10[k]) + fx * fy * p11[k]) + (1 - fx) * fy * p01[k];
      EXPECT_EQ(s.channel[k], expected) << c.x << ", " << c.y << " channel " << k;
      EXPECT_EQ(out.channel[k], expected);
    }
  }
  // A pixel itself, the corner past both edges, and 1.25 p(0) - 0.25 p(1).
  EXPECT_EQ(image.array.sample_bilinear(1, 2).red(), 12.0);
  // 3.3 lies past the last column and 2 is the last row, so all four neighbours are pixel (3, 2),
  // green 41.
  EXPECT_EQ(image.array.sample_bilinear(3.3, 2).green(), 3 * 9 + 14.0);
  // Red is 0 at column 0 and 10 at column 1, so the extrapolated value is -2.5.
  EXPECT_EQ(image.array.sample_bilinear(-0.25, 0).red(), 1.25 * 0 - 0.25 * 10);
}

TEST(SampleBilinear, ReadsHostArraysOfEveryDepth) {
  Image8 a(2, 2);
  a.set(0, 0, 200, 0, 0, 255);
  a.set(1, 0, 100, 0, 0, 255);
  Image16 b(2, 2);
  b.set(0, 1, 0, 60000, 0, 0);
  b.set(1, 1, 0, 40000, 0, 0);
  ImageF c(2, 1);
  c.set(0, 0, 0, 0, 2.0, 0);
  c.set(1, 0, 0, 0, -1.0, 0);
  // Red 200 and 100 at half way give 150.
  EXPECT_EQ(a.array.sample_bilinear(0.5, 0).red(), 150.0);
  // A quarter of the way from 60000 to 40000 gives 55000.
  EXPECT_EQ(b.array.sample_bilinear(0.25, 1).green(), 55000.0);
  DoublePixel<1> out;
  c.array.sample_bilinear(out, 0.75, 0);
  // Three quarters of the way from 2 to -1 gives -0.25; a float array may go negative.
  EXPECT_EQ(out.blue(), 0.25 * 2.0 + 0.75 * -1.0);
}

TEST(MoveSubPixel, ShiftsByHalfPixelsInEveryDirection) {
  const WorkImage before = ramp(5, 4);
  auto old = [&](int x, int y) { return channels(before, x, y); };
  struct Case {
    double dx, dy;
  };
  for (Case c : {Case{0.5, 0}, Case{-0.5, 0}, Case{0, 0.5}, Case{0, -0.5}, Case{0.25, -0.5}}) {
    WorkImage image = ramp(5, 4);
    FakeHost host;
    // Each case gets a fresh image, since the filter rewrites its array in place.
    EXPECT_EQ(Move(&host, image.array, c.dx, c.dy).render(0, 1), host.status_ok());
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) {
        const auto got = channels(image, x, y);
        for (int k = 0; k < 4; ++k) {
          double expected;
          // Exact halves weigh the pixel and one neighbour by 0.5 each; a column or row with no
          // neighbour beyond it keeps its old value.
          if (c.dx == 0.5 && c.dy == 0) {  // mean with the right neighbour; the last column stays
            expected = x == 4 ? old(x, y)[k] : 0.5 * old(x, y)[k] + 0.5 * old(x + 1, y)[k];
          } else if (c.dx == -0.5 && c.dy == 0) {  // mean with the left one; column 0 extrapolates
            expected = x >= 1 ? 0.5 * old(x - 1, y)[k] + 0.5 * old(x, y)[k]
                              : 1.25 * old(0, y)[k] - 0.25 * old(1, y)[k];
          } else if (c.dx == 0 && c.dy == 0.5) {
            expected = y == 3 ? old(x, y)[k] : 0.5 * old(x, y)[k] + 0.5 * old(x, y + 1)[k];
          } else if (c.dx == 0 && c.dy == -0.5) {
            expected = y >= 1 ? 0.5 * old(x, y - 1)[k] + 0.5 * old(x, y)[k]
                              : 1.25 * old(x, 0)[k] - 0.25 * old(x, 1)[k];
          } else {
            // Both: rows from the bottom, so every read but row 0's still sees old rows.
            if (y == 0) continue;
            const int x1 = x == 4 ? x : x + 1;
            // Moving by 0.25, -0.5 samples at (x + 0.25, y − 0.5): fx = 0.25 and fy = 0.5 give
            // weights 0.375, 0.125, 0.125 and 0.375 over rows y − 1 and y.
            expected = (((0.5 * 0.75 * old(x, y - 1)[k] + 0.5 * 0.25 * old(x1, y - 1)[k]) +
                         0.25 * 0.5 * old(x1, y)[k]) +
                        0.75 * 0.5 * old(x, y)[k]);
          }
          // EXPECT_FLOAT_EQ allows a few units in the last float place, so the filter may sum
          // these terms in another order.
          EXPECT_FLOAT_EQ(got[k], static_cast<float>(expected)) << c.dx << "," << c.dy << " at " << x << "," << y;
        }
      }
  }
}

TEST(MoveSubPixel, ZeroMoveAndOnePixelWideImagesKeepEveryValue) {
  WorkImage image = ramp(3, 3);
  const auto bytes = image.bytes();
  FakeHost host;
  // A zero move must reproduce every byte, not just values close to them.
  EXPECT_EQ(Move(&host, image.array, 0, 0).render(0, 1), host.status_ok());
  EXPECT_EQ(image.bytes(), bytes);

  // In a one-column image column 0 is its own only neighbour and no extrapolation happens, so any
  // horizontal move, left or right, keeps the bytes.
  for (double dx : {-0.9, -0.5, 0.3, 0.99}) {
    WorkImage column = ramp(1, 4);
    const auto column_bytes = column.bytes();
    EXPECT_EQ(Move(&host, column.array, dx, 0).render(0, 1), host.status_ok());
    EXPECT_EQ(column.bytes(), column_bytes) << dx;
  }
}

TEST(MoveSubPixel, ReportsRowsAndStopsAtAnAbort) {
  WorkImage image = ramp(3, 5);
  FakeHost host;
  // render(3, 6) is pass 3 of 6, so a five-row image reports done 15 to 19 out of 30, once per
  // row.
  EXPECT_EQ(Move(&host, image.array, 0.5, -0.5).render(3, 6), host.status_ok());
  const auto calls = host.progress_calls();
  ASSERT_EQ(calls.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(calls[i].done, 3 * 5 + i);
    EXPECT_EQ(calls[i].total, 6 * 5);
    EXPECT_EQ(calls[i].threadID, 0);
  }

  // Upward move stopped after its first row (the bottom one): the others keep
  // their old values.
  WorkImage stopped = ramp(3, 5);
  const WorkImage before = ramp(3, 5);
  FakeHost aborting;
  // The host answers the first progress call with an abort, so the filter writes one row and
  // stops.
  aborting.abort_from_call(1);
  EXPECT_EQ(Move(&aborting, stopped.array, 0, -0.5).render(0, 1), FakeHost::kAbortStatus);
  EXPECT_EQ(aborting.progress_count(), 1);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(channels(stopped, 1, y), channels(before, 1, y));
  EXPECT_NE(channels(stopped, 1, 4), channels(before, 1, 4));
}

}  // namespace
