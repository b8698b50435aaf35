// The volumetric light's two ray filters through the filter tests' fake host:
// the decay, the one-row closed form, ray and progress counts, far origins,
// repeatable bytes on several threads, refused memory and aborts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/volumetrics/volumetrics_smooth_filter.h"
#include "effects/volumetrics/volumetrics_straight_filter.h"
#include "fake_host.h"
#include "image_fixture.h"

namespace {

using Work = WorkArray<255>;
using WorkImage = TestImage<Work>;

// Values rounded to float at every step against sums formed in double here.
constexpr double kFloatSteps = 2e-5;

int straight(FakeHost& host, WorkImage& image, double ray_length, int ox, int oy, int step = 2, int steps = 5) {
  return VolumetricsStraightFilter<Work>(&host, image.array, ray_length, ox, oy).render(step, steps);
}

int smooth(FakeHost& host, WorkImage& image, double ray_length, int ox, int oy, int step = 2, int steps = 5) {
  return VolumetricsSmoothFilter<Work>(&host, image.array, ray_length, ox, oy).render(step, steps);
}

int run(bool smooth_rays, FakeHost& host, WorkImage& image, double ray_length, int ox, int oy) {
  return smooth_rays ? smooth(host, image, ray_length, ox, oy) : straight(host, image, ray_length, ox, oy);
}

WorkImage noise(int w, int h, uint32_t seed) {
  WorkImage image(w, h, false);
  image.fill_noise(seed);
  return image;
}

bool any_nan(const WorkImage& image) {
  for (const auto& p : image.pixels)
    for (int c = 0; c < 4; ++c)
      if (std::isnan(p.channel[c])) return true;
  return false;
}

// (1/1024)^(1/L), at least 1e-4.
double decay_of(double L) {
  const double f = L > 0 ? std::pow(1.0 / 1024, 1.0 / L) : 0.0;
  return f > 1e-4 ? f : 1e-4;
}

TEST(VolumetricsDecay, StraightTakesTheLengthSmoothItsWholeSteps) {
  // 640 x 480 at "ray length" 1: L = 1.25 x 800 = 1000 in both.
  EXPECT_NEAR(volumetrics_decay<false>(1.0, 640, 480), 0.99309, 1e-5);
  EXPECT_EQ(volumetrics_decay<false>(1.0, 640, 480), std::pow(1.0 / 1024, 1.0 / 1000));
  EXPECT_EQ(volumetrics_decay<true>(1.0, 640, 480), std::pow(1.0 / 1024, 1.0 / 1000));
  // 1920 x 1080: L = 2753.6..., the smooth rays take 2753 steps.
  const double L = 1.25 * std::sqrt(1920.0 * 1920 + 1080.0 * 1080);
  EXPECT_NEAR(volumetrics_decay<false>(1.0, 1920, 1080), 0.9974860, 1e-7);
  EXPECT_NEAR(volumetrics_decay<true>(1.0, 1920, 1080), 0.9974854, 1e-7);
  EXPECT_EQ(volumetrics_decay<false>(1.0, 1920, 1080), decay_of(L));
  EXPECT_EQ(volumetrics_decay<true>(1.0, 1920, 1080), decay_of(2753));
  // "ray length" 0, a length below one step, and NaN: the floor 1e-4.
  for (double ray_length : {0.0, 0.01, std::nan("")}) {
    EXPECT_EQ(volumetrics_decay<true>(ray_length, 640, 480), 1e-4) << ray_length;
    EXPECT_EQ(volumetrics_decay<false>(ray_length == 0.01 ? 0.001 : ray_length, 640, 480), 1e-4) << ray_length;
  }
}

// On one row every pixel is the decaying average of the row from the origin to
// it: sum of d^(n - j) c_j over sum of d^(n - j), step j counted from the origin.
std::vector<double> closed_form(const WorkImage& row, int u, double d, int c) {
  const int w = row.array.width;
  std::vector<double> out(w);
  for (int x = 0; x < w; ++x) {
    const int dir = x >= u ? 1 : -1;
    double sum = 0, weight = 0;
    for (int j = u;; j += dir) {
      const double f = std::pow(d, std::abs(x - j));
      sum += f * row.pixels[j].channel[c];
      weight += f;
      if (j == x) break;
    }
    out[x] = sum / weight;
  }
  return out;
}

TEST(VolumetricsRays, OneRowIsTheDecayingAverageFromTheOrigin) {
  struct Case {
    int w, u;
    double ray_length;
  };
  for (bool smooth_rays : {false, true}) {
    for (Case k : {Case{12, 3, 1.0}, Case{12, 0, 0.7}, Case{9, 8, 1.0}, Case{15, 7, 0.4}}) {
      const WorkImage original = noise(k.w, 1, 11 + k.u);
      WorkImage image = original;
      image.array.data = reinterpret_cast<unsigned char*>(image.pixels.data());
      FakeHost host;
      ASSERT_EQ(run(smooth_rays, host, image, k.ray_length, k.u, 0), host.status_ok());
      const double d = smooth_rays ? volumetrics_decay<true>(k.ray_length, k.w, 1)
                                   : volumetrics_decay<false>(k.ray_length, k.w, 1);
      for (int c = 0; c < 4; ++c) {
        const std::vector<double> expected = closed_form(original, k.u, d, c);
        for (int x = 0; x < k.w; ++x)
          EXPECT_NEAR(image.pixels[x].channel[c], expected[x], 255 * kFloatSteps)
              << (smooth_rays ? "smooth" : "straight") << " w " << k.w << " u " << k.u << " x " << x;
      }
    }
  }
}

TEST(VolumetricsRays, BothAgreeOnALongRow) {
  // 800 x 1 at "ray length" 1: L = 1000.0008, so both decay by nearly the same.
  const WorkImage original = noise(800, 1, 3);
  WorkImage a = original, b = original;
  a.array.data = reinterpret_cast<unsigned char*>(a.pixels.data());
  b.array.data = reinterpret_cast<unsigned char*>(b.pixels.data());
  FakeHost host;
  ASSERT_EQ(straight(host, a, 1.0, 250, 0), host.status_ok());
  ASSERT_EQ(smooth(host, b, 1.0, 250, 0), host.status_ok());
  for (int x = 0; x < 800; ++x)
    for (int c = 0; c < 4; ++c) ASSERT_NEAR(a.pixels[x].channel[c], b.pixels[x].channel[c], 255 * kFloatSteps) << x;
}

TEST(VolumetricsRays, StraightRaysAndReportsPerOriginPosition) {
  const int w = 8, h = 6;
  struct Case {
    int ox, oy;
    bool top, right, bottom, left;  // the sides that cast rays
  };
  for (Case c : {Case{3, 2, true, true, true, true}, Case{0, 0, true, true, true, true},
                 Case{7, 3, true, true, true, true}, Case{3, 5, true, true, true, true},
                 Case{-4, 2, true, true, true, false}, Case{12, 2, true, false, true, true},
                 Case{3, -5, false, true, true, true}, Case{3, 9, true, true, false, true},
                 Case{-2, -2, false, true, true, false}, Case{100000000, -100000000, false, false, true, true}}) {
    WorkImage image = noise(w, h, 5);
    FakeHost host;
    ASSERT_EQ(straight(host, image, 1.0, c.ox, c.oy), host.status_ok());
    // The clear's rows, one report per ray (also for the ray whose target is
    // the origin's own pixel, which adds nothing), the normalisation's rows.
    const int rays = (c.top ? w - 1 : 0) + (c.right ? h - 1 : 0) + (c.bottom ? w - 1 : 0) + (c.left ? h - 1 : 0);
    EXPECT_EQ(host.progress_count(), h + rays + h) << c.ox << ", " << c.oy;
    EXPECT_FALSE(any_nan(image)) << c.ox << ", " << c.oy;
    const auto calls = host.progress_calls();
    for (int i = 0; i < h; ++i) EXPECT_EQ(calls[i].total, 3 * 5 * h);
    for (size_t i = h; i < calls.size(); ++i) EXPECT_EQ(calls[i].total, 5 * (3 * h + 2 * w));
  }
  // An origin on a border pixel: the pixel keeps its own colour (every ray
  // from it starts with it), no NaN from the ray that targets it.
  WorkImage corner = noise(w, h, 9);
  const auto colour = corner.at(0, 0);
  FakeHost host;
  ASSERT_EQ(straight(host, corner, 1.0, 0, 0), host.status_ok());
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(corner.at(0, 0).channel[c], colour.channel[c], 255 * kFloatSteps);
}

TEST(VolumetricsRays, SmoothReportsOncePerRingFromTheSecond) {
  struct Case {
    int w, h, ox, oy, reports;
  };
  // Inside: rings 2 up to the first that encloses the image. (-10, 5) on
  // 20 x 20: ring 1 finds nothing, rings 2 to 8 are passed over, rings 9 to 30
  // report. Far origins pass over their first rings the same way.
  for (Case c : {Case{20, 20, 4, 6, 15}, Case{20, 20, -10, 5, 22}, Case{20, 20, -100000000, 5, 22},
                 Case{20, 20, 5, 100000000, 22}, Case{20, 10, 100000000, -100000000, 12},
                 Case{1, 1, 0, 0, 0}}) {
    WorkImage image = noise(c.w, c.h, 1);
    FakeHost host;
    ASSERT_EQ(smooth(host, image, 1.0, c.ox, c.oy, 2, 5), host.status_ok());
    EXPECT_EQ(host.progress_count(), c.reports) << c.ox << ", " << c.oy;
    for (const ProgressCall& call : host.progress_calls()) {
      EXPECT_EQ(call.done, 2);
      EXPECT_EQ(call.total, 5);
    }
    EXPECT_FALSE(any_nan(image));
  }
}

TEST(VolumetricsRays, OnePixelImages) {
  // No rays at all: the straight rays leave 0; the smooth ones leave the pixel.
  WorkImage a(1, 1, false), b(1, 1, false);
  a.set(0, 0, 10, 20, 30, 40);
  b.set(0, 0, 10, 20, 30, 40);
  FakeHost host;
  ASSERT_EQ(straight(host, a, 1.0, 0, 0), host.status_ok());
  ASSERT_EQ(smooth(host, b, 1.0, 0, 0), host.status_ok());
  expect_channels(a.at(0, 0), 0, 0, 0, 0);
  expect_channels(b.at(0, 0), 10, 20, 30, 40);
}

// The four sides run at the same time; none of their additions may be lost,
// and the result is the same bytes on every run and at every thread count.
TEST(VolumetricsRays, StraightSidesOnSeveralThreadsGiveTheOneThreadBytes) {
  struct Case {
    int w, h, ox, oy;
  };
  for (Case o : {Case{23, 17, 11, 8}, Case{23, 17, 0, 0}, Case{23, 17, -7, 5}, Case{23, 17, 30, 30},
                 Case{23, 17, 22, 3}, Case{2, 40, 0, 17}, Case{40, 1, 5, 0}}) {
    WorkImage serial = noise(o.w, o.h, 77);
    FakeHost one;
    ASSERT_EQ(straight(one, serial, 0.8, o.ox, o.oy), one.status_ok());
    for (int threads : {4, 8, 8}) {
      WorkImage parallel = noise(o.w, o.h, 77);
      FakeHost many;
      many.set_threads(threads);
      ASSERT_EQ(straight(many, parallel, 0.8, o.ox, o.oy), many.status_ok());
      EXPECT_EQ(parallel.bytes(), serial.bytes()) << threads << " threads, origin " << o.ox << ", " << o.oy;
      EXPECT_EQ(many.progress_count(), one.progress_count());
    }
  }
}

TEST(VolumetricsRays, EveryRefusedAllocationAndEveryAbortReleasesAll) {
  for (bool smooth_rays : {false, true}) {
    const WorkImage original = noise(12, 9, 3);
    WorkImage image = original;
    image.array.data = reinterpret_cast<unsigned char*>(image.pixels.data());
    FakeHost counting;
    ASSERT_EQ(run(smooth_rays, counting, image, 1.0, 5, 4), counting.status_ok());
    const int allocations = counting.allocation_count();
    EXPECT_GE(allocations, smooth_rays ? 1 : 2);
    EXPECT_EQ(counting.live_blocks(), 0);
    for (int k = 1; k <= allocations; ++k) {
      WorkImage again = noise(12, 9, 3);
      FakeHost host;
      host.set_threads(k % 2 ? 1 : 4);
      host.refuse_allocation(k);
      EXPECT_EQ(run(smooth_rays, host, again, 1.0, 5, 4), host.status_out_of_memory()) << k;
      EXPECT_EQ(host.live_blocks(), 0);
      EXPECT_FALSE(host.foreign_release());
      EXPECT_EQ(again.bytes(), original.bytes()) << "image kept when memory is refused";
    }
    const int reports = counting.progress_count();
    for (int n = 1; n <= reports; n += 2) {
      WorkImage again = noise(12, 9, 3);
      FakeHost host;
      host.set_threads(n % 2 ? 1 : 4);
      host.abort_from_call(n);
      EXPECT_EQ(run(smooth_rays, host, again, 1.0, 5, 4), FakeHost::kAbortStatus) << n;
      EXPECT_EQ(host.live_blocks(), 0);
      if (smooth_rays) {
        EXPECT_EQ(host.progress_count(), n) << "no report after the abort";
      }
    }
  }
}

// Smooth rays off the axes and diagonals: the point one step nearer the origin
// falls between two pixels of the row (or column) before, on the side the
// line to the origin passes. Origin (0, 0) of a 3 x 4 image, "ray length" 1:
// L = 1.25 x sqrt(9 + 16) = 6.25, n = 6, d = 1024^(-1/6). Ring 1 takes the
// origin's pixel alone (steps along an axis or the diagonal); ring 2:
//   (1, 2): row 1 at x = 1 + 0.5 - 1/2, between (1, 1) and (0, 1), half each;
//   (2, 1): column 1 at y = 1 + 0.5 - 1/2, between (1, 1) and (1, 0);
//   (2, 2): the diagonal, (1, 1) alone; (0, 2): the column, (0, 1) alone;
// ring 3: (1, 3): row 2 at x = 1 + 0.5 - 1/3 (the line's x = 2/3 there), 2/3
// of (1, 2) and 1/3 of (0, 2).
// Each step: c = (c0 + d K C) / (1 + d K), the weight 1 + d K, with C and K
// the interpolated colour and weight.
TEST(VolumetricsRays, SmoothStepsInterpolateOnTheOriginsSide) {
  WorkImage image(3, 4, false);
  auto value = [](int x, int y) { return 10.0 + 70 * x + 17 * y + 3 * x * y; };
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) image.set(x, y, value(x, y), 255 - value(x, y), 1, 200);
  FakeHost host;
  ASSERT_EQ(smooth(host, image, 1.0, 0, 0), host.status_ok());

