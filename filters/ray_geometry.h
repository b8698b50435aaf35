// Geometry of light rays cast from an origin to every border pixel of an
// image: the rays of each image side, and the positions one ray visits from
// the origin (or its entry into the image) to its target on the border.
//
// A ray filter names its geometry G, which gives
//   G::Path G::path(origin_x, origin_y, w, h, tx, ty): the ray to border pixel
//     (tx, ty); Path has major_y (the ray steps from row to row) and count
//     (its number of positions, 0 when it has none);
//   G::positions(path, w, h, visit): visit(k, major, f, f1, g) for every
//     position k whose pixels lie inside, in order: the major index, the minor
//     index f taking the share 1 - g and f1 taking g.
#pragma once

#include <cmath>
#include <cstdint>

// Farthest an origin may lie from the image, in pixels. The origin becomes an
// int for the rays; beyond this distance the rays are parallel to well below a
// pixel over any image, so nothing visible changes, and every conversion stays
// far inside the int range.
constexpr double kRayOriginLimit = 1e8;

// An origin coordinate limited to +-kRayOriginLimit; NaN reads as 0.
inline double ray_origin_limit(double v) {
  if (!(v == v)) return 0.0;
  if (v > kRayOriginLimit) return kRayOriginLimit;
  if (v < -kRayOriginLimit) return -kRayOriginLimit;
  return v;
}

// floor(t) as an int, for a finite t within the int range.
__attribute__((always_inline)) inline int ray_floor_index(double t) {
  const int i = static_cast<int>(t);
  return static_cast<double>(i) > t ? i - 1 : i;
}
// t - std::floor(t) (or t - std::trunc(t)) given that whole number as the int
// i, without a library call. The doubles differ only in the sign of a zero
// whole number (that of t), which matters only for t = -0; adding +0 gives
// the fraction +0 that the subtraction from -0 gives there.
__attribute__((always_inline)) inline double ray_fraction(double t, int i) {
  return (t - static_cast<double>(i)) + 0.0;
}

// Sides of the image border, one iteration of the ray filters' parallel loop
// each. Together they reach every border pixel once: each side ends on a
// corner and the next one starts on the pixel after it.
enum RaySide : int { kRaySideTop = 0, kRaySideRight = 1, kRaySideBottom = 2, kRaySideLeft = 3 };

// A side casts no ray when the origin lies beyond it.
inline bool ray_side_skipped(int side, int ox, int oy, int w, int h) {
  switch (side) {
    case kRaySideTop:
      return oy < 0;
    case kRaySideRight:
      return ox >= w;
    case kRaySideBottom:
      return oy >= h;
    default:
      return ox < 0;
  }
}

inline int ray_side_count(int side, int w, int h) {
  const int n = side == kRaySideTop || side == kRaySideBottom ? w - 1 : h - 1;
  return n > 0 ? n : 0;
}

// Border pixel that ray i of a side ends on.
inline void ray_target(int side, int i, int w, int h, int* tx, int* ty) {
  switch (side) {
    case kRaySideTop:
      *tx = i + 1;
      *ty = 0;
      break;
    case kRaySideRight:
      *tx = w - 1;
      *ty = i + 1;
      break;
    case kRaySideBottom:
      *tx = w - 2 - i;
      *ty = h - 1;
      break;
    default:
      *tx = 0;
      *ty = h - 2 - i;
      break;
  }
}

// One ray: `count` positions, one per whole step along the major axis (rows
// when major_y, else columns) from `first` by `step` through the target. The
// minor coordinate starts at `minor` and grows by `minor_step` per position
// (always by repeated addition, so every pass over a ray sees the same values).
struct RayPath {
  bool major_y = true;
  int first = 0;
  int step = 1;
  int count = 0;
  double minor = 0.0;
  double minor_step = 0.0;
  double start_distance = 0.0;  // from the origin to the entry, 0 for an origin inside
};

