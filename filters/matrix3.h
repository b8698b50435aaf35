// 3x3 matrix and 3-vector maths of the plane effects, in plain IEEE double.
//
// A Point3 is a row vector: a matrix acts on it from the right, p' = p x M.
// Matrix elements are row-major, mRC with R the row and C the column. Every
// sum is taken left to right as written; nothing tests for a singular matrix
// (its inverse holds infinities or NaN, as IEEE division gives them).
#pragma once

#include <initializer_list>

class Matrix3;

struct Point3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  Point3() = default;
  Point3(double x, double y, double z) : x(x), y(y), z(z) {}

  // this := this x M
  Point3& operator*=(const Matrix3& m);
  Point3 operator*(const Matrix3& m) const {
    Point3 p = *this;
    p *= m;
    return p;
  }
};

class Matrix3 {
 public:
  Matrix3(double m00, double m01, double m02, double m10, double m11, double m12, double m20, double m21,
          double m22)
      : m00(m00), m01(m01), m02(m02), m10(m10), m11(m11), m12(m12), m20(m20), m21(m21), m22(m22) {}

  // a, b and c become the columns.
  Matrix3(const Point3& a, const Point3& b, const Point3& c)
      : m00(a.x), m01(b.x), m02(c.x), m10(a.y), m11(b.y), m12(c.y), m20(a.z), m21(b.z), m22(c.z) {}

  Matrix3(const Matrix3&) = default;
  Matrix3& operator=(const Matrix3&) = default;
  virtual ~Matrix3() = default;

  // this := this x M
  Matrix3& operator*=(const Matrix3& other) {
    const Matrix3 m = other;  // a product with itself reads the old elements too
    multiply_row(m00, m01, m02, m);
    multiply_row(m10, m11, m12, m);
    multiply_row(m20, m21, m22, m);
    return *this;
  }
  // this x B
  Matrix3 operator*(const Matrix3& b) const {
    Matrix3 r = *this;
    r *= b;
    return r;
  }

  double determinant() const {
    return m11 * (m00 * m22 - m20 * m02) + m12 * (m20 * m01 - m00 * m21) + m10 * (m02 * m21 - m22 * m01);
  }

  // The adjugate divided element by element by the determinant.
  Matrix3 inverse() const {
    Matrix3 adjugate(m11 * m22 - m21 * m12, 0 - (m01 * m22 - m02 * m21), m01 * m12 - m02 * m11,
                     0 - (m10 * m22 - m12 * m20), m00 * m22 - m02 * m20, 0 - (m00 * m12 - m02 * m10),
                     m10 * m21 - m11 * m20, 0 - (m00 * m21 - m01 * m20), m00 * m11 - m01 * m10);
    adjugate /= determinant();
    return adjugate;
  }

  Matrix3 operator/(const double& s) const {
    Matrix3 r = *this;
    r /= s;
    return r;
  }
  Matrix3& operator/=(const double& s) {
    for (double* e : {&m00, &m01, &m02, &m10, &m11, &m12, &m20, &m21, &m22}) *e /= s;
    return *this;
  }

  double m00, m01, m02;
  double m10, m11, m12;
  double m20, m21, m22;

 private:
  // One row (r0, r1, r2) times m, the old row held while the new one is written.
  static void multiply_row(double& r0, double& r1, double& r2, const Matrix3& m) {
    const double a = r0, b = r1, c = r2;
    r0 = a * m.m00 + b * m.m10 + c * m.m20;
    r1 = a * m.m01 + b * m.m11 + c * m.m21;
    r2 = a * m.m02 + b * m.m12 + c * m.m22;
  }
};

inline Point3& Point3::operator*=(const Matrix3& m) {
  const double a = x, b = y, c = z;
  x = m.m00 * a + m.m10 * b + m.m20 * c;
  y = m.m01 * a + m.m11 * b + m.m21 * c;
  z = m.m02 * a + m.m12 * b + m.m22 * c;
  return *this;
}
