// The glass sphere: an ellipse of glass over the source, inside which every
// pixel shows an image refracted by a sphere-shaped normal field, tinted by a
// material colour, made partly transparent and lit by one light (diffuse,
// specular and back light, with fresnel fall-offs towards the rim). Outside
// the ellipse the source passes through; rim pixels are super-sampled and
// blended with the source by their coverage.
#pragma once

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "filters/edge_mode_coordinate.h"
#include "filters/limit_arithmetic.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// C_Image is the host array of the depth; source, output and refraction image
// share it. Rows run one per index of the host's parallel loop and write only
// their own output row.
template <class C_Image>
class GlassphereFilter : public QuorvandelFilter {
 public:
  using Pixel = typename C_Image::Pixel;
  using Double = typename Pixel::DoublePixel;
  static constexpr double kMax = Pixel::max_value;

  explicit GlassphereFilter(QuorvandelHost* host) : host(host) {}

  virtual int render(int step, int steps) {
    this->step = step;
    this->steps = steps;
    Task task = Task::make<&GlassphereFilter::render_chunk>(this);
    return host->parallel_for(output.height, &task);
  }

  // Output rows first .. end - 1 of band thread_index.
  int render_chunk(int thread_index, int thread_iterations, int threadID) {
    int status = host->status_ok();
    const int h = output.height;
    if (thread_iterations < 1) return status;
    const auto [first, end] = row_band(thread_index, thread_iterations, h);
    const Setup s(*this);
    for (int y = first; y < end; ++y) {
      render_row(s, y);
      status = host->progress(step * h + y, steps * h, threadID);
      if (status != host->status_ok()) return status;
    }
    return status;
  }

  QuorvandelHost* host;
  C_Image source;
  C_Image output;
  C_Image refraction_image;
  double origin_x = 0.0;
  double origin_y = 0.0;
  double radius_x = 0.0;
  double radius_y = 0.0;
  double refraction = 0.0;
  double direction = 0.0;
  int antialias = 1;
  int outside_mode = 1;
  double diffuse = 0.0;
  double specular = 0.0;
  double glossiness = 0.0;
  double light_fresnel = 0.0;
  double light_fresnel_curve = 1.0;
  double back_light = 0.0;
  double transparency = 1.0;
  double transparency_fresnel = 0.0;
  double transparency_curve = 1.0;
  double color_fresnel = 0.0;
  double color_curve = 1.0;
  double light_angle = 0.0;
  double light_inclination = 0.0;
  double light_color[3] = {1.0, 1.0, 1.0};
  double outside_color[3] = {1.0, 1.0, 1.0};
  double material_color[3] = {1.0, 1.0, 1.0};
  double scale_x = 1.0;
  double scale_y = 1.0;
  int step = 0;
  int steps = 1;