// The ray from (ox, oy) to the border pixel (tx, ty) of a w x h image.
inline RayPath ray_path(int ox, int oy, int w, int h, int tx, int ty) {
  const double dx = static_cast<double>(tx) - ox;
  const double dy = static_cast<double>(ty) - oy;
  const double x_step = dy != 0 ? dx / std::fabs(dy) : dx;
  const double y_step = dx != 0 ? dy / std::fabs(dx) : dy;

  // How far the origin lies outside, per axis (negative beyond the far edge).
  const double ex = ox < 0 ? -static_cast<double>(ox) : (ox >= w ? static_cast<double>(w) - ox - 1 : 0.0);
  const double ey = oy < 0 ? -static_cast<double>(oy) : (oy >= h ? static_cast<double>(h) - oy - 1 : 0.0);
  const bool outside = ex != 0 || ey != 0;

  // Entry where the ray meets the row of the nearest horizontal edge, and
  // where it meets the column of the nearest vertical edge. The first one's
  // truncated coordinates decide whether it is inside, so a coordinate
  // between -1 and 0 counts as inside. Tests in double: far origins give
  // coordinates no int can hold.
  const double x1 = ox + std::fabs(ey) * x_step, y1 = oy + ey;
  const double x2 = ox + ex, y2 = oy + std::fabs(ex) * y_step;
  const double tx1 = std::trunc(x1), ty1 = std::trunc(y1);
  const bool first_inside = tx1 >= 0 && tx1 <= w - 1 && ty1 >= 0 && ty1 <= h - 1;
  bool use_second = !first_inside;
  if (first_inside && x2 >= 0 && x2 < w && y2 >= 0 && y2 < h) {
    const double d1 = std::fmin(std::fabs(ox - x1), std::fabs(oy - y1));
    const double d2 = std::fmin(std::fabs(ox - x2), std::fabs(oy - y2));
    use_second = d1 > d2;
  }
  const double X = use_second ? x2 : x1;
  const double Y = use_second ? y2 : y1;

  RayPath path;
  path.start_distance = outside ? std::sqrt((ox - X) * (ox - X) + (oy - Y) * (oy - Y)) : 0.0;
  path.major_y = std::fabs(dy) >= std::fabs(dx);
  double first;
  int size, last;
  if (path.major_y) {
    first = std::trunc(Y);
    size = h;
    last = ty;
    path.step = dy < 0 ? -1 : 1;
    path.minor = X;
    path.minor_step = x_step;
  } else {
    first = std::trunc(X);
    size = w;
    last = tx;
    path.step = dx < 0 ? -1 : 1;
    path.minor = Y;
    path.minor_step = y_step;
  }
  // The entry lies on the image's edge, so its major index is a row or column
  // of the image; rounding of a far origin's entry is kept inside the image
  // so that no position ever reads outside it.
  if (!(first >= 0)) first = 0;
  if (first > size - 1) first = size - 1;
  path.first = static_cast<int>(first);
  const int count = (last - path.first) * path.step + 1;
  path.count = count > 0 ? count : 0;
  return path;
}

// The positions of one ray whose minor index f (floored, or truncated when
// kTruncate) lies in the image, in order: visit(position, major, f, f1, g) with
// g the fraction and f1 the next index (f itself at the last one). The pixel
// at f takes the share 1 - g, the one at f1 the share g.
template <bool kTruncate, class F>
__attribute__((always_inline)) inline void for_each_ray_position(const RayPath& path, int w, int h, F&& visit) {
  const int minor_size = path.major_y ? w : h;
  const double end = minor_size;
  double m = path.minor;
  for (int k = 0; k < path.count; ++k, m += path.minor_step) {
    // Same test as 0 <= floor(m) (or trunc(m)) <= minor_size - 1, NaN and
    // infinities failing it, before m is narrowed to an int.
    if (!((kTruncate ? m > -1 : m >= 0) && m < end)) continue;
    // m > -1 here: truncation is the floor for m >= 0.
    const int f = static_cast<int>(m);
    const double g = ray_fraction(m, f);
    visit(k, path.first + k * path.step, f, f == minor_size - 1 ? f : f + 1, g);
  }
}

