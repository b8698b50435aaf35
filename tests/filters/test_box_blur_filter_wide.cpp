// Box blur on images wide enough to have columns whose whole window lies
// inside the image, and the full range of 16-bit channels on the way out.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "edge_reference.h"
#include "fake_host.h"
#include "filters/box_blur_filter.h"
#include "image_fixture.h"

namespace {

template <class C_Pixel>
using Box = BoxBlurFilter<HostArray<C_Pixel>, HostArray<C_Pixel>, 1>;

struct Window {
  double radius_x, radius_y;
  int mode_x, mode_y;
};

// Window weights of quarters and halves on whole channel values: every sum,
// in any order, is exact, so the running sums must give the direct window
// sum times (1 / (2 rx - 1)) x (1 / (2 ry - 1)), clamped and truncated.
template <class C_Image>
void expect_direct_window(const Window& w, uint32_t seed) {
  using Pixel = typename C_Image::Pixel;
  constexpr int W = 41, H = 7;
  C_Image src(W, H), out(W, H);
  src.fill_noise(seed);
  src.array.premultiplied = out.array.premultiplied = true;
  FakeHost host;
  Box<Pixel> filter(&host, src.array, out.array, w.radius_x, w.radius_y, 1, 1, w.mode_x, w.mode_y,
                    false);
  ASSERT_EQ(filter.render(0, 1), host.status_ok());
  const double rx = w.radius_x + 1, ry = w.radius_y + 1;
  const int ix = static_cast<int>(rx), iy = static_cast<int>(ry);
  const double fx = rx - ix, fy = ry - iy;
  const double n = (1 / (2 * rx - 1)) * (1 / (2 * ry - 1));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (int j = -iy; j <= iy; ++j)
          for (int q = -ix; q <= ix; ++q) {
            const int sx = edge_index(x + q, W, w.mode_x), sy = edge_index(y + j, H, w.mode_y);
            const double weight = (q == -ix || q == ix ? fx : 1) * (j == -iy || j == iy ? fy : 1);
            sum += weight * src.at(sx, sy).channel[c];
          }
        const double v = sum * n;
        const double expected = std::trunc(v > Pixel::max_value ? Pixel::max_value : v);
        ASSERT_EQ(out.at(x, y).channel[c], expected) << "pixel " << x << "," << y << " channel " << c;
      }
}

TEST(BoxBlurFilterWide, InnerAndBorderColumnsMatchTheDirectWindowSum) {
  const Window cases[] = {
      {3, 2, kEdgeClamp, kEdgeMirror},      // whole radii: outer weights 0
      {3.5, 1.25, kEdgeRepeat, kEdgeClamp},
      {0.25, 0, kEdgeMirror, kEdgeRepeat},  // three-column window
      {6, 0.5, kEdgeMirror, kEdgeMirror},
      {19, 3, kEdgeRepeat, kEdgeRepeat},    // no column has its window inside
      {0, 0, kEdgeClamp, kEdgeClamp},
  };
  for (const Window& w : cases) {
    SCOPED_TRACE(::testing::Message()
                 << w.radius_x << " " << w.radius_y << " modes " << w.mode_x << w.mode_y);
    expect_direct_window<Image8>(w, 11);
    expect_direct_window<Image16>(w, 12);
  }
}

TEST(BoxBlurFilterWide, SixteenBitChannelsKeepTheirWholeRange) {
  // Radius 0, premultiplied source, straight output: colour x 65535 / alpha,
  // saturated at 65535 and truncated; alpha 0 keeps the colour undivided.
  struct Case {
    double colour, alpha;
  };
  const Case cases[] = {{0, 65535},     {1, 65535},         {32767, 65535},
                        {32768, 65535}, {65534, 65535},     {65535, 65535},
                        {40000, 20000}, {10000, 20000},     {30000, 60000},
                        {1234, 0},      {65535, 1}};
  const int count = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
  Image16 src(count, 1), out(count, 1);
  src.array.premultiplied = true;
  out.array.premultiplied = false;
  for (int k = 0; k < count; ++k)
    src.set(k, 0, cases[k].colour, 65535 - cases[k].colour, 0, cases[k].alpha);
  FakeHost host;
  Box<Pixel16> filter(&host, src.array, out.array, 0, 0, 1, 1, kEdgeClamp, kEdgeClamp, false);
  ASSERT_EQ(filter.render(0, 1), host.status_ok());
  auto straight = [](double colour, double alpha) {
    const double v = alpha > 0 ? colour * (65535 / alpha) : colour;
    return v >= 65535 ? 65535.0 : std::trunc(v);
  };
  for (int k = 0; k < count; ++k) {
    SCOPED_TRACE(::testing::Message() << cases[k].colour << " / " << cases[k].alpha);
    expect_channels(out.at(k, 0), straight(cases[k].colour, cases[k].alpha),
                    straight(65535 - cases[k].colour, cases[k].alpha), 0, cases[k].alpha);
  }
}

}  // namespace