 private:
  // What every pixel of a band shares, worked out once per band.
  struct Setup {
    explicit Setup(const GlassphereFilter& f) {
      for (int c = 0; c < 3; ++c) {
        light[c] = kMax * f.light_color[c];
        outside[c] = kMax * f.outside_color[c];
        material[c] = kMax * f.material_color[c];
      }
      const double si = std::sin(f.light_inclination);
      lx = std::sin(f.light_angle) * si;
      ly = std::cos(f.light_angle) * si;
      lz = std::cos(f.light_inclination);
      if (f.radius_y > f.radius_x) {
        R = f.radius_y;
        q = f.radius_x / f.radius_y;
        ax = f.radius_y / f.radius_x;
        ay = 1;
      } else {
        R = f.radius_x;
        q = f.radius_y / f.radius_x;
        ax = 1;
        ay = f.radius_x / f.radius_y;
      }
      sd = std::sin(f.direction);
      cd = std::cos(f.direction);
      sm = std::sin(-f.direction);
      cm = std::cos(-f.direction);
      ox = f.origin_x - f.output.x_offset;
      oy = f.origin_y - f.output.y_offset;
      tf_negative = f.transparency_fresnel < 0;
      tf_size = std::fabs(f.transparency_fresnel);
      exponent = 100 * f.glossiness;
      // Settings of at most 1e30 (and a moderate glossiness) cannot overflow
      // the light and colour terms, whatever finite pixels they meet: the
      // plain arithmetic gives numbers.
      constexpr double kModerate = 1e30;
      const double settings[] = {light[0],       light[1],        light[2],        material[0],
                                 material[1],    material[2],     outside[0],      outside[1],
                                 outside[2],     f.diffuse,       f.specular,      f.back_light,
                                 f.transparency, f.light_fresnel, f.color_fresnel, f.transparency_fresnel};
      limits = false;
      for (double v : settings) limits = limits || !(std::fabs(v) <= kModerate);
      // A highlight base may exceed 1 by an ulp or two; a power of it stays
      // finite while the exponent is far below 1e17.
      limits = limits || !(f.glossiness <= 1e12);
      shift_x = static_cast<double>(f.output.x_offset) - f.refraction_image.x_offset;
      shift_y = static_cast<double>(f.output.y_offset) - f.refraction_image.y_offset;
    }

    double light[3], outside[3], material[3];
    double lx, ly, lz;
    double R, q, ax, ay;
    double sd, cd, sm, cm;
    double ox, oy;
    bool tf_negative;
    double tf_size;
    double exponent;
    double shift_x, shift_y;
    bool limits;  // a setting so large that a term may overflow
  };

  // Signed distance to the rim in full-resolution units, positive inside; not
  // a number for a zero radius.
  double rim_distance(const Setup& s, double x, double y) const {
    const double dx = (x - s.ox) * scale_x;
    const double dy = (y - s.oy) * scale_y;
    const double u = s.cd * dx - s.sd * dy;
    const double v = s.sd * dx + s.cd * dy;
    const double rho = std::sqrt((u * s.ax) * (u * s.ax) + (v * s.ay) * (v * s.ay));
    return (s.R - rho) * s.q;
  }

  // Columns [*begin, *end) of row y outside of which no pixel can have a rim
  // distance above -1: the root interval of the row's quadratic rim distance,
  // widened by a margin far above its rounding. The whole row when the numbers
  // are too large or not finite for that.
  void candidate_span(const Setup& s, int y, int* begin, int* end) const {
    const int w = output.width;
    *begin = 0;
    *end = w;
    const double reach = s.R + 1 / s.q;  // rim distance -1
    const double dy = (y - s.oy) * scale_y;
    const double a = scale_x * scale_x * (s.ax * s.ax * s.cd * s.cd + s.ay * s.ay * s.sd * s.sd);
    const double b = 2 * scale_x * dy * s.cd * s.sd * (s.ay * s.ay - s.ax * s.ax);
    const double c = dy * dy * (s.ax * s.ax * s.sd * s.sd + s.ay * s.ay * s.cd * s.cd) - reach * reach;
    constexpr double kLimit = 1e7;
    if (!(a > 0) || !std::isfinite(b) || !std::isfinite(c) || !(std::fabs(s.ox) < kLimit) ||
        !(reach < kLimit) || !(std::fabs(dy) < kLimit))
      return;
    const double disc = b * b - 4 * a * c;
    if (disc < 0) {
      // A row that clearly misses the widened ellipse has no candidate; one
      // that may graze it within rounding is checked pixel by pixel.
      if (disc < -1e-6 * (b * b + std::fabs(4 * a * c))) *begin = *end = 0;
      return;
    }
    const double root = std::sqrt(disc);
    const double t1 = (-b - root) / (2 * a), t2 = (-b + root) / (2 * a);
    if (!(std::fabs(t1) < kLimit && std::fabs(t2) < kLimit)) return;
    constexpr double kMargin = 2;
    const double lo = std::floor(s.ox + t1) - kMargin, hi = std::ceil(s.ox + t2) + kMargin + 1;
    *begin = lo <= 0 ? 0 : lo >= w ? w : static_cast<int>(lo);
    *end = hi <= 0 ? 0 : hi >= w ? w : static_cast<int>(hi);
    if (*end < *begin) *end = *begin;
  }

