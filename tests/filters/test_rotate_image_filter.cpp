#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "fake_host.h"
#include "filters/rotate_image_filter.h"
#include "image_fixture.h"

namespace {

using Rotate8 = RotateImageFilter<HostArray<Pixel8>, DoublePixel<255>>;
using RotateF = RotateImageFilter<HostArray<PixelFloat>, DoublePixel<1>>;

// sin(pi/2) and cos(pi/2) are not exactly 1 and 0, and the maths library of the
// 32-bit line may round them differently.
constexpr double kTrigTolerance = 1e-6;
// A sample at size - 0.0001 splits its weight 0.0001 : 0.9999 over one pixel,
// which comes back within rounding of that pixel.
constexpr double kWeightRounding = 1e-6;
const double kPi = std::acos(-1.0);

// Every pixel different: red = 10 x + 1, green = 10 y + 2, blue = x + y, alpha 255.
Image8 ramp8(int w, int h) {
  Image8 img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.set(x, y, 10 * x + 1, 10 * y + 2, x + y, 255);
  return img;
}

TEST(RotateImageFilter, AngleZeroCopiesAndShiftsIntoALargerOutputWithClampedBorder) {
  struct Case {
    int extra;  // output is this much wider and higher than the source
    int shift;  // source column = output column - shift
  };
  for (Case c : {Case{0, 0}, Case{2, 1}}) {
    SCOPED_TRACE(c.extra);
    FakeHost host;
    Image8 src = ramp8(4, 3);
    Image8 out(4 + c.extra, 3 + c.extra);
    Rotate8 filter(&host, src.array, out.array, 0.0, kEdgeClamp);
    ASSERT_EQ(filter.render(0, 1), host.status_ok());
    for (int y = 0; y < out.array.height; ++y)
      for (int x = 0; x < out.array.width; ++x) {
        const int sx = std::min(std::max(x - c.shift, 0), 3);
        const int sy = std::min(std::max(y - c.shift, 0), 2);
        const Pixel8& s = src.at(sx, sy);
        expect_channels(out.at(x, y), s.red(), s.green(), s.blue(), s.alpha());
      }
  }
}

TEST(RotateImageFilter, QuarterTurnShowsSourceColumnsAsOutputRows) {
  FakeHost host;
  ImageF src(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.set(x, y, x / 8.0, y / 8.0, 0.5, 1);
  ImageF out(4, 4);
  RotateF filter(&host, src.array, out.array, kPi / 2, kEdgeClamp);
  ASSERT_EQ(filter.render(0, 1), host.status_ok());
  // u = 2 - (y - 2) = 4 - y, v = 2 + (x - 2) = x; u = 4 clamps to column 3.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const double u = std::min(4 - y, 3);
      EXPECT_NEAR(out.at(x, y).red(), u / 8.0, kTrigTolerance) << x << "," << y;
      EXPECT_NEAR(out.at(x, y).green(), x / 8.0, kTrigTolerance) << x << "," << y;
    }
}

TEST(RotateImageFilter, BilinearWeightsOfAHalfPixelShift) {
  // angle 0, output one column narrower: u = x + 0.5, v = y + 0.5 (also a row
  // shorter); each output pixel is the mean of four source pixels.
  FakeHost host;
  ImageF src(3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) src.set(x, y, x * 0.25, y * 0.25, (x + y) * 0.125, 1);
  ImageF out(2, 2);
  RotateF filter(&host, src.array, out.array, 0.0, kEdgeClamp);
  ASSERT_EQ(filter.render(0, 1), host.status_ok());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      expect_channels(out.at(x, y), (x + 0.5) * 0.25, (y + 0.5) * 0.25, (x + y + 1) * 0.125, 1);
}

TEST(RotateImageFilter, EdgePositionsFollowTheModes) {
  const double W = 10;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int mode;
    double t, expected;
  };
  const Case cases[] = {
      {kEdgeClamp, -3.5, 0},
      {kEdgeClamp, 12, 9},
      {kEdgeClamp, 9.5, 9.5},
      {kEdgeMirror, -0.5, 0.5},
      {kEdgeMirror, 10, 10 - 0.0001},
      {kEdgeMirror, 10.5, 9.5},
      {kEdgeMirror, -10.5, 10 - 0.5},
      {kEdgeMirror, 21, 1},
      {kEdgeRepeat, -0.5, 9.5},
      {kEdgeRepeat, -10, 0},
      {kEdgeRepeat, 10.25, 0.25},
      // A tiny negative coordinate rounds up to the size itself.
      {kEdgeRepeat, -1e-20, 10 - 0.0001},
      // Unknown modes behave as clamp; nothing outside the image is ever sampled.
      {0, -2, 0},
      {7, 11, 9},
      {kEdgeMirror, nan, 0},
      {kEdgeRepeat, HUGE_VAL, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Rotate8::edge_position(c.t, W, checked_edge_mode(c.mode)), c.expected)
        << "mode " << c.mode << " t " << c.t;
}

TEST(RotateImageFilter, RepeatNeverSamplesPastTheLastColumn) {
  // A tiny angle leaves column 0 of every row below the first at u = -y x 1e-18,
  // which repeat maps to just under the width: the last column.
  FakeHost host;
  ImageF src(3, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) src.set(x, y, 0.25 * x, 0.125 * y, 0.5, 1);
  ImageF out(3, 4);
  RotateF filter(&host, src.array, out.array, 1e-18, kEdgeRepeat);
  ASSERT_EQ(filter.render(0, 1), host.status_ok());
  for (int y = 1; y < 4; ++y) {
    EXPECT_NEAR(out.at(0, y).red(), 0.5, kWeightRounding) << y;
    EXPECT_NEAR(out.at(0, y).green(), 0.125 * y, kWeightRounding) << y;
  }
}

TEST(RotateImageFilter, UnknownEdgeModeRendersAsClamp) {
  FakeHost host;
  Image8 src(5, 4);
  src.fill_noise(7);
  Image8 clamped(9, 8), unknown(9, 8);
  Rotate8(&host, src.array, clamped.array, 0.7, kEdgeClamp).render(0, 1);
  Rotate8(&host, src.array, unknown.array, 0.7, 42).render(0, 1);
  EXPECT_EQ(clamped.bytes(), unknown.bytes());
}

TEST(RotateImageFilter, EmptySourceGivesTransparentBlack) {
  FakeHost host;
  Image8 src(0, 0);
  Image8 out(3, 2);
  out.fill(9, 9, 9, 9);
  Rotate8 filter(&host, src.array, out.array, 0.3, kEdgeRepeat);
  EXPECT_EQ(filter.render(0, 1), host.status_ok());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) expect_channels(out.at(x, y), 0, 0, 0, 0);
}

