// Edge addressing of continuous coordinates: the size-10 table of the three
// modes, the coordinates no int can hold, non-finite ones and empty images.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "filters/edge_mode_coordinate.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Where a mirrored or repeated coordinate lands exactly on the size.
constexpr double kNudged = 10 - 0.0001;

struct Row {
  double x;
  double clamp, mirror, repeat;
  bool inside;
};

double mapped(double x, int size, int mode, bool* inside) {
  *inside = apply_edge_mode_to_coordinate(&x, size, mode);
  return x;
}

TEST(EdgeModeCoordinate, SizeTenTable) {
  const std::vector<Row> rows = {
      {4.5, 4.5, 4.5, 4.5, true},       {-0.3, 0, 0.3, 9.7, false},
      {-10, 0, kNudged, kNudged, false}, {-15, 0, 5, 5, false},
      {-25, 0, 5, 5, false},            {10, 9, kNudged, 0, false},
      {15, 9, 5, 5, false},             {25, 9, 5, 5, false},
      {10.25, 9, 9.75, 0.25, false},    {0, 0, 0, 0, true},
      {9.999, 9.999, 9.999, 9.999, true},
      // Odd negative multiple: mirror lands on the size too; even: on 0.
      {-30, 0, kNudged, kNudged, false}, {-20, 0, 0, kNudged, false},
      {20, 9, 0, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x);
    bool inside = !r.inside;
    EXPECT_DOUBLE_EQ(mapped(r.x, 10, kEdgeClamp, &inside), r.clamp);
    EXPECT_EQ(inside, r.inside);
    EXPECT_DOUBLE_EQ(mapped(r.x, 10, kEdgeMirror, &inside), r.mirror);
    EXPECT_EQ(inside, r.inside);
    EXPECT_DOUBLE_EQ(mapped(r.x, 10, kEdgeRepeat, &inside), r.repeat);
    EXPECT_EQ(inside, r.inside);
    // Any other mode (the glass sphere's "outside color" among them) maps nothing.
    for (int mode : {0, 4, -1, 99}) {
      EXPECT_EQ(mapped(r.x, 10, mode, &inside), r.x) << mode;
      EXPECT_EQ(inside, r.inside) << mode;
    }
  }
}

TEST(EdgeModeCoordinate, NegativeZeroIsInside) {
  for (int mode : {1, 2, 3, 4}) {
    double x = -0.0;
    EXPECT_TRUE(apply_edge_mode_to_coordinate(&x, 10, mode));
    EXPECT_TRUE(std::signbit(x));  // untouched
  }
}

// Coordinates beyond any int and non-finite ones: the remainder and the
// period's parity come from doubles; infinities go to the near end, NaN to 0.
TEST(EdgeModeCoordinate, HugeAndNonFiniteCoordinates) {
  struct Robust {
    double x;
    double clamp, mirror, repeat;
  };
  // Quotients above 2^53 are even whole numbers: mirror keeps the remainder.
  // A result on the size itself is nudged below it.
  auto land = [](double r) { return r == 10 ? kNudged : r; };
  const double big = 1e300, top = DBL_MAX;
  const std::vector<Robust> rows = {
      {big, 9, std::fmod(big, 10.0), std::fmod(big, 10.0)},
      {-big, 0, -std::fmod(-big, 10.0), land(std::fmod(-big, 10.0) + 10)},
      {top, 9, std::fmod(top, 10.0), std::fmod(top, 10.0)},
      {-top, 0, -std::fmod(-top, 10.0), land(std::fmod(-top, 10.0) + 10)},
      {kInf, 9, 9, 9},
      {-kInf, 0, 0, 0},
      {kNaN, 0, 0, 0},
  };
  for (const Robust& r : rows) {
    SCOPED_TRACE(r.x);
    bool inside = true;
    EXPECT_EQ(mapped(r.x, 10, kEdgeClamp, &inside), r.clamp);
    EXPECT_FALSE(inside);
    EXPECT_EQ(mapped(r.x, 10, kEdgeMirror, &inside), r.mirror);
    EXPECT_FALSE(inside);
    EXPECT_EQ(mapped(r.x, 10, kEdgeRepeat, &inside), r.repeat);
    EXPECT_FALSE(inside);
    const double other = mapped(r.x, 10, 4, &inside);
    EXPECT_FALSE(inside);
    EXPECT_TRUE(other == r.x || (std::isnan(other) && std::isnan(r.x)));
  }
}