  // Output columns [x0, x1) of row y take the source pixels at the same place,
  // transparent black where the source has none.
  void copy_outside_run(int y, int x0, int x1) {
    if (x1 <= x0) return;
    const std::int64_t source_y = static_cast<std::int64_t>(y) + output.y_offset - source.y_offset;
    const std::int64_t dx = static_cast<std::int64_t>(output.x_offset) - source.x_offset;
    // Columns [a, b) of the run lie over source pixels.
    std::int64_t a = x0, b = x0;
    if (source.has_pixels() && source_y >= 0 && source_y < source.height) {
      a = std::max<std::int64_t>(x0, -dx);
      b = std::min<std::int64_t>(x1, source.width - dx);
      if (b < a) a = b = x0;
    }
    Pixel* const row = output.row(y);
    Pixel black;
    black.set(0, 0, 0, 0);
    for (std::int64_t x = x0; x < a; ++x) *output.at(row, static_cast<int>(x)) = black;
    if (b > a) {
      const Pixel* from = &source.pixel(static_cast<int>(a + dx), static_cast<int>(source_y));
      Pixel* to = output.at(row, static_cast<int>(a));
      if (source.pixel_stride == static_cast<int>(sizeof(Pixel)) && output.pixel_stride == source.pixel_stride) {
        std::memcpy(static_cast<void*>(to), from, static_cast<std::size_t>(b - a) * sizeof(Pixel));
      } else {
        for (std::int64_t x = a; x < b; ++x, from = source.next(const_cast<Pixel*>(from)), to = output.next(to))
          *to = *from;
      }
    }
    for (std::int64_t x = b; x < x1; ++x) *output.at(row, static_cast<int>(x)) = black;
  }

  void render_row(const Setup& s, int y) {
    const int w = output.width;
    // The source pixel at the same place in the common coordinates; transparent
    // black where the output reaches beyond the source.
    const std::int64_t source_y = static_cast<std::int64_t>(y) + output.y_offset - source.y_offset;
    const std::int64_t source_dx = static_cast<std::int64_t>(output.x_offset) - source.x_offset;
    const bool row_in_source = source.has_pixels() && source_y >= 0 && source_y < source.height;
    Pixel* const out_row = output.row(y);
    auto source_at = [&](int x, Pixel* p) -> bool {
      const std::int64_t sx = x + source_dx;
      if (!row_in_source || sx < 0 || sx >= source.width) return false;
      *p = source.pixel(static_cast<int>(sx), static_cast<int>(source_y));
      return true;
    };
    auto copy_outside = [&](int x) {
      Pixel p;
      if (!source_at(x, &p)) p.set(0, 0, 0, 0);
      *output.at(out_row, x) = p;
    };

    int begin, end;
    candidate_span(s, y, &begin, &end);
    copy_outside_run(y, 0, begin);
    copy_outside_run(y, end, w);
    for (int x = begin; x < end; ++x) {
      const double e = rim_distance(s, x, y);
      if (!(e > -1)) {
        copy_outside(x);
        continue;
      }
      Pixel under;
      const bool has_under = source_at(x, &under);
      const Pixel* below = has_under ? &under : nullptr;
      Pixel* to = output.at(out_row, x);
      if (!(s.limits ? glass_pixel<true>(s, x, y, e, below, to) : glass_pixel<false>(s, x, y, e, below, to)))
        copy_outside(x);
    }
  }

