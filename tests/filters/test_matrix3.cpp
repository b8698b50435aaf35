// Matrix3 and Point3: the row-vector convention, product order, inverse, the
// column constructor and division, all against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "filters/matrix3.h"

namespace {

std::vector<double> elements(const Matrix3& m) {
  return {m.m00, m.m01, m.m02, m.m10, m.m11, m.m12, m.m20, m.m21, m.m22};
}
std::vector<double> elements(const Point3& p) { return {p.x, p.y, p.z}; }

const Matrix3 kIdentity(1, 0, 0, 0, 1, 0, 0, 0, 1);
// Determinant 1; its inverse has whole elements.
const Matrix3 kM(1, 2, 3, 0, 1, 4, 5, 6, 0);
const Matrix3 kMInverse(-24, 18, 5, 20, -15, -4, -5, 4, 1);

TEST(Matrix3, TableOfOperations) {
  // Row-major storage: the nine-value constructor fills row by row.
  EXPECT_EQ(elements(kM), (std::vector<double>{1, 2, 3, 0, 1, 4, 5, 6, 0}));

  // Identity on either side.
  EXPECT_EQ(elements(kIdentity * kM), elements(kM));
  EXPECT_EQ(elements(kM * kIdentity), elements(kM));
  EXPECT_EQ(elements(kIdentity.inverse()), elements(kIdentity));

  // Product order: A x B is A's rows against B's columns, and differs from B x A.
  const Matrix3 a(1, 2, 0, 0, 1, 0, 0, 0, 1);
  const Matrix3 b(1, 0, 0, 3, 1, 0, 0, 0, 1);
  EXPECT_EQ(elements(a * b), (std::vector<double>{7, 2, 0, 3, 1, 0, 0, 0, 1}));
  EXPECT_EQ(elements(b * a), (std::vector<double>{1, 2, 0, 3, 7, 0, 0, 0, 1}));
  Matrix3 c = a;
  c *= b;
  EXPECT_EQ(elements(c), elements(a * b));
  // A product with itself reads the old elements: a x a.
  Matrix3 sq = a;
  sq *= sq;
  EXPECT_EQ(elements(sq), (std::vector<double>{1, 4, 0, 0, 1, 0, 0, 0, 1}));

  // Determinant and inverse.
  EXPECT_EQ(kM.determinant(), 1.0);
  EXPECT_EQ(elements(kM.inverse()), elements(kMInverse));
  const Matrix3 twice(2, 4, 6, 0, 1, 4, 5, 6, 0);  // first row doubled: determinant 2
  EXPECT_EQ(twice.determinant(), 2.0);
  const Matrix3 product = twice.inverse() * twice;
  const std::vector<double> id = elements(kIdentity);
  const std::vector<double> got = elements(product);
  for (size_t i = 0; i < id.size(); ++i) EXPECT_NEAR(got[i], id[i], 1e-12) << i;

  // A singular matrix gives non-finite elements, no exception.
  const Matrix3 singular(1, 2, 3, 2, 4, 6, 0, 0, 1);
  EXPECT_FALSE(std::isfinite(singular.inverse().m00));

  // Row vector times matrix: p x M, not M x p.
  EXPECT_EQ(elements(Point3(1, 0, 0) * kM), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(elements(Point3(0, 0, 1) * kM), (std::vector<double>{5, 6, 0}));
  EXPECT_EQ(elements(Point3(1, 2, 3) * kM), (std::vector<double>{16, 22, 11}));  // M x p would be 14, 14, 17
  Point3 p(1, 2, 3);
  p *= kM;
  EXPECT_EQ(elements(p), (std::vector<double>{16, 22, 11}));
  EXPECT_EQ(elements(Point3(16, 22, 11) * kMInverse), (std::vector<double>{1, 2, 3}));

  // Three columns.
  const Matrix3 columns(Point3(1, 2, 3), Point3(4, 5, 6), Point3(7, 8, 9));
  EXPECT_EQ(elements(columns), (std::vector<double>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
  EXPECT_EQ(columns.determinant(), 0.0);

  // / leaves its operand alone, /= changes it.
  const Matrix3 half = kM / 2.0;
  EXPECT_EQ(elements(half), (std::vector<double>{0.5, 1, 1.5, 0, 0.5, 2, 2.5, 3, 0}));
  EXPECT_EQ(elements(kM), (std::vector<double>{1, 2, 3, 0, 1, 4, 5, 6, 0}));
  Matrix3 d = kM;
  d /= 4.0;
  EXPECT_EQ(elements(d), (std::vector<double>{0.25, 0.5, 0.75, 0, 0.25, 1, 1.25, 1.5, 0}));
}

}  // namespace
