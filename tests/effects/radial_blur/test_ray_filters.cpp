#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "effects/radial_blur/radial_blur_filter.h"
#include "filters/ray_geometry.h"
#include "effects/radial_blur/volumetric_abberation_filter.h"
#include "fake_host.h"
#include "image_fixture.h"

namespace {

using Work = WorkArray<255>;
using WorkImage = TestImage<Work>;
using NoSelection = HostArray<Pixel8>;
using Normal = RadialBlurFilter<Work, NoSelection>;
using Abberative = VolumetricAbberationFilter<Work, NoSelection>;

// Relative tolerance of values summed in float by the filter against the same
// sums formed in double here.
constexpr double kFloatSums = 2e-6;

struct Settings {
  double start = 0.5;
  double strength = 0.5;
  double holdout = 0.0;
  bool invert = false;
};

// Runs one ray filter in place on `image`.
int run(bool abberative, FakeHost& host, WorkImage& image, int ox, int oy, const Settings& s, int step = 4,
        int steps = 6) {
  if (abberative)
    return Abberative(&host, image.array, image.array, NoSelection(), s.start, s.strength, ox, oy, s.invert,
                      s.holdout)
        .render(step, steps);
  return Normal(&host, image.array, image.array, NoSelection(), s.start, s.strength, ox, oy, s.holdout)
      .render(step, steps);
}

WorkImage noise(int w, int h, uint32_t seed) {
  WorkImage image(w, h, false);
  image.fill_noise(seed);
  return image;
}

// ---- geometry ----------------------------------------------------------------------------

TEST(RayGeometry, TheFourSidesTargetEveryBorderPixelOnce) {
  // (Images one pixel wide or high are covered twice over by two opposite sides.)
  for (auto size : {std::pair<int, int>{2, 2}, {2, 5}, {6, 2}, {7, 4}, {13, 9}}) {
    const int w = size.first, h = size.second;
    std::multiset<std::pair<int, int>> targets;
    for (int side = 0; side < 4; ++side)
      for (int i = 0; i < ray_side_count(side, w, h); ++i) {
        int tx, ty;
        ray_target(side, i, w, h, &tx, &ty);
        targets.insert({tx, ty});
      }
    std::multiset<std::pair<int, int>> border;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (x == 0 || y == 0 || x == w - 1 || y == h - 1) border.insert({x, y});
    EXPECT_EQ(targets, border) << w << " x " << h;
  }
}

TEST(RayGeometry, SidesBeyondTheOriginCastNothing) {
  const int w = 8, h = 6;
  struct Case {
    int ox, oy;
    bool top, right, bottom, left;  // the sides that cast rays
  };
  for (Case c : {Case{3, 2, true, true, true, true}, Case{-4, 2, true, true, true, false},
                 Case{12, 2, true, false, true, true}, Case{3, -5, false, true, true, true},
                 Case{3, 9, true, true, false, true}, Case{-2, -2, false, true, true, false}}) {
    {
    EXPECT_EQ(!ray_side_skipped(kRaySideTop, c.ox, c.oy, w, h), c.top);
    EXPECT_EQ(!ray_side_skipped(kRaySideRight, c.ox, c.oy, w, h), c.right);
    EXPECT_EQ(!ray_side_skipped(kRaySideBottom, c.ox, c.oy, w, h), c.bottom);
    EXPECT_EQ(!ray_side_skipped(kRaySideLeft, c.ox, c.oy, w, h), c.left);
    }

    // Through the filter: one progress report per ray of every side that
    // casts, after the clear's rows and before the normalisation's rows.
    WorkImage image = noise(w, h, 5);
    FakeHost host;
    ASSERT_EQ(run(false, host, image, c.ox, c.oy, Settings()), host.status_ok());
    const int rays = (c.top ? w - 1 : 0) + (c.right ? h - 1 : 0) + (c.bottom ? w - 1 : 0) + (c.left ? h - 1 : 0);
    EXPECT_EQ(host.progress_count(), h + rays + h) << c.ox << ", " << c.oy;
  }
}

TEST(RayGeometry, RaysStartAtTheOriginOrWhereTheyEnterTheImage) {
  const int w = 10, h = 7;
  // Inside: the first position is the origin pixel, no distance before it.
  for (int side = 0; side < 4; ++side)
    for (int i = 0; i < ray_side_count(side, w, h); ++i) {
      int tx, ty;
      ray_target(side, i, w, h, &tx, &ty);
      const RayPath p = ray_path(4, 3, w, h, tx, ty);
      EXPECT_EQ(p.start_distance, 0.0);
      EXPECT_EQ(p.minor, p.major_y ? 4.0 : 3.0);
      EXPECT_EQ(p.first, p.major_y ? 3 : 4);
      const int last = p.first + (p.count - 1) * p.step;
      EXPECT_EQ(last, p.major_y ? ty : tx);
    }
  // Left of the image on row 3: the ray to the right edge's pixel (9, 3) enters
  // at column 0 after 5 pixels.
  RayPath p = ray_path(-5, 3, w, h, 9, 3);
  EXPECT_FALSE(p.major_y);
  EXPECT_EQ(p.first, 0);
  EXPECT_EQ(p.count, 10);
  EXPECT_EQ(p.start_distance, 5.0);
  // Above the image: the ray to the bottom-left corner enters through row 0
  // (x = 2 + 4 x (-2/6)) and runs down 7 rows.
  p = ray_path(2, -4, w, h, 0, 6);
  EXPECT_TRUE(p.major_y);
  EXPECT_EQ(p.first, 0);
  EXPECT_EQ(p.count, 7);
  EXPECT_DOUBLE_EQ(p.minor, 2 + 4 * (-2.0 / 10));
  EXPECT_DOUBLE_EQ(p.start_distance, std::sqrt(16 + 16 * 0.04));
  // A far origin (the pipeline's limit) keeps every position inside.
  p = ray_path(100000000, -100000000, w, h, 0, 6);
  EXPECT_GE(p.first, 0);
  EXPECT_LE(p.first + (p.count - 1) * p.step, p.major_y ? h - 1 : w - 1);
}

// ---- values of a one-pixel-wide image, from the windows' rules ---------------------------

// Sum of samples up to fractional index t: Q[floor t] + u s[floor t + 1].
double prefix_at(const std::vector<double>& s, double t) {
  auto q = [&](int i) {
    double sum = 0;
    for (int j = 0; j <= i && j < static_cast<int>(s.size()) + 2; ++j)
      sum += j < static_cast<int>(s.size()) ? s[j] : s.back();
    return sum;
  };
  const double f = std::floor(t);
  return (1 - (t - f)) * q(static_cast<int>(f)) + (t - f) * q(static_cast<int>(f) + 1);
}

double normal_window(const std::vector<double>& s, int k, double len, double start) {
  const int n = static_cast<int>(s.size());
  const double lo = k - (start + 0.5) * len;
  const double width = (len + lo) - lo;
  double a = std::max(0.0, lo), b = std::max(0.0, lo + len);
  if (a >= n) a = n - 1;
  if (b >= n) b = n - 1;
  if (b - a <= 1) a = b - 1;
  double r = prefix_at(s, b) - prefix_at(s, a);
  if (width > 1) r *= 1 / width;
  return r;
}

// Whole-number bounds only: the ramps as plain weighted means.
double box(const std::vector<double>& s, int a, int b) {
  if (b - a <= 1) a = b - 1;
  double sum = 0;
  for (int i = a + 1; i <= b; ++i) sum += s[i];
  return sum / (b - a);
}
double falling(const std::vector<double>& s, int a, int b) {
  if (b - a < 1) a = b - 1;
  const int whole = b - a;
  double sum = 0;
  for (int i = a + 1; i <= b; ++i) sum += (b - i + 1) * s[i];
  return sum / ((whole + whole * whole) * 0.5);
}
double rising(const std::vector<double>& s, int a, int b) {
  if (b - a < 1) b = a + 1;
  const int whole = b - a;
  double sum = 0;
  for (int i = a; i < b; ++i) sum += (i - a + 1) * s[i];
  return sum / ((whole + whole * whole) * 0.5);
}

// Channel c of the abberative window with bounds p[0..5].
double abberative_window(const std::vector<double>& s, const int* p, int c, bool invert) {
  if (c == 3) return box(s, p[0], p[5]);
  if (!invert) {
    if (c == 0) return ((box(s, p[4], p[5]) + 0.5 * rising(s, p[3], p[4])) + 0.5 * falling(s, p[0], p[1])) * 0.5;
    if (c == 1)
      return (((0.5 * falling(s, p[4], p[5]) + box(s, p[3], p[4])) + box(s, p[2], p[3])) +
              0.5 * rising(s, p[1], p[2])) /
             3;
    return ((0.5 * falling(s, p[2], p[3]) + box(s, p[1], p[2])) + box(s, p[0], p[1])) / 2.5;
  }
  if (c == 0) return ((box(s, p[0], p[1]) + 0.5 * falling(s, p[1], p[2])) + 0.5 * rising(s, p[4], p[5])) * 0.5;
  if (c == 1)
    return (((0.5 * rising(s, p[0], p[1]) + box(s, p[1], p[2])) + box(s, p[2], p[3])) +
            0.5 * falling(s, p[3], p[4])) /
           3;
  return ((0.5 * rising(s, p[2], p[3]) + box(s, p[3], p[4])) + box(s, p[4], p[5])) / 2.5;
}

// The expected result for a column image (width 1): the rays of the right and
// left sides run along the column, each from the origin (or the edge row
// nearest an origin above or below) to its target row, every position
// weighing 1 at its own pixel.
std::vector<std::vector<double>> column_expectation(const WorkImage& image, int oy, const Settings& set,
                                                    bool abberative) {
  const int h = image.array.height;
  std::vector<std::vector<double>> sum(h, std::vector<double>(4, 0.0));
  std::vector<int> count(h, 0);
  const int entry = oy < 0 ? 0 : (oy >= h ? h - 1 : oy);
  const double start_distance = std::fabs(static_cast<double>(oy - entry));
  std::vector<int> targets;
  for (int t = 1; t < h; ++t) targets.push_back(t);       // right side
  for (int t = h - 2; t >= 0; --t) targets.push_back(t);  // left side
  for (int ty : targets) {
    const int step = ty - oy < 0 ? -1 : 1;
    if ((ty - entry) * step < 0) continue;
    std::vector<int> rows;
    for (int y = entry;; y += step) {
      rows.push_back(y);
      if (y == ty) break;
    }
    const int n = static_cast<int>(rows.size());
    for (int c = 0; c < 4; ++c) {
      std::vector<double> s;
      for (int y : rows) s.push_back(const_cast<WorkImage&>(image).at(0, y).channel[c]);
      for (int k = 0; k < n; ++k) {
        const double len = std::max(0.0, (start_distance + k - set.holdout) * set.strength);
        double r;
        if (abberative) {
          const double lo = k - (set.start + 0.5) * len;
          int p[6];
          for (int j = 0; j < 6; ++j) {
            const double v = std::max(0.0, lo + j * 0.2 * len);
            // 0.2, 0.4, ... times len may miss a whole number by a rounding.
            EXPECT_NEAR(v, std::round(v), 1e-9) << "the fixture needs whole-number bounds";
            p[j] = static_cast<int>(std::min(std::round(v), n - 1.0));
          }
          r = abberative_window(s, p, c, set.invert);
        } else {
          r = normal_window(s, k, len, set.start);
        }
        sum[rows[k]][c] += r;
        if (c == 0) ++count[rows[k]];
      }
    }
  }
  for (int y = 0; y < h; ++y)
    for (double& v : sum[y]) v = count[y] ? v / count[y] : 0.0;
  return sum;
}

void expect_column(const WorkImage& result, const std::vector<std::vector<double>>& expected, const char* what) {
  for (int y = 0; y < result.array.height; ++y)
    for (int c = 0; c < 4; ++c) {
      const double got = const_cast<WorkImage&>(result).at(0, y).channel[c];
      EXPECT_NEAR(got, expected[y][c], kFloatSums * (1 + std::fabs(expected[y][c]))) << what << " row " << y << " channel " << c;
    }
}

TEST(RadialBlurFilter, ColumnValuesFollowTheWindowRules) {
  // Windows behind, centred on and ahead of the position, a holdout radius,
  // and origins inside, above and below (the full length stays the divisor
  // where a window reaches past the entry).
  const Settings cases[] = {{0.5, 1.0, 0.0}, {0.0, 2.5, 0.0}, {-0.5, 0.7, 1.5}, {0.25, 0.3, 0.0}, {0.5, 4.0, 2.0}};
  for (int oy : {3, 0, 8, -4, 12}) {
    for (const Settings& s : cases) {
      WorkImage image = noise(1, 9, 17);
      const auto expected = column_expectation(image, oy, s, false);
      FakeHost host;
      ASSERT_EQ(run(false, host, image, 0, oy, s), host.status_ok());
      expect_column(image, expected, "normal");
    }
  }
}

TEST(VolumetricAbberationFilter, ColumnValuesFollowTheBoxAndRampRules) {
  // start -0.5 and strength 5 put the six bounds on whole samples.
  for (bool invert : {false, true})
    for (int oy : {0, 4, 9, -3}) {
      Settings s{-0.5, 5.0, 0.0, invert};
      WorkImage image = noise(1, 10, 23);
      const auto expected = column_expectation(image, oy, s, true);
      FakeHost host;
      ASSERT_EQ(run(true, host, image, 0, oy, s), host.status_ok());
      expect_column(image, expected, invert ? "inverted" : "abberative");
    }
}

// ---- entries between -1 and 0: an origin left of and above a 2 x 4 picture ------------
//
// From (-1, -1) the rays of the right side (targets (1, 1), (1, 2), (1, 3), in
// this order) and of the bottom side (target (0, 3)) meet row 0 at x = 0, -1/3,
// -1/2 and -3/4: all run down the rows from row 0, the minor coordinate x
// starting there and growing by 1, 2/3, 1/2 and 1/4 per row. The top side's only
// ray stays in column 1, the left side casts nothing.
constexpr int kEntryOrigin = -1;

WorkImage entry_picture() { return noise(2, 4, 41); }

double channel_of(const WorkImage& image, int x, int y, int c) {
  return const_cast<WorkImage&>(image).at(x, y).channel[c];
}

TEST(RadialBlurFilter, SlotsOfPositionsOutsideKeepTheEarlierRaysSamples) {
  // start 1 puts the window of position 1 on [-0.5, 0.5] (length 1, nothing to
  // divide), so it reads half of slot 0 and half of slot 1. Position 0 of the
  // rays to (1, 2) and (1, 3) floors to column -1 and is never sampled: its slot
  // still holds the sample the ray to (1, 1) took at (0, 0).
  const WorkImage before = entry_picture();
  WorkImage image = entry_picture();
  FakeHost host;
  ASSERT_EQ(run(false, host, image, kEntryOrigin, kEntryOrigin, Settings{1.0, 0.5, 0.0}), host.status_ok());
  const double g = (-1 + 2.0 / 3) + 2.0 / 3;  // ray to (1, 2), position 1
  for (int c = 0; c < 4; ++c) {
    const double p00 = channel_of(before, 0, 0, c), p01 = channel_of(before, 0, 1, c);
    const double p11 = channel_of(before, 1, 1, c);
    const double to_13 = 0.5 * p00 + 0.5 * p01;                        // weight 1 at (0, 1)
    const double to_12 = 0.5 * p00 + 0.5 * ((1 - g) * p01 + g * p11);  // weight 1 - g at (0, 1)
    const double expected = (to_13 + (1 - g) * to_12) / (1 + (1 - g));
    EXPECT_NEAR(channel_of(image, 0, 1, c), expected, kFloatSums * (1 + std::fabs(expected))) << "channel " << c;
  }
}

TEST(VolumetricAbberationFilter, EntriesBetweenMinusOneAndZeroAreExtrapolated) {
  // strength 0: every window is the position itself. The normal filter skips
  // row 0 of the three rays entering left of column 0, so (0, 0) keeps the one
  // sample of the ray to (1, 1); the aberrated filter truncates, samples them
  // at index 0 with the negative fraction and splats them there with weight 1 - g.
  const WorkImage before = entry_picture();
  WorkImage normal = entry_picture(), aberrated = entry_picture();
  FakeHost host;
  ASSERT_EQ(run(false, host, normal, kEntryOrigin, kEntryOrigin, Settings{0.5, 0.0, 0.0}), host.status_ok());
  ASSERT_EQ(run(true, host, aberrated, kEntryOrigin, kEntryOrigin, Settings{0.5, 0.0, 0.0}), host.status_ok());
  const double fractions[] = {0.0, -1 + 2.0 / 3, -0.5, -0.75};
  for (int c = 0; c < 4; ++c) {
    const double p00 = channel_of(before, 0, 0, c), p10 = channel_of(before, 1, 0, c);
    EXPECT_EQ(channel_of(normal, 0, 0, c), p00) << "channel " << c;
    double sum = 0, weight = 0;
    for (double g : fractions) {
      sum += (1 - g) * ((1 - g) * p00 + g * p10);
      weight += 1 - g;
    }
    const double expected = sum / weight;
    EXPECT_NEAR(channel_of(aberrated, 0, 0, c), expected, kFloatSums * (1 + std::fabs(expected))) << "channel " << c;
  }
}

TEST(RayFilters, PixelsNoRayReachesBecomeZero) {
  // A 1 x 3 column and the origin (-1, -1): the rays to (0, 1) and (0, 2) meet
  // row 0 at x = -1/2 and -2/3. The normal filter floors that to column -1, so
  // no ray splats on row 0 and it comes out 0 in all four channels; the
  // aberrated filter truncates to column 0 and reaches it.
  for (bool abberative : {false, true}) {
    WorkImage image = noise(1, 3, 59);
    for (int c = 0; c < 4; ++c) image.at(0, 0).channel[c] = 100.0f + c;
    FakeHost host;
    ASSERT_EQ(run(abberative, host, image, kEntryOrigin, kEntryOrigin, Settings{0.5, 0.0, 0.0}), host.status_ok());
    for (int c = 0; c < 4; ++c) {
      if (abberative)
        EXPECT_GT(channel_of(image, 0, 0, c), 0.0) << "channel " << c;
      else
        EXPECT_EQ(channel_of(image, 0, 0, c), 0.0) << "channel " << c;
    }
    EXPECT_GT(channel_of(image, 0, 1, 3) + channel_of(image, 0, 1, 0), 0.0);
  }
}

// ---- both filters on small pictures ----------------------------------------------------

TEST(VolumetricAbberationFilter, FlatColourStaysWhereRaysReachAndLenZeroTakesOwnSamples) {
  struct Case {
    int ox, oy;
  };
  // The aberrated filter keeps the flat colour wherever a ray reaches. The
  // normal filter divides windows cut at either end of a ray by their full
  // length, so a flat picture fades there: every channel by the same factor,
  // never above 1. Most pixels are reached from every origin.
  for (bool abberative : {false, true}) {
    for (Case o : {Case{4, 3}, Case{-6, 2}, Case{20, -9}, Case{5, 14}, Case{0, 0}}) {
      SCOPED_TRACE(::testing::Message() << abberative << " origin " << o.ox << ", " << o.oy);
      WorkImage flat(11, 8, false);
      flat.fill(200, 100, 50, 255);
      FakeHost host;
      ASSERT_EQ(run(abberative, host, flat, o.ox, o.oy, Settings{0.3, 0.8, 1.0}), host.status_ok());
      int reached = 0, full = 0;
      for (auto& p : flat.pixels) {
        if (p.alpha() == 0 && p.red() == 0) continue;  // not reached by any ray
        ++reached;
        const double k = abberative ? 1.0 : p.alpha() / 255.0;
        EXPECT_LE(k, 1 + kFloatSums * 10);
        full += std::fabs(k - 1) <= kFloatSums * 10;
        EXPECT_NEAR(p.red(), 200 * k, 200 * kFloatSums * 10);
        EXPECT_NEAR(p.green(), 100 * k, 100 * kFloatSums * 10);
        EXPECT_NEAR(p.blue(), 50 * k, 50 * kFloatSums * 10);
        EXPECT_NEAR(p.alpha(), 255 * k, 255 * kFloatSums * 10);
      }
      EXPECT_GE(reached, 11 * 8 / 2);
      // From an origin inside the picture some windows are whole.
      if (abberative || (o.ox >= 0 && o.ox < 11 && o.oy >= 0 && o.oy < 8)) {
        EXPECT_GT(full, 0);
      }
    }
  }

  // len = 0 everywhere: both filters resample the picture along the same rays.
  WorkImage a = noise(9, 7, 31), b = noise(9, 7, 31);
  FakeHost host;
  ASSERT_EQ(run(false, host, a, 3, 4, Settings{0.5, 0.0, 0.0}), host.status_ok());
  ASSERT_EQ(run(true, host, b, 3, 4, Settings{0.5, 0.0, 0.0}), host.status_ok());
  for (size_t i = 0; i < a.pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.pixels[i].channel[c], b.pixels[i].channel[c], 1e-3);
}

// The sides run at the same time; none of their additions may be lost, and the
// result is the same bytes on every run and at every thread count.
TEST(RayFilters, SidesOnSeveralThreadsGiveTheOneThreadBytes) {
  struct Case {
    int ox, oy;
  };
  for (bool abberative : {false, true}) {
    for (Case o : {Case{11, 8}, Case{0, 0}, Case{-7, 5}, Case{30, 30}, Case{22, 3}}) {
      WorkImage serial = noise(23, 17, 77);
      FakeHost one;
      one.set_processors(1);
      ASSERT_EQ(run(abberative, one, serial, o.ox, o.oy, Settings{0.1, 0.9, 2.0, true}), one.status_ok());
      for (int threads : {2, 4, 4, 8}) {
        WorkImage parallel = noise(23, 17, 77);
        FakeHost many;
        many.set_threads(threads);
        many.set_processors(threads);
        ASSERT_EQ(run(abberative, many, parallel, o.ox, o.oy, Settings{0.1, 0.9, 2.0, true}), many.status_ok());
        EXPECT_EQ(parallel.bytes(), serial.bytes()) << threads << " threads, origin " << o.ox << ", " << o.oy;
        EXPECT_EQ(many.progress_count(), one.progress_count());
      }
    }
  }
  // Narrow images, whose sides overlap almost everywhere.
  for (bool abberative : {false, true}) {
    for (int w : {1, 2}) {
      WorkImage serial = noise(w, 40, 5);
      FakeHost one;
      one.set_processors(1);
      ASSERT_EQ(run(abberative, one, serial, 0, 17, Settings()), one.status_ok());
      WorkImage parallel = noise(w, 40, 5);
      FakeHost many;
      many.set_threads(4);
      many.set_processors(4);
      ASSERT_EQ(run(abberative, many, parallel, 0, 17, Settings()), many.status_ok());
      EXPECT_EQ(parallel.bytes(), serial.bytes()) << "width " << w;
    }
  }
}

TEST(RayFilters, EveryRefusedAllocationAndEveryAbortReleasesAll) {
  for (bool abberative : {false, true}) {
    WorkImage image = noise(12, 9, 3);
    const auto original = image.bytes();
    FakeHost counting;
    ASSERT_EQ(run(abberative, counting, image, 5, 4, Settings()), counting.status_ok());
    const int allocations = counting.allocation_count();
    EXPECT_GE(allocations, abberative ? 2 + 4 * 5 : 2 + 4 * 2);
    EXPECT_EQ(counting.live_blocks(), 0);
    for (int k = 1; k <= allocations; ++k) {
      WorkImage again = noise(12, 9, 3);
      FakeHost host;
      host.set_threads(k % 2 ? 1 : 4);
      host.set_processors(k % 2 ? 1 : 4);
      host.refuse_allocation(k);
      EXPECT_EQ(run(abberative, host, again, 5, 4, Settings()), host.status_out_of_memory()) << k;
      EXPECT_EQ(host.live_blocks(), 0);
      EXPECT_FALSE(host.foreign_release());
      EXPECT_EQ(again.bytes(), original) << "output kept when memory is refused";
    }
    const int reports = counting.progress_count();
    for (int n = 1; n <= reports; n += 3) {
      WorkImage again = noise(12, 9, 3);
      FakeHost host;
      host.set_threads(n % 2 ? 1 : 4);
      host.set_processors(n % 2 ? 1 : 4);
      host.abort_from_call(n);
      EXPECT_EQ(run(abberative, host, again, 5, 4, Settings()), FakeHost::kAbortStatus) << n;
      EXPECT_EQ(host.live_blocks(), 0);
    }
  }
}

TEST(RayFilters, ProgressRunsWithinTheStage) {
  WorkImage image = noise(10, 6, 8);
  FakeHost host;
  ASSERT_EQ(run(false, host, image, 4, 2, Settings(), 4, 6), host.status_ok());
  const auto calls = host.progress_calls();
  const int total = 3 * 6 + 2 * 10;
  // The clear reports its rows in thirds of a stage, then rays and rows.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(calls[i].done, i + 6 * 12);
    EXPECT_EQ(calls[i].total, 6 * 18);
  }
  std::set<int> done;
  for (size_t i = 6; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].total, 6 * total);
    done.insert(calls[i].done);
  }
  const int reports = 2 * 10 + 2 * 6 - 4 + 6;
  ASSERT_EQ(static_cast<int>(done.size()), reports);
  EXPECT_EQ(*done.begin(), 4 * total);
  EXPECT_EQ(*done.rbegin(), 4 * total + reports - 1);
}

}  // namespace
