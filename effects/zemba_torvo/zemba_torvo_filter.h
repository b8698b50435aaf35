// The zoom rotator's plane: for every output pixel a grid of n x n viewing
// rays from a viewer in front of the picture meets a plane through the origin,
// tilted in perspective; each hit is mapped into the coordinates of a texture
// (the source or the alternative layer) that is zoomed, stretched, rotated,
// sheared, shifted and repeated in tiles, and sampled bilinearly. Distant hits
// fade towards the outside colour, and the pixel is mixed with the outside
// colour by the share of its rays that met the tiled texture.
#pragma once

#include <cmath>

#include "filters/edge_mode.h"
#include "filters/edge_mode_coordinate.h"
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
    const int per = static_cast<int>(static_cast<unsigned>(h) / static_cast<unsigned>(thread_iterations));
    const int first = thread_index * per;
    const int end = thread_index == thread_iterations - 1 ? h : first + per;
    if (first >= end) return status;
    const Setup s(*this);
    for (int y = first; y < end; ++y) {
      render_row(s, y);
      status = host->progress(step * h + y, h * steps, threadID);
      if (status != host->status_ok()) return status;
    }
    return status;
  }

  QuorvandelHost* host;
  C_Image source;  // the texture
  C_Image output;
  double origin_x = 0.0;  // pixels of the output's common coordinates, less the source's offsets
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
      // Hosts send 1 to 3; any other mode would leave a position outside the
      // texture, so it reads as clamp.
      mode_x = checked_edge_mode(f.outside_mode_x);
      mode_y = checked_edge_mode(f.outside_mode_y);

      outside[0] = f.outside_red * kMax;
      outside[1] = f.outside_green * kMax;
      outside[2] = f.outside_blue * kMax;
      outside[3] = f.outside_alpha * kMax;
      if (f.output.premultiplied)
        for (int c = 0; c < 3; ++c) outside[c] *= outside[3] / kMax;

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

      F = f.distance_factor * (f.scale_x * W + f.scale_y * H);
      half_x = f.scale_x * W * 0.5;
      half_y = f.scale_y * H * 0.5;
      tiled_x = f.repeat_x * W;
      tiled_y = f.repeat_y * H;
      coverage_scale = static_cast<double>(n) * n;
    }

    int width, height, n;
    double W, H;
    EdgeMode mode_x, mode_y;
    double outside[4];
    double su, sv, s2, c2;
    double rox, roy, oox, ooy;
    double ax, ay, k;
    double so, co, so2, co2;
    PlaneRotation rotation;
    double F, half_x, half_y, tiled_x, tiled_y, coverage_scale;
  };

  void render_row(const Setup& s, int y) {
    const int n = s.n;
    const Point3 N = s.rotation.normal;
    const Matrix3& Mi = s.rotation.inverse;
    const double yc = static_cast<double>(output.y_offset) + y;
    Pixel* const row = output.row(y);
    for (int j = 0; j < output.width; ++j) {
      double sum[4] = {0, 0, 0, 0};
      int hits = 0;
      double depth_sum = 0;
      const double xc = static_cast<double>(output.x_offset) + j;
      for (int r = 0; r < n; ++r) {
        const double py = yc - 0.5 + (r + 0.5) / n;
        const double ry = (py * scale_y - s.half_y) / s.F;
        const double oy = (origin_y - py) * scale_y;
        for (int m = 0; m < n; ++m) {
          const double px = xc - 0.5 + (m + 0.5) / n;
          const double rx = (px * scale_x - s.half_x) / s.F;
          const double ox = (origin_x - px) * scale_x;
          // Where the ray meets the plane; parallel rays, hits too close to
          // the viewer or too far in front of the picture are skipped (NaN too).
          const double q = N.x * rx + N.z + N.y * ry;
          if (q == 0) continue;
          const double t = (0 - (N.x * ox + N.y * oy)) / q;
          if (!(t < near_limit && t * 1.01 < s.F)) continue;
          Point3 P(ox + rx * t, oy + ry * t, t);
          P *= Mi;
          // Texture coordinates: size, rotation about the rotation centre,
          // stretch, shear, shift.
          const double u = (0 - P.x) * s.k + s.rox;
          const double v = P.y * s.k + s.roy;
          const double X0 = (s.so * u - s.rox + s.so2 * v) * s.ax;
          const double Y0 = (s.co * u - s.roy + s.co2 * v) * s.ay;
          const double L = (X0 - origin_x) * s.su * scale_x + (Y0 - origin_y) * s.sv * scale_y;
          double X = X0 + s.oox + s.s2 * L * shear_strength;
          double Y = Y0 + s.ooy + s.c2 * L * shear_strength;
          // Only the tiled area counts; a NaN fails here too.
          if (!(std::fabs(X - s.W * 0.5) < s.tiled_x && std::fabs(Y - s.H * 0.5) < s.tiled_y)) continue;
          ++hits;
          depth_sum += t;
          // Any finite position, however large, lands in [0, size).
          apply_edge_mode_to_coordinate(&X, s.width, s.mode_x);
          apply_edge_mode_to_coordinate(&Y, s.height, s.mode_y);
          const auto p = source.sample_bilinear(X, Y);
          for (int c = 0; c < 4; ++c) sum[c] += p.channel[c];
        }
      }
      double value[4] = {0, 0, 0, 0};
      if (hits > 0) {
        const double h = hits;
        // The fade by the mean depth of the hits. A NaN (no falloff over an
        // infinite depth sum) means no fade. pow(1, c) is 1 and pow(x, 1) is x
        // exactly: the common cases skip the power.
        double e = (0 - distance_falloff) / h * depth_sum;
        e = !(e > 0) ? 0 : e > 1 ? 1 : e;
        const double g = e == 0 ? 1 : falloff_curve == 1 ? 1 - e : std::pow(1 - e, falloff_curve);
        for (int c = 0; c < 4; ++c) value[c] = s.outside[c] + (sum[c] / h - s.outside[c]) * g;
      }
      const double w = hits / s.coverage_scale;
      for (int c = 0; c < 4; ++c) value[c] = s.outside[c] + (value[c] - s.outside[c]) * w;
      // Integer depths clamp to 0..Max (NaN 0) before they truncate; float is
      // stored as it is.
      output.at(row, j)->set(value[0], value[1], value[2], value[3]);
    }
  }
};
