#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "filters/ray_geometry.h"

namespace {

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Minor coordinates and window bounds the ray walks meet: whole numbers,
// fractions either side of zero (both zeros among them), values a rounding
// away from a whole number, and large ones.
const double kValues[] = {0.0,     -0.0,    0.25,   0.999999999, 1.0,          1.5,          -0.25,
                          -0.5,    -1.0,    -1.5,   -1.999,      -2.0,         2.0 - 1e-15,  3.0 + 1e-15,
                          1e-300,  -1e-300, 4095.5, 1e9 + 0.75,  -1e9 - 0.75, 2147483646.5, -2147483647.5};

TEST(RayArithmetic, FloorIndexAndFractionMatchTheLibraryBitForBit) {
  for (double t : kValues) {
    const int i = ray_floor_index(t);
    EXPECT_EQ(static_cast<double>(i), std::floor(t)) << t;
    EXPECT_EQ(bits(ray_fraction(t, i)), bits(t - std::floor(t))) << t;
  }
}

TEST(RayArithmetic, TruncatedFractionMatchesTheLibraryAboveMinusOne) {
  // The walks truncate only coordinates above -1.
  for (double t : kValues) {
    if (!(t > -1)) continue;
    const int i = static_cast<int>(t);
    EXPECT_EQ(static_cast<double>(i), std::trunc(t)) << t;
    EXPECT_EQ(bits(ray_fraction(t, i)), bits(t - std::trunc(t))) << t;
  }
}

TEST(RayArithmetic, PositionsOutsideTheImageAreSkipped) {
  // A ray of 6 positions whose minor coordinate runs from -1.75 by 0.75 over
  // a minor size of 2: floor keeps -0.25 out, trunc lets it in (index 0).
  RayPath path;
  path.major_y = true;
  path.first = 0;
  path.step = 1;
  path.count = 6;
  path.minor = -1.75;
  path.minor_step = 0.75;
  struct Seen {
    int k, f, f1;
    double g;
  };
  auto walk = [&](auto truncate) {
    std::vector<Seen> seen;
    for_each_ray_position<decltype(truncate)::value>(
        path, 2, 6, [&](int k, int major, int f, int f1, double g) {
          EXPECT_EQ(major, k);
          seen.push_back({k, f, f1, g});
        });
    return seen;
  };
  // Coordinates: -1.75, -1, -0.25, 0.5, 1.25, 2.
  const auto floored = walk(std::false_type());
  ASSERT_EQ(floored.size(), 2u);
  EXPECT_EQ(floored[0].k, 3);
  EXPECT_EQ(floored[0].f, 0);
  EXPECT_EQ(floored[0].f1, 1);
  EXPECT_EQ(floored[0].g, 0.5);
  EXPECT_EQ(floored[1].k, 4);
  EXPECT_EQ(floored[1].f, 1);
  EXPECT_EQ(floored[1].f1, 1);  // the last index has no neighbour
  EXPECT_EQ(floored[1].g, 0.25);
  const auto truncated = walk(std::true_type());
  ASSERT_EQ(truncated.size(), 3u);
  EXPECT_EQ(truncated[0].k, 2);
  EXPECT_EQ(truncated[0].f, 0);
  EXPECT_EQ(truncated[0].f1, 1);
  EXPECT_EQ(truncated[0].g, -0.25);
  EXPECT_EQ(truncated[1].k, 3);
  EXPECT_EQ(truncated[2].k, 4);

  // NaN and infinite coordinates reach no pixel.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    path.minor = bad;
    EXPECT_TRUE(walk(std::false_type()).empty()) << bad;
    EXPECT_TRUE(walk(std::true_type()).empty()) << bad;
  }
}

}  // namespace