// The rays of RayPath: positions reached by repeated addition, minor indices
// truncated (kTruncate) or floored.
template <bool kTruncate>
struct OriginRayGeometry {
  using Path = RayPath;
  static RayPath path(int ox, int oy, int w, int h, int tx, int ty) { return ray_path(ox, oy, w, h, tx, ty); }
  template <class F>
  __attribute__((always_inline)) static void positions(const RayPath& path, int w, int h, F&& visit) {
    for_each_ray_position<kTruncate>(path, w, h, visit);
  }
};

// The straight line from an origin to one border pixel: it steps from row to
// row (major_y) or column to column from the origin clamped into the image
// through the target, the minor coordinate of a step taken from the line
// through the target and the origin, the products in 64 bits. The origin may
// lie anywhere in the int range (far away, the lines of a side are parallel).
struct LineRayPath {
  bool major_y = true;
  int count = 0;            // steps; 0 for the ray to the origin's own pixel
  int first = 0;            // major index of step 0
  int step = 1;             // +1 or -1
  double base = 0.0;        // minor = base + (major - reference) x numerator / denominator
  std::int64_t reference = 0;
  std::int64_t numerator = 0;
  double denominator = 1.0;

  double minor_at(int major) const {
    return base + static_cast<double>((static_cast<std::int64_t>(major) - reference) * numerator) / denominator;
  }
};

struct LineRayGeometry {
  using Path = LineRayPath;

  static Path path(int ox, int oy, int w, int h, int tx, int ty) {
    Path p;
    const std::int64_t dx = static_cast<std::int64_t>(tx) - ox, dy = static_cast<std::int64_t>(ty) - oy;
    // The target is the origin's own pixel (an origin on the border): the
    // direction is undefined, the ray adds nothing.
    if (dx == 0 && dy == 0) return p;
    const int x0 = ox < 0 ? 0 : (ox > w - 1 ? w - 1 : ox);
    const int y0 = oy < 0 ? 0 : (oy > h - 1 ? h - 1 : oy);
    const std::int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    p.major_y = adx <= ady;
    int last;
    if (p.major_y) {
      // x = tx + (y - ty) x dx / dy
      p.step = dy > 0 ? 1 : -1;
      p.first = y0;
      last = ty;
      p.base = tx;
      p.reference = ty;
      p.numerator = dx;
      p.denominator = static_cast<double>(dy);
    } else {
      // y = v + (x - u) x dy / dx
      p.step = dx > 0 ? 1 : -1;
      p.first = x0;
      last = tx;
      p.base = oy;
      p.reference = ox;
      p.numerator = dy;
      p.denominator = static_cast<double>(dx);
    }
    const std::int64_t count = (static_cast<std::int64_t>(last) - p.first) * p.step + 1;
    p.count = count > 0 ? static_cast<int>(count) : 0;
    return p;
  }

  // visit(k, major, X, X1, t) for every step whose floor X lies inside.
  template <class F>
  __attribute__((always_inline)) static void positions(const Path& p, int w, int h, F&& visit) {
    const int minor_size = p.major_y ? w : h;
    for (int k = 0; k < p.count; ++k) {
      const int major = p.first + k * p.step;
      int X = 0;
      double t = 0;
      if (!floor_inside(p.minor_at(major), minor_size, &X, &t)) continue;
      visit(k, major, X, X == minor_size - 1 ? X : X + 1, t);
    }
  }

  // X = floor(m) and t = m - X when 0 <= X < size (NaN fails).
  __attribute__((always_inline)) static bool floor_inside(double m, int size, int* X, double* t) {
    if (!(m >= 0 && m < size)) return false;
    *X = static_cast<int>(m);  // the floor: m >= 0
    *t = ray_fraction(m, *X);
    return true;
  }
};
