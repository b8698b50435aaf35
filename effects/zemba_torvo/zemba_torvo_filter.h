// The zoom rotator's plane: for every output pixel a grid of n x n viewing
// rays from a viewer in front of the picture meets a plane through the origin,
// tilted in perspective; each hit is mapped into the coordinates of a texture
// (the source or the alternative layer) that is zoomed, stretched, rotated,
// sheared, shifted and repeated in tiles, and sampled bilinearly. Distant hits
// fade towards the outside colour, and the pixel is mixed with the outside
// colour by the share of its rays that met the tiled texture.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "filters/edge_mode.h"
#include "filters/edge_mode_coordinate.h"
#include "filters/limit_arithmetic.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/plane_rotation.h"
#include "filters/quorvandel_filter.h"

// C_Image is the host array of the depth; texture and output share it. Bands
// of output rows run one per index of the host's parallel loop and write only
// their own rows; every pixel is computed on its own, so the bytes do not
// depend on the number of bands.
template <class C_Image>
class ZembaTorvoFilter : public QuorvandelFilter {
 public:
  using Pixel = typename C_Image::Pixel;
  static constexpr double kMax = Pixel::max_value;
  static constexpr double kHalfPi = 1.5707963267948966;

  explicit ZembaTorvoFilter(QuorvandelHost* host) : host(host) {}

  // Adjusts `orientation` and `distance_falloff` in place: run once per object.
  virtual int render(int step, int steps) {
    orientation += kHalfPi;
    distance_falloff /= 200;
    this->step = step;
    this->steps = steps;
    int count = 1;
    const int status = host->thread_count(&count, output.height);
    if (status != host->status_ok()) return status;
    Task task = Task::make<&ZembaTorvoFilter::render_chunk>(this);
    return host->parallel_for(count, &task);
  }

  // Output rows of band thread_index of thread_iterations; progress after each row.
  int render_chunk(int thread_index, int thread_iterations, int threadID) {
    int status = host->status_ok();
    if (thread_iterations < 1 || !output.has_pixels()) return status;
    const int h = output.height;
    const auto [first, end] = row_band(thread_index, thread_iterations, h);
    if (first >= end) return status;
    Setup s(*this);
    s.flat = s.flat && band_is_finite(s, first, end);
    // The column terms of the rays are the same on every row of the band:
    // worked out once when the host gives the memory for them (small sub-sample
    // grids only), else on the way. Either way the same arithmetic.
    const bool tabled = !s.flat && s.n <= kSubTable;
    std::optional<WorkBuffer> columns;
    if (tabled) columns.emplace(host, static_cast<std::int64_t>(output.width) * s.n, 1, sizeof(ColumnRay));
    ColumnRay* table = columns ? columns->as<ColumnRay>() : nullptr;
    if (table != nullptr)
      for (int j = 0; j < output.width; ++j)
        for (int m = 0; m < s.n; ++m) table[static_cast<std::size_t>(j) * s.n + m] = column_ray(s, j, m);
    for (int y = first; y < end; ++y) {
      render_row(s, table, y);
      status = host->progress(step * h + y, h * steps, threadID);
      if (status != host->status_ok()) return status;
    }
    return status;
  }

  QuorvandelHost* host;
  C_Image source;  // the texture
  C_Image output;
  // The frame the origin and the viewer are measured in: the source's place
  // in the render's common coordinates (also when the texture is another
  // image). Output pixels are placed in it too.
  int frame_x = 0;
  int frame_y = 0;
  double origin_x = 0.0;  // pixels of the common coordinates, less the frame's offsets
  double origin_y = 0.0;
  double repeat_x = 0.5;  // half-extent of the tiled area in texture widths
  double repeat_y = 0.5;
  double orientation = 0.0;  // radians; render adds pi/2
  double plane = 0.0;
  double z_axis = 0.0;
  double shear_axis = 0.0;
  double inverse_size = 1.0;
  double aspect = 0.0;
  double distance_factor = 0.5;
  double rotation_offset_x = 0.0;
  double rotation_offset_y = 0.0;
  double origin_offset_x = 0.0;
  double origin_offset_y = 0.0;
  double near_limit = 700.0;
  double distance_falloff = 0.0;  // render divides it by 200
  double falloff_curve = 1.0;
  double shear_strength = 0.0;
  EdgeMode outside_mode_x = kEdgeRepeat;
  EdgeMode outside_mode_y = kEdgeRepeat;
  double scale_x = 1.0;
  double scale_y = 1.0;
  double outside_alpha = 1.0;
  double outside_red = 0.0;
  double outside_green = 0.0;
  double outside_blue = 0.0;
  int antialias = 1;
  int step = 0;
  int steps = 1;

