// The linearisation and the float composite's power over many values, and
// sub-pixel moves whose offset rounds to a whole pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/radial_blur/radial_blur_effect.h"
#include "bt709_reference.h"
#include "fake_host.h"
#include "filters/move_sub_pixel_image_filter.h"
#include "image_fixture.h"

namespace {

template <class Image>
using Effect = RadialBlurEffect<typename std::remove_reference<decltype(Image(1, 1).array)>::type>;

// Defaults with "strength" 0: no move and no rays, so every output pixel is
// the composite of its own linearised source pixel.
template <class Image>
Effect<Image> plain_effect(FakeHost& host, Image& source, Image& output) {
  Effect<Image> e(&host);
  e.source = source.array;
  e.output = output.array;
  e.selection = source.array;
  e.strength = 0;
  e.holdout_radius = 0;
  return e;
}


// Far more distinct values than any picture of a few hundred pixels, each one
// seen twice (the lower half of the frame repeats the upper half), with values
// on both sides of the straight part of the curve.
TEST(RadialBlurLinearLight, EveryValueOfALargeFloatFrameDecodesAndEncodes) {
  const int w = 512, h = 320;
  ImageF source(w, h), output(w, h);
  auto value = [](int i) { return static_cast<float>(0.001 + 1.5e-6 * i); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int i = 3 * ((y % (h / 2)) * w + x);
      source.set(x, y, value(i), value(i + 1), value(i + 2), 1);
    }
  FakeHost host;
  auto e = plain_effect(host, source, output);
  ASSERT_EQ(e.render(0, 1), host.status_ok());
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const double linear = static_cast<float>(bt709_decode(source.at(x, y).channel[c]));
        const float want = static_cast<float>(bt709_encode(std::pow(linear, 1.0)));
        if (output.at(x, y).channel[c] != want && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": " << output.at(x, y).channel[c]
                        << " instead of " << want;
      }
  EXPECT_EQ(wrong, 0);
}

// Every 16-bit value, in three different orders, each twice.
TEST(RadialBlurLinearLight, EverySixteenBitValueReadsItsTableEntry) {
  const int w = 512, h = 256;
  Image16 source(w, h), output(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int i = (y * w + x) % 65536;
      source.set(x, y, i, (i * 7919) % 65536, 65535 - i, 65535);
    }
  FakeHost host;
  auto e = plain_effect(host, source, output);
  ASSERT_EQ(e.render(0, 1), host.status_ok());
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const double stored = source.at(x, y).channel[c];
        const float linear = static_cast<float>(bt709_decode(stored * (1.0 / 65535))) * 65535.0f;
        const int i = linear >= 65535 ? 32767 : static_cast<int>(linear * (32767 / 65535.0));
        const float g = static_cast<float>(i) / 32767.0f;
        const double encoded = bt709_encode_single(g);
        const double want = std::trunc(static_cast<float>(encoded) * 65535.0f);
        if (output.at(x, y).channel[c] != want && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": " << output.at(x, y).channel[c]
                        << " instead of " << want;
      }
  EXPECT_EQ(wrong, 0);
}

// The float composite's power on grey opaque pixels without gamma correction:
// pow(v, 1 / gamma), NaN as 0, negative colour stored as 0, no upper limit.
TEST(RadialBlurComposite, FloatPowerOfEveryKindOfValue) {
  const float values[] = {-2.5f, -1e-30f, 1e-40f, 0.3f, 1.0f, 7.5f, 3e38f};
  const int n = static_cast<int>(sizeof values / sizeof values[0]);
  for (double inverse_gamma : {1.0, 0.5, 2.0}) {
    ImageF source(n, 1), output(n, 1);
    for (int x = 0; x < n; ++x) source.set(x, 0, values[x], values[x], values[x], 1);
    FakeHost host;
    auto e = plain_effect(host, source, output);
    e.gamma_correction = false;
    e.inverse_gamma = inverse_gamma;
    ASSERT_EQ(e.render(0, 1), host.status_ok());
    for (int x = 0; x < n; ++x) {
      double p = std::pow(static_cast<double>(values[x]), inverse_gamma);
      if (std::isnan(p)) p = 0;
      const float want = static_cast<float>(p > 0 ? p : 0.0);
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(output.at(x, 0).channel[c], want) << values[x] << " ^ " << inverse_gamma << " channel " << c;
      EXPECT_EQ(output.at(x, 0).alpha(), 1.0f);
    }
  }
}

// An offset just below one pixel whose sum with the last column (row) rounds
// to the next whole pixel would read past the array: it moves nothing, like
// an offset of one.
TEST(MoveSubPixelImageFilter, OffsetsRoundingToAWholePixelMoveNothing) {
  const double almost = std::nextafter(1.0, 0.0);
  struct Case {
    int w, h;
    double dx, dy;
  };
  for (Case c : {Case{3, 2, almost, 0}, Case{3, 2, 0, almost}, Case{4, 3, -0.25, almost}, Case{2, 5, almost, 0.5}}) {
    std::vector<WorkArray<255>::Pixel> pixels(static_cast<size_t>(c.w) * c.h);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i].set(i, 2 * i, 3 * i, 255);
    const std::vector<WorkArray<255>::Pixel> before = pixels;
    auto image = make_top_down_array<WorkArray<255>>(pixels.data(), c.w, c.h);
    FakeHost host;
    MoveSubPixelImageFilter<WorkArray<255>> move(&host, image, c.dx, c.dy);
    EXPECT_EQ(move.render(3, 6), host.status_ok());
    for (size_t i = 0; i < pixels.size(); ++i)
      for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(pixels[i].channel[ch], before[i].channel[ch]) << c.w << "x" << c.h;
  }
  // One pixel wide, the same offset stays inside and keeps every value.
  std::vector<WorkArray<255>::Pixel> column(3);
  for (size_t i = 0; i < column.size(); ++i) column[i].set(10.0 * i + 1, 2, 3, 4);
  auto image = make_top_down_array<WorkArray<255>>(column.data(), 1, 3);
  FakeHost host;
  MoveSubPixelImageFilter<WorkArray<255>> move(&host, image, almost, 0);
  EXPECT_EQ(move.render(3, 6), host.status_ok());
  for (size_t i = 0; i < column.size(); ++i) EXPECT_EQ(column[i].red(), 10.0f * i + 1);
}

}  // namespace
