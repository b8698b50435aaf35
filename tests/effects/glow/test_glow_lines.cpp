// Lines long enough that the tent blur has pixels far from both ends, under
// every edge mode of the vertical pass, and composites at the default gamma
// and with blend mode values outside the list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "effects/glow/glow_effect.h"
#include "effects/glow/glow_filter.h"
#include "fake_host.h"
#include "composite_rig.h"
#include "image_fixture.h"
#include "tent_reference.h"

namespace {

// Running sums and a direct weighted sum differ only by rounding.
constexpr double kFloatRelative = 1e-6;
// 8-bit and 16-bit results may differ by one code value where a rounding
// difference crosses a truncation step.
constexpr double kCodeValue = 1.0;

template <class Image>
void run_line_case(int w, int h, double rx, double ry, int mode, double tolerance, bool relative) {
  using Array = decltype(Image(1, 1).array);
  using Pixel = typename Array::Pixel;
  const bool integer = Pixel::integer_channels;
  FakeHost host;
  Image img(w, h);
  img.fill_noise(static_cast<uint32_t>(w * 31 + h * 7 + mode));
  // Rows mirrored and stored (truncated or to float), then columns by mode,
  // rounded half up or to float.
  std::vector<std::vector<double>> expected[4];
  for (int c = 0; c < 4; ++c) {
    std::vector<std::vector<double>> rows(h, std::vector<double>(w));
    for (int y = 0; y < h; ++y) {
      std::vector<double> line(w);
      for (int x = 0; x < w; ++x) line[x] = img.at(x, y).channel[c];
      line = tent_by_mode(line, rx, kEdgeMirror);
      for (int x = 0; x < w; ++x) rows[y][x] = integer ? std::trunc(line[x]) : static_cast<float>(line[x]);
    }
    for (int x = 0; x < w; ++x) {
      std::vector<double> column(h);
      for (int y = 0; y < h; ++y) column[y] = rows[y][x];
      column = tent_by_mode(column, ry, mode);
      for (int y = 0; y < h; ++y) rows[y][x] = integer ? std::trunc(column[y] + 0.5) : static_cast<float>(column[y]);
    }
    expected[c] = rows;
  }
  GlowFilter<Array> filter(&host);
  filter.source = img.array;
  filter.radius_x = rx;
  filter.radius_y = ry;
  filter.edge_mode = mode;
  ASSERT_EQ(filter.render(0, 1), host.status_ok());
  for (int c = 0; c < 4; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double e = expected[c][y][x];
        const double tol = relative ? tolerance * std::fabs(e) + 1e-12 : tolerance;
        ASSERT_NEAR(img.at(x, y).channel[c], e, tol) << "channel " << c << " at " << x << "," << y;
      }
}

TEST(GlowFilterLines, LongRowsAndColumnsUnderEveryEdgeModeInEveryDepth) {
  struct Case {
    int w, h;
    double rx, ry;
  };
  // 41 x 33 leaves many pixels whose whole window lies inside; 1 x 23 and
  // 23 x 1 have lines of one pixel; radius 30 on 33 rows reaches past both
  // ends from every pixel.
  for (Case k : {Case{41, 33, 2.5, 4.25}, Case{41, 33, 0, 30}, Case{1, 23, 3.5, 1.75}, Case{23, 1, 6.5, 2}}) {
    for (int mode : {kEdgeClamp, kEdgeMirror, kEdgeRepeat}) {
      SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " rx " << k.rx << " ry " << k.ry << " mode " << mode);
      run_line_case<ImageF>(k.w, k.h, k.rx, k.ry, mode, kFloatRelative, true);
      run_line_case<Image8>(k.w, k.h, k.rx, k.ry, mode, kCodeValue, false);
      run_line_case<Image16>(k.w, k.h, k.rx, k.ry, mode, kCodeValue, false);
    }
  }
}

TEST(GlowCompositeLines, FloatAtGammaOneKeepsScaledColoursNegativeAndAboveOne) {
  CompositeRig<ImageF> rig(3, 1, 3, 1);
  rig.effect.blend_mode = kBlendReplace;
  rig.effect.amount = 3;
  rig.glw.set(0, 0, -0.125, 0.25, 0.125, 1);  // x^1 of a negative colour is real
  rig.glw.set(1, 0, 2, 0.25, 0, 0.25);        // 6 x amount: alpha rises to 1
  rig.glw.at(2, 0).channel[0] = std::numeric_limits<float>::quiet_NaN();
  rig.glw.at(2, 0).channel[1] = 0.125f;
  ASSERT_EQ(rig.run(), rig.host.status_ok());
  // alpha min(1 x 3, 1) = 1 is above every colour; the factor 1 / 1 keeps them.
  expect_channels(rig.out.at(0, 0), -0.375, 0.75, 0.375, 1);
  // colours 6, 0.75, 0; alpha 0.75 rises to min(6, 1) = 1.
  expect_channels(rig.out.at(1, 0), 6, 0.75, 0, 1);
  // A NaN colour gives 0; alpha rises to 0.375.
  const PixelFloat& p = rig.out.at(2, 0);
  EXPECT_EQ(p.red(), 0.0f);
  EXPECT_NEAR(p.green(), 0.375 * (1 / 0.375), kFloatRelative);
  EXPECT_NEAR(p.alpha(), 0.375, kFloatRelative);
}

TEST(GlowCompositeLines, BlendModeValuesOutsideTheListReplace) {
  for (int mode : {0, -1, 23, 24, 1000}) {
    SCOPED_TRACE(mode);
    CompositeRig<Image8> rig(2, 1, 2, 1);
    rig.effect.blend_mode = mode;
    rig.src.fill(10, 200, 30, 255);
    rig.glw.set(0, 0, 100, 50, 0, 200);
    rig.glw.set(1, 0, 0, 0, 0, 0);
    ASSERT_EQ(rig.run(), rig.host.status_ok());
    // Colours from the table at int(v x 32767 / 255), alpha 200 above them,
    // colours scaled by 255 / 200; the glow replaces the source.
    const double f = 255.0 / 200;
    const Pixel8& p = rig.out.at(0, 0);
    EXPECT_NEAR(p.red(), std::trunc(table_entry(255, static_cast<int>(100 * (32767.0 / 255)), 1.0) * f), kCodeValue);
    EXPECT_NEAR(p.green(), std::trunc(table_entry(255, static_cast<int>(50 * (32767.0 / 255)), 1.0) * f), kCodeValue);
    EXPECT_EQ(p.blue(), 0);
    EXPECT_EQ(p.alpha(), 200);
    // A transparent glow replaces with transparent black.
    expect_channels(rig.out.at(1, 0), 0, 0, 0, 0);
  }
}

}  // namespace