 private:
  // Sub-sample grids up to this size keep their offsets and row terms in tables.
  static constexpr int kSubTable = 16;

  // What every pixel of a band shares, worked out once per band.
  struct Setup {
    explicit Setup(const ZembaTorvoFilter& f) {
      // A texture without pixels has size 0: no ray meets its tiled area.
      const bool textured = f.source.has_pixels();
      width = textured ? f.source.width : 0;
      height = textured ? f.source.height : 0;
      W = width;
      H = height;
      // "antialias" below 1 would cast no ray and divide 0 by 0: one ray.
      n = f.antialias < 1 ? 1 : f.antialias;
      for (int m = 0; m < kSubTable; ++m) offset[m] = (m + 0.5) / n;
      // Hosts send 1 to 3; any other mode would leave a position outside the
      // texture, so it reads as clamp.
      mode_x = checked_edge_mode(f.outside_mode_x);
      mode_y = checked_edge_mode(f.outside_mode_y);

      outside[0] = f.outside_red * kMax;
      outside[1] = f.outside_green * kMax;
      outside[2] = f.outside_blue * kMax;
      outside[3] = f.outside_alpha * kMax;
      // A colour of 0 stays 0 under an infinite alpha, and any colour under
      // an alpha of 0 (finite values beyond the float range may overflow).
      if (f.output.premultiplied)
        for (int c = 0; c < 3; ++c) outside[c] = weighted(outside[c], outside[3] / kMax);
      outside_finite = true;
      for (double v : outside) outside_finite = outside_finite && std::isfinite(v);

      const double s1 = std::sin(f.shear_axis), c1 = std::cos(f.shear_axis);
      su = s1 / f.scale_x;
      sv = c1 / f.scale_y;
      s2 = std::sin(f.shear_axis + kHalfPi);
      c2 = std::cos(f.shear_axis + kHalfPi);

      rox = f.scale_x * W * f.rotation_offset_x;
      roy = f.scale_y * H * f.rotation_offset_y;
      oox = (f.origin_offset_x + 0.5) * W;
      ooy = (f.origin_offset_y + 0.5) * H;

      double fx, fy;
      if (f.aspect > 0) {
        fx = 1 - f.aspect > 0.001 ? 1 - f.aspect : 0.001;
        fy = 1 / fx;
      } else {
        fy = 1 + f.aspect > 0.001 ? 1 + f.aspect : 0.001;
        fx = 1 / fy;
      }
      ax = fx / f.scale_x;
      ay = fy / f.scale_y;

      // A size so large that its inverse nears 0 (or 0 itself) is kept at a
      // tiny positive inverse; the sign of a negative one is lost there.
      k = std::fabs(f.inverse_size) < 1e-5 ? 1e-5 : f.inverse_size;

      so = std::sin(f.orientation);
      co = std::cos(f.orientation);
      so2 = std::sin(f.orientation + kHalfPi);
      co2 = std::cos(f.orientation + kHalfPi);

      rotation = make_plane_rotation(f.plane, f.z_axis);
      const Matrix3& m = rotation.inverse;
      identity = m.m00 == 1 && m.m01 == 0 && m.m02 == 0 && m.m10 == 0 && m.m11 == 1 && m.m12 == 0 &&
                 m.m20 == 0 && m.m21 == 0 && m.m22 == 1;

      F = f.distance_factor * (f.scale_x * W + f.scale_y * H);
      half_x = f.scale_x * W * 0.5;
      half_y = f.scale_y * H * 0.5;
      tiled_x = f.repeat_x * W;
      tiled_y = f.repeat_y * H;
      coverage_scale = static_cast<double>(n) * n;

      // A plane facing the viewer (normal along the view): with finite ray
      // terms every ray meets it at t = 0 (+0 or -0 by the sign of N.z), so
      // the hit point is the offset to the origin itself. The band confirms
      // the finite terms.
      const Point3& N = rotation.normal;
      flat = N.x == 0 && N.y == 0 && F > 0 && F < kInfinity && 0 < f.near_limit;
      flat_t = (0 - (0 * 1.0 + 0 * 1.0)) / N.z;
    }