  // Clamp of the stored channels: every channel of the integer depths to
  // 0..Max, only alpha (to 0..1) in float. NaN becomes 0, in float colour
  // too: it is left only where infinities of opposite signs met.
  static double clamp_channel(double v) { return !(v > 0) ? 0 : v > kMax ? kMax : v; }
  static void clamp_pixel(double* p) {
    for (int c = 0; c < 3; ++c) p[c] = Pixel::integer_channels ? clamp_channel(p[c]) : p[c] == p[c] ? p[c] : 0.0;
    p[3] = clamp_channel(p[3]);
  }

  // base to the power e; exactly base for e = 1 (the curves' default), without
  // the cost of the general power.
  static double power(double base, double e) { return e == 1 ? base : std::pow(base, e); }

  // A highlight power; no real value (a negative base under a fractional
  // exponent) counts as no highlight, as do results not above 0.
  static double highlight(double base, double exponent) {
    const double v = std::pow(base, exponent);
    return v > 0 ? v : 0;
  }

  // a x b and from + (to - from) x weight, plain or, with C_Limits, keeping
  // their limits where an overflowed term meets 0 or the other infinity.
  template <bool C_Limits>
  static double times(double a, double b) {
    return C_Limits ? weighted(a, b) : a * b;
  }
  template <bool C_Limits>
  static double mix(double from, double to, double weight) {
    return C_Limits ? mix_or_limit(from, to, weight) : from + (to - from) * weight;
  }