// Whatever the coordinate, modes 1 to 3 give a position whose whole part is
// a pixel of the image: the sampler's only guard.
TEST(EdgeModeCoordinate, EveryMappedCoordinateIsAPixel) {
  std::vector<double> xs = {kInf, -kInf, kNaN, 1e6, -1e6, 1e300, -1e300, DBL_MAX, -DBL_MAX, 1e-300, -1e-300};
  for (int k = -7; k <= 7; ++k)
    for (int size : {1, 3, 10}) {
      const double edge = static_cast<double>(k) * size;
      xs.push_back(edge);
      xs.push_back(std::nextafter(edge, -kInf));
      xs.push_back(std::nextafter(edge, kInf));
      xs.push_back(edge + 0.5);
    }
  for (int size : {1, 2, 3, 10, 1 << 30})
    for (int mode : {1, 2, 3})
      for (double x0 : xs) {
        double x = x0;
        apply_edge_mode_to_coordinate(&x, size, mode);
        EXPECT_TRUE(x >= 0 && x < size) << x0 << " size " << size << " mode " << mode << " -> " << x;
        EXPECT_LT(static_cast<int>(x), size);
      }
}

TEST(EdgeModeCoordinate, AnImageWithoutPixelsHasNoInside) {
  for (int size : {0, -3})
    for (int mode : {1, 2, 3, 4})
      for (double x0 : {0.0, 0.5, -1.0, 3.0}) {
        double x = x0;
        EXPECT_FALSE(apply_edge_mode_to_coordinate(&x, size, mode));
        EXPECT_EQ(x, x0);
      }
}

// The remainder is the library's fmod to the bit (the sign of a zero too) and
// the parity that of the rounded quotient, on both sides of the 2^52 switch,
// next to every multiple (where the division rounds the quotient up), and over
// a spread of sizes and magnitudes.
TEST(EdgeModeCoordinate, RemainderIsFmodToTheBit) {
  std::vector<double> xs = {0.0, -0.0, 0.3, -0.3, 1e-300, -1e-300, 4503599627370495.5, -4503599627370495.5,
                            4503599627370496.0, 9007199254740993.0, 1e300, -DBL_MAX};
  uint64_t seed = 12345;
  for (int i = 0; i < 4000; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const double unit = static_cast<double>(seed >> 11) / 9007199254740992.0;  // 0 .. 1
    const double magnitude = std::pow(10.0, -3 + 19 * unit);
    xs.push_back((i % 2 ? -1 : 1) * magnitude);
  }
  const std::vector<int> sizes = {1, 3, 7, 10, 480, 1920, 65535, 1 << 30, 2147483647};
  for (int size : sizes)
    for (int k : {1, 2, 3, 5, 1000, 123456789}) {
      const double edge = static_cast<double>(k) * size;
      for (double sign : {1.0, -1.0}) {
        xs.push_back(sign * edge);
        xs.push_back(std::nextafter(sign * edge, 0.0));
        xs.push_back(std::nextafter(sign * edge, sign * kInf));
      }
    }
  for (int size : sizes)
    for (double x : xs) {
      const double w = size;
      bool odd = false;
      const double r = edge_remainder(x, w, &odd);
      const double expected = std::fmod(x, w);
      ASSERT_EQ(r, expected) << x << " size " << size;
      ASSERT_EQ(std::signbit(r), std::signbit(expected)) << x << " size " << size;
      ASSERT_EQ(odd, std::fmod(std::trunc(x / w), 2.0) != 0) << x << " size " << size;
    }
}

}  // namespace