    int width, height, n;
    double offset[kSubTable];
    double W, H;
    EdgeMode mode_x, mode_y;
    double outside[4];
    bool outside_finite;  // the plain mixes below give a number
    double su, sv, s2, c2;
    double rox, roy, oox, ooy;
    double ax, ay, k;
    double so, co, so2, co2;
    PlaneRotation rotation;
    bool identity;
    double F, half_x, half_y, tiled_x, tiled_y, coverage_scale;
    bool flat;
    double flat_t;

    // (m + 0.5) / n, the place of sub-sample m inside its pixel.
    double sub(int m) const { return m < kSubTable ? offset[m] : (m + 0.5) / n; }
  };

  static constexpr double kInfinity = std::numeric_limits<double>::infinity();

  // The terms of a ray that depend only on its column.
  struct ColumnRay {
    double rx;  // direction
    double ox;  // offset to the origin
  };

  ColumnRay column_ray(const Setup& s, int j, int m) const {
    const double px = column_centre(j) - 0.5 + s.sub(m);
    return {(px * scale_x - s.half_x) / s.F, (origin_x - px) * scale_x};
  }
  // Centre of output column j in the frame.
  double column_centre(int j) const { return (static_cast<double>(output.x_offset) - frame_x) + j; }
  ColumnRay row_ray(const Setup& s, int y, int r) const {
    const double py = (static_cast<double>(output.y_offset) - frame_y) + y - 0.5 + s.sub(r);
    return {(py * scale_y - s.half_y) / s.F, (origin_y - py) * scale_y};
  }

  // Whether every ray term of the band is finite: they are linear in the
  // position, so the band's outermost sub-samples decide.
  bool band_is_finite(const Setup& s, int first, int end) const {
    const ColumnRay terms[4] = {column_ray(s, 0, 0), column_ray(s, output.width - 1, s.n - 1),
                                row_ray(s, first, 0), row_ray(s, end - 1, s.n - 1)};
    for (const ColumnRay& t : terms)
      if (!(std::fabs(t.rx) < kInfinity && std::fabs(t.ox) < kInfinity)) return false;
    return true;
  }

