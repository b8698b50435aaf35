// The tilt of a virtual plane seen in perspective, shared by the plane
// effects: the rotation by the plane angle about an axis that lies in the
// picture, its inverse and the plane's normal.
#pragma once

#include <cmath>

#include "filters/matrix3.h"

struct PlaneRotation {
  Matrix3 inverse{1, 0, 0, 0, 1, 0, 0, 0, 1};  // from the picture into the plane's own coordinates
  Point3 normal{0, 0, 1};                     // the plane's normal, components below 1e-5 set to 0
};

// The rotation by `plane` radians about the axis (cos z, sin z, 0), with the
// row-vector matrices
//   T = rows (0, 0, s), (0, 1, 0), (-s, 0, 0) times rows (1, 0, 0), (0, d, -sin z), (0, sin z, d)
// (d = |cos z|, s the sign of cos z) and D the rotation by `plane` about the
// depth axis: M = T x D x T^-1. With `plane` 0 M is the identity.
inline PlaneRotation make_plane_rotation(double plane, double z_axis) {
  const double sz = std::sin(z_axis), cz = std::cos(z_axis);
  const double d = std::sqrt(cz * cz);
  const double s = cz / d;
  const Matrix3 a(0, 0, s, 0, 1, 0, -s, 0, 0);
  const Matrix3 b(1, 0, 0, 0, d, -sz, 0, sz, d);
  const Matrix3 t = a * b;
  const Matrix3 ti = t.inverse();
  const double sp = std::sin(plane), cp = std::cos(plane);
  const Matrix3 rotation(cp, -sp, 0, sp, cp, 0, 0, 0, 1);
  Matrix3 m = t;
  m *= rotation;
  m *= ti;
  PlaneRotation r;
  r.inverse = m.inverse();
  r.normal = Point3(0, 0, 1) * m;
  for (double* v : {&r.normal.x, &r.normal.y, &r.normal.z})
    if (std::fabs(*v) < 1e-5) *v = 0;
  return r;
}