  // The glass at output pixel (x, y) with rim distance e; false when no
  // sub-sample hits the ellipse (the pixel is then outside).
  template <bool C_Limits>
  bool glass_pixel(const Setup& s, int x, int y, double e, const Pixel* under, Pixel* out) const {
    int n = antialias;
    if (std::fabs(e) <= 1 && n < 5) n = 5;
    double sum[3] = {0, 0, 0}, sum_alpha = 0, front = 0, back = 0, normal_sum = 0;
    std::int64_t k = 0;
    const int rw = refraction_image.width, rh = refraction_image.height;
    const bool premultiplied = source.premultiplied;
    for (int i = 0; i < n; ++i) {
      const double ys = y - 0.5 + (i + 0.5) / n;
      const double dys = (ys - s.oy) * scale_y;
      for (int j = 0; j < n; ++j) {
        const double xs = x - 0.5 + (j + 0.5) / n;
        const double dxs = (xs - s.ox) * scale_x;
        const double us = s.cd * dxs - s.sd * dys;
        const double vs = s.sd * dxs + s.cd * dys;
        const double uh = us / radius_x;
        const double vh = vs / radius_y;
        const double nx = s.cm * uh - s.sm * vh;
        const double ny = s.sm * uh + s.cm * vh;
        const double w = 1 - nx * nx - ny * ny;
        if (!(w > 0)) continue;
        const double nz = std::sqrt(w);
        ++k;
        normal_sum += nz;

        // Light: the view ray reflected about the normal against the light.
        const double d = (nx * s.lx + ny * s.ly) + nz * s.lz;
        double tx = 2 * d * nx, ty = 2 * d * ny, tz = 2 * d * nz + 1;
        const double length = std::sqrt((tx * tx + ty * ty) + tz * tz);
        double hs = 0, hb = 0;
        if (length > 0) {  // a zero reflection gives no highlight
          tx /= length;
          ty /= length;
          tz /= length;
          hs = highlight((tx * s.lx + ty * s.ly) + tz * s.lz, s.exponent);
          hb = highlight((tz * s.lz - tx * s.lx) - ty * s.ly, s.exponent);
        }
        // A zero factor (no transparency, no back light, no highlight) keeps
        // an overflowing light term at 0.
        if (d < 0) {
          back += times<C_Limits>(
              times<C_Limits>(times<C_Limits>(specular * (hs + hb) - diffuse * d, transparency), kMax), back_light);
        } else {
          front += kMax * (diffuse * d + specular * hs);
          back += times<C_Limits>(times<C_Limits>(times<C_Limits>(kMax * specular, hb), transparency), back_light);
        }

        // Refracted sample.
        const double r = refraction / nz;
        double sx = xs - nx * r / scale_x + s.shift_x;
        double sy = ys - ny * r / scale_y + s.shift_y;
        apply_edge_mode_to_coordinate(&sx, rw, outside_mode);
        apply_edge_mode_to_coordinate(&sy, rh, outside_mode);
        // "outside color" leaves outside positions where they are; so would an
        // image without pixels.
        if (!(sx >= 0 && sx < rw && sy >= 0 && sy < rh)) {
          for (int c = 0; c < 3; ++c) sum[c] += s.outside[c];
          sum_alpha += kMax;
        } else {
          const Double p = refraction_image.sample_bilinear(sx, sy);
          for (int c = 0; c < 3; ++c) sum[c] += p.channel[c] * p.alpha() / kMax;
          sum_alpha += p.alpha();
        }
      }
    }
    if (k == 0) return false;

    const double kd = static_cast<double>(k);
    double ca[3];
    for (int c = 0; c < 3; ++c) ca[c] = sum[c] / kd;
    const double a = sum_alpha / kd;
    front /= kd;
    back /= kd;
    const double z = normal_sum / kd;
    if (!premultiplied)
      for (double& v : ca) v = v * a / kMax;

    // Glass colour: the material whitened towards the rim. Colours and
    // lights beyond the float range keep their limits below: a zero factor
    // or weight leaves nothing of an infinite term.
    const double cf = color_fresnel * power(1 - z, color_curve);
    double g[4];
    for (int c = 0; c < 3; ++c) g[c] = mix<C_Limits>(s.material[c], kMax, cf);
    g[3] = kMax;  // white and material are both opaque
    // Refraction tinted by the glass, then mixed with the glass by transparency.
    double rc[4];
    for (int c = 0; c < 3; ++c) rc[c] = times<C_Limits>(ca[c], g[c]) / kMax;
    rc[3] = a * g[3] / kMax;
    const double tb = s.tf_negative ? 1 - z : z;
    const double te = transparency - power(tb, transparency_curve) * transparency * s.tf_size;
    double px[4];
    for (int c = 0; c < 4; ++c) px[c] = mix<C_Limits>(g[c], rc[c], te);
    // Light, faded towards the rim by the light fresnel (not on alpha).
    const double lf = light_fresnel * power(1 - z, light_fresnel_curve);
    constexpr double kMax2 = kMax * kMax;
    double result[4];
    for (int c = 0; c < 3; ++c) {
      const double hc =
          times<C_Limits>(times<C_Limits>(s.light[c], g[c]), back) + times<C_Limits>(s.light[c], front) * kMax;
      result[c] = times<C_Limits>(1 - lf, px[c] + hc / kMax2);
    }
    const double ha = kMax * g[3] * back + kMax * front * kMax;
    result[3] = px[3] + ha / kMax2;
    clamp_pixel(result);

    // Coverage at the rim: the rest of the pixel is the source, its colour
    // weighted by its alpha.
    const double count = static_cast<double>(n) * n;
    if (kd < count) {
      const double cov = kd / count;
      for (double& v : result) v *= cov;
      if (under != nullptr) {
        const double ua = under->alpha();
        result[3] += ua * (1 - cov);
        result[0] += under->red() * (ua / kMax) * (1 - cov);
        result[1] += under->green() * (ua / kMax) * (1 - cov);
        result[2] += under->blue() * (ua / kMax) * (1 - cov);
      }
      clamp_pixel(result);
    }

    Double p;
    p.channel[0] = result[0];
    p.channel[1] = result[1];
    p.channel[2] = result[2];
    p.channel[3] = result[3];
    p.raise_alpha_to_color();
    if (!output.premultiplied && p.alpha() > 0) p.scale_color(kMax / p.alpha());
    out->set_from(p);
    return true;
  }
};