  // Every value the rays read is copied into a local first: the output's
  // channels are stored through character-sized pointers, which may alias
  // any object the compiler cannot see is private, so fields would be
  // reloaded after every pixel. The arithmetic is the same either way.
  void render_row(const Setup& setup, const ColumnRay* table, int y) {
    const Setup s = setup;
    const C_Image texture = source;
    const C_Image image = output;
    const int n = s.n;
    const Point3 N = s.rotation.normal;
    const Matrix3 Mi = s.rotation.inverse;
    const double origin_x_ = origin_x, origin_y_ = origin_y;
    const double scale_x_ = scale_x, scale_y_ = scale_y;
    const double shear = shear_strength, near = near_limit;
    const double falloff = distance_falloff, curve = falloff_curve;
    const double first_column = static_cast<double>(image.x_offset) - frame_x;
    const double half_w = s.W * 0.5, half_h = s.H * 0.5;
    ColumnRay rows[kSubTable];
    for (int r = 0; r < n && r < kSubTable; ++r) rows[r] = row_ray(s, y, r);
    Pixel* const out = image.row(y);
    for (int j = 0; j < image.width; ++j) {
      double sum[4] = {0, 0, 0, 0};
      int hits = 0;
      double depth_sum = 0;
      for (int r = 0; r < n; ++r) {
        const ColumnRay row = r < kSubTable ? rows[r] : row_ray(s, y, r);
        const double ry = row.rx, oy = row.ox;
        for (int m = 0; m < n; ++m) {
          Point3 P;
          double t;
          if (s.flat) {
            t = s.flat_t;
            const double px = (first_column + j) - 0.5 + s.sub(m);
            P = Point3((origin_x_ - px) * scale_x_, oy, t);
          } else {
            const ColumnRay column =
                table != nullptr ? table[static_cast<std::size_t>(j) * n + m] : column_ray(s, j, m);
            const double rx = column.rx, ox = column.ox;
            // Where the ray meets the plane; parallel rays, hits too close to
            // the viewer or too far in front of the picture are skipped (NaN too).
            const double q = N.x * rx + N.z + N.y * ry;
            if (q == 0) continue;
            t = (0 - (N.x * ox + N.y * oy)) / q;
            if (!(t < near && t * 1.01 < s.F)) continue;
            P = Point3(ox + rx * t, oy + ry * t, t);
          }
          if (!s.identity) P *= Mi;
          // Texture coordinates: size, rotation about the rotation centre,
          // stretch, shear, shift.
          const double u = (0 - P.x) * s.k + s.rox;
          const double v = P.y * s.k + s.roy;
          const double X0 = (s.so * u - s.rox + s.so2 * v) * s.ax;
          const double Y0 = (s.co * u - s.roy + s.co2 * v) * s.ay;
          const double L = (X0 - origin_x_) * s.su * scale_x_ + (Y0 - origin_y_) * s.sv * scale_y_;
          double X = X0 + s.oox + s.s2 * L * shear;
          double Y = Y0 + s.ooy + s.c2 * L * shear;
          // Only the tiled area counts; a NaN fails here too.
          if (!(std::fabs(X - half_w) < s.tiled_x && std::fabs(Y - half_h) < s.tiled_y)) continue;
          ++hits;
          depth_sum += t;
          // Any finite position, however large, lands in [0, size).
          if (!(X >= 0 && X < s.W)) apply_edge_mode_to_coordinate(&X, s.width, s.mode_x);
          if (!(Y >= 0 && Y < s.H)) apply_edge_mode_to_coordinate(&Y, s.height, s.mode_y);
          BilinearRowSampler<C_Image>(texture, Y).accumulate(X, sum);
        }
      }
      // The fade by the mean depth of the hits. A NaN (no falloff over an
      // infinite depth sum) means no fade. x / 1, pow(1, c) and pow(x, 1)
      // are exact: the common cases skip the division and the power.
      const double h = hits;
      double g = 0;
      if (hits > 0) {
        double e = (0 - falloff) / h * depth_sum;
        e = !(e > 0) ? 0 : e > 1 ? 1 : e;
        g = e == 0 ? 1 : curve == 1 ? 1 - e : std::pow(1 - e, curve);
      }
      const double w = h == s.coverage_scale ? 1 : h / s.coverage_scale;
      // The average (the sum itself for one hit), faded, then covered. An
      // outside colour that overflowed to an infinity takes the pixel
      // wherever it has any share of it, and none where it has none.
      double value[4] = {0, 0, 0, 0};
      if (hits > 1) {
        for (int c = 0; c < 4; ++c) sum[c] /= h;
      }
      if (s.outside_finite) {
        if (hits > 0) {
          for (int c = 0; c < 4; ++c) value[c] = s.outside[c] + (sum[c] - s.outside[c]) * g;
        }
        for (int c = 0; c < 4; ++c) value[c] = s.outside[c] + (value[c] - s.outside[c]) * w;
      } else {
        if (hits > 0) {
          for (int c = 0; c < 4; ++c) value[c] = mix_or_limit(s.outside[c], sum[c], g);
        }
        for (int c = 0; c < 4; ++c) value[c] = mix_or_limit(s.outside[c], value[c], w);
      }
      // Integer depths clamp to 0..Max (NaN 0) before they truncate; float is
      // stored as it is.
      image.at(out, j)->set(value[0], value[1], value[2], value[3]);
    }
  }
};