TEST(RotateImageFilter, ProgressPerRowAndAbort) {
  {
    FakeHost host;
    Image8 src = ramp8(4, 3);
    Image8 out(4, 3);
    Rotate8 filter(&host, src.array, out.array, 0.0, kEdgeClamp);
    ASSERT_EQ(filter.render(2, 6), host.status_ok());
    const auto calls = host.progress_calls();
    ASSERT_EQ(calls.size(), 3u);
    for (int y = 0; y < 3; ++y) {
      EXPECT_EQ(calls[y].done, y + 6);
      EXPECT_EQ(calls[y].total, 18);
    }
  }
  {
    FakeHost host;
    host.abort_from_call(1);
    Image8 src = ramp8(4, 3);
    Image8 out(4, 3);
    out.fill(7, 7, 7, 7);
    Rotate8 filter(&host, src.array, out.array, 0.0, kEdgeClamp);
    EXPECT_EQ(filter.render(0, 1), FakeHost::kAbortStatus);
    EXPECT_EQ(host.progress_count(), 1);
    expect_channels(out.at(0, 0), 1, 2, 0, 255);  // row 0 was written
    expect_channels(out.at(0, 1), 7, 7, 7, 7);    // later rows were not handed out
  }
}

TEST(RotateImageFilter, ThreadedRenderMatchesSerialRender) {
  Image8 src(37, 23);
  src.fill_noise(11);
  Image8 serial(41, 29), threaded(41, 29);
  for (int mode : {kEdgeClamp, kEdgeMirror, kEdgeRepeat}) {
    FakeHost one, four;
    one.set_processors(1);
    four.set_threads(4);
    four.set_processors(4);
    ASSERT_EQ(Rotate8(&one, src.array, serial.array, 0.61, mode).render(0, 1), one.status_ok());
    ASSERT_EQ(Rotate8(&four, src.array, threaded.array, 0.61, mode).render(0, 1), four.status_ok());
    EXPECT_EQ(serial.bytes(), threaded.bytes()) << "mode " << mode;
  }
}

}  // namespace