  const double d = std::pow(1024.0, -1.0 / 6);
  struct Step {
    double c, w;
  };
  auto step = [d](double c0, double C, double K) { return Step{(c0 + d * K * C) / (1 + d * K), 1 + d * K}; };
  const Step p00{value(0, 0), 1};
  const Step p10 = step(value(1, 0), p00.c, p00.w), p01 = step(value(0, 1), p00.c, p00.w);
  const Step p11 = step(value(1, 1), p00.c, p00.w);
  const Step p12 = step(value(1, 2), 0.5 * p11.c + 0.5 * p01.c, 0.5 * p11.w + 0.5 * p01.w);
  const Step p21 = step(value(2, 1), 0.5 * p11.c + 0.5 * p10.c, 0.5 * p11.w + 0.5 * p10.w);
  const Step p22 = step(value(2, 2), p11.c, p11.w), p02 = step(value(0, 2), p01.c, p01.w);
  const Step p13 = step(value(1, 3), 2.0 / 3 * p12.c + 1.0 / 3 * p02.c, 2.0 / 3 * p12.w + 1.0 / 3 * p02.w);
  struct Expected {
    int x, y;
    Step s;
  };
  for (Expected e : {Expected{1, 0, p10}, Expected{0, 1, p01}, Expected{1, 1, p11}, Expected{1, 2, p12},
                     Expected{2, 1, p21}, Expected{2, 2, p22}, Expected{0, 2, p02}, Expected{1, 3, p13}})
    EXPECT_NEAR(image.at(e.x, e.y).channel[0], e.s.c, 255 * kFloatSteps) << e.x << ", " << e.y;
  expect_channels(image.at(0, 0), value(0, 0), 255 - value(0, 0), 1, 200);  // the origin's pixel stays
}

}  // namespace
