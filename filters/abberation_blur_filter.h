// Blur with chromatic aberration: red, green and blue are averaged over
// different, overlapping parts of the window, so edges split into fringes
// ordered like a spectrum. Works in linear light, honours the premultiplied
// state of source and output, and can scale its radius per pixel by a value
// read from an offset image.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "filters/edge_mode.h"
#include "filters/linear_light.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// Two doubles that take part in the same arithmetic, one operation for both
// (the blur computes two neighbouring pixels at once). Each lane is rounded
// exactly as the same operation on a single double.
#if defined(__SSE2__)
struct DoublePair {
  __m128d v;
  DoublePair() : v(_mm_setzero_pd()) {}
  DoublePair(double both) : v(_mm_set1_pd(both)) {}  // NOLINT: literals mix in freely
  DoublePair(double low, double high) : v(_mm_set_pd(high, low)) {}
  explicit DoublePair(__m128d pair) : v(pair) {}
  double low() const { return _mm_cvtsd_f64(v); }
  double high() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
  // The two doubles at p and p + 1, and back.
  static DoublePair load(const double* p) { return DoublePair(_mm_loadu_pd(p)); }
  void store(double* p) const { _mm_storeu_pd(p, v); }
};
inline DoublePair operator+(DoublePair a, DoublePair b) { return DoublePair(_mm_add_pd(a.v, b.v)); }
inline DoublePair operator-(DoublePair a, DoublePair b) { return DoublePair(_mm_sub_pd(a.v, b.v)); }
inline DoublePair operator*(DoublePair a, DoublePair b) { return DoublePair(_mm_mul_pd(a.v, b.v)); }
inline DoublePair operator/(DoublePair a, DoublePair b) { return DoublePair(_mm_div_pd(a.v, b.v)); }
// x <= y ? a : b and x < y ? a : b, lane by lane.
inline DoublePair select_le(DoublePair x, DoublePair y, DoublePair a, DoublePair b) {
  const __m128d m = _mm_cmple_pd(x.v, y.v);
  return DoublePair(_mm_or_pd(_mm_and_pd(m, a.v), _mm_andnot_pd(m, b.v)));
}
inline DoublePair select_lt(DoublePair x, DoublePair y, DoublePair a, DoublePair b) {
  const __m128d m = _mm_cmplt_pd(x.v, y.v);
  return DoublePair(_mm_or_pd(_mm_and_pd(m, a.v), _mm_andnot_pd(m, b.v)));
}
// a > b ? a : b and a < b ? a : b, lane by lane (maxpd and minpd: a NaN in
// either, or equal values, give b).
inline DoublePair pick_greater(DoublePair a, DoublePair b) {
  return DoublePair(_mm_max_pd(a.v, b.v));
}
inline DoublePair pick_less(DoublePair a, DoublePair b) {
  return DoublePair(_mm_min_pd(a.v, b.v));
}
// Both lanes truncated toward zero, for values of either sign below 2^31 in
// magnitude (line positions and part widths): the whole parts as doubles and
// as indices.
inline DoublePair whole_part(DoublePair x, std::ptrdiff_t* low, std::ptrdiff_t* high) {
  const __m128i k = _mm_cvttpd_epi32(x.v);
  *low = _mm_cvtsi128_si32(k);
  *high = _mm_cvtsi128_si32(_mm_shuffle_epi32(k, 1));
  return DoublePair(_mm_cvtepi32_pd(k));
}
#else
struct DoublePair {
  double l, h;
  DoublePair() : l(0), h(0) {}
  DoublePair(double both) : l(both), h(both) {}  // NOLINT: literals mix in freely
  DoublePair(double low, double high) : l(low), h(high) {}
  double low() const { return l; }
  double high() const { return h; }
  static DoublePair load(const double* p) { return {p[0], p[1]}; }
  void store(double* p) const {
    p[0] = l;
    p[1] = h;
  }
};
inline DoublePair operator+(DoublePair a, DoublePair b) { return {a.l + b.l, a.h + b.h}; }
inline DoublePair operator-(DoublePair a, DoublePair b) { return {a.l - b.l, a.h - b.h}; }
inline DoublePair operator*(DoublePair a, DoublePair b) { return {a.l * b.l, a.h * b.h}; }
inline DoublePair operator/(DoublePair a, DoublePair b) { return {a.l / b.l, a.h / b.h}; }
inline DoublePair select_le(DoublePair x, DoublePair y, DoublePair a, DoublePair b) {
  return {x.l <= y.l ? a.l : b.l, x.h <= y.h ? a.h : b.h};
}
inline DoublePair select_lt(DoublePair x, DoublePair y, DoublePair a, DoublePair b) {
  return {x.l < y.l ? a.l : b.l, x.h < y.h ? a.h : b.h};
}
inline DoublePair pick_greater(DoublePair a, DoublePair b) {
  return {a.l > b.l ? a.l : b.l, a.h > b.h ? a.h : b.h};
}
inline DoublePair pick_less(DoublePair a, DoublePair b) {
  return {a.l < b.l ? a.l : b.l, a.h < b.h ? a.h : b.h};
}
inline DoublePair whole_part(DoublePair x, std::ptrdiff_t* low, std::ptrdiff_t* high) {
  *low = static_cast<std::ptrdiff_t>(x.l);
  *high = static_cast<std::ptrdiff_t>(x.h);
  return {static_cast<double>(*low), static_cast<double>(*high)};
}
#endif
// finite_or_zero on both lanes.
inline DoublePair finite_or_zero(DoublePair x) {
#if defined(__SSE2__)
  return DoublePair(finite_or_zero(x.v));
#else
  return {finite_or_zero(x.l), finite_or_zero(x.h)};
#endif
}
// Channel k of two pixels in c[k], k = 0..3, rounded to float and stored as
// the four floats of the low pixel at low and of the high pixel at high.
inline void store_floats(const DoublePair* c, float* low, float* high) {
#if defined(__SSE2__)
  const __m128 c0 = _mm_cvtpd_ps(c[0].v), c1 = _mm_cvtpd_ps(c[1].v);
  const __m128 c2 = _mm_cvtpd_ps(c[2].v), c3 = _mm_cvtpd_ps(c[3].v);
  const __m128 c01 = _mm_unpacklo_ps(c0, c1);  // c0 c1 of low, c0 c1 of high
  const __m128 c23 = _mm_unpacklo_ps(c2, c3);
  _mm_storeu_ps(low, _mm_movelh_ps(c01, c23));
  _mm_storeu_ps(high, _mm_movehl_ps(c23, c01));
#else
  for (int k = 0; k < 4; ++k) {
    low[k] = static_cast<float>(c[k].low());
    high[k] = static_cast<float>(c[k].high());
  }
#endif
}

// Four floats widened to doubles, the first two in v[0], the last two in v[1].
inline void load_floats(const float* f, DoublePair* v) {
#if defined(__SSE2__)
  const __m128 four = _mm_loadu_ps(f);
  v[0] = DoublePair(_mm_cvtps_pd(four));
  v[1] = DoublePair(_mm_cvtps_pd(_mm_movehl_ps(four, four)));
#else
  v[0] = DoublePair(f[0], f[1]);
  v[1] = DoublePair(f[2], f[3]);
#endif
}

// Truncation of a part width, which is at least 1 (so no negative zero).
inline DoublePair trunc_value(DoublePair x) {
  std::ptrdiff_t low, high;
  return whole_part(x, &low, &high);
}
inline double select_le(double x, double y, double a, double b) { return x <= y ? a : b; }
inline double select_lt(double x, double y, double a, double b) { return x < y ? a : b; }
inline double trunc_value(double x) { return std::trunc(x); }

// Runs on the calling thread: a horizontal pass over all rows into a float work
// image, then a vertical pass over all columns into the output. Each row or
// column is laid into line buffers shifted by a margin m and turned into
// forward sums S, sums of sums T, and the backward sums S', T'; every mean of
// a window part is then read from them in constant time.
template <class C_Image, class C_ImageOut, class C_ImageOffset>
class AbberationBlurFilter : public QuorvandelFilter {
 public:
  explicit AbberationBlurFilter(QuorvandelHost* host) : host(host) {}
  AbberationBlurFilter(QuorvandelHost* host, const C_Image& source, const C_ImageOut& output,
                       const C_ImageOffset& offset_image, double radius_x, double radius_y,
                       double scale_x, double scale_y, double focus, int edge_mode_x,
                       int edge_mode_y, int offset_channel, bool gamma_correction,
                       bool invert_gradient_x, bool invert_gradient_y)
      : host(host),
        source(source),
        output(output),
        offset_image(offset_image),
        radius_x(radius_x),
        radius_y(radius_y),
        scale_x(scale_x),
        scale_y(scale_y),
        focus(focus),
        edge_mode_x(edge_mode_x),
        edge_mode_y(edge_mode_y),
        offset_channel(offset_channel),
        gamma_correction(gamma_correction),
        invert_gradient_x(invert_gradient_x),
        invert_gradient_y(invert_gradient_y) {}

  virtual int render(int step, int steps);
  // The two passes, each over bands of lines on the host's parallel loop;
  // every line is computed alike whichever band holds it.
  int horizontal_band(int thread_index, int thread_iterations, int threadID);
  int vertical_band(int thread_index, int thread_iterations, int threadID);

  QuorvandelHost* host;
  C_Image source;
  C_ImageOut output;
  C_ImageOffset offset_image;  // used only when valid
  double radius_x = 0;         // render divides it by scale_x in place
  double radius_y = 0;         // render divides it by scale_y in place
  double scale_x = 1;
  double scale_y = 1;
  double focus = 0;  // render clamps it to 0..1 in place
  int edge_mode_x = kEdgeClamp;
  int edge_mode_y = kEdgeClamp;
  int offset_channel = 0;  // 1 luminance, 2 alpha, 3 red, 4 green, else blue
  bool gamma_correction = false;
  bool invert_gradient_x = false;
  bool invert_gradient_y = false;

 private:
  using SourcePixel = typename C_Image::Pixel;
  using OutPixel = typename C_ImageOut::Pixel;
  using OutChannel = typename OutPixel::Channel;
  using OffsetPixel = typename C_ImageOffset::Pixel;
  using WorkFloat = PixelRGB<LayoutRGBA, float, 1, 0, SourcePixel::Max>;
  using Layout = typename SourcePixel::Layout;
  static constexpr double kMax = SourcePixel::max_value;
  static constexpr bool kTables = SourcePixel::integer_channels;
  static constexpr int kStrip = 16;
  // Lines are laid out position by position while the margin is at most
  // twice the longer side plus this (which covers the glow's largest radius
  // on any picture); beyond, they are folded.
  static constexpr double kLargestPlainMargin = 32768;
  // Folded windows reach over the line many million times beyond this
  // radius; positions then keep their fractions and every sum fits.
  static constexpr double kLargestFoldedRadius = 1099511627776.0;  // 2^40

  // One line: the four running sums, four channels per position.
  struct Line {
    double* S;
    double* T;
    double* Sb;  // S'
    double* Tb;  // T'
  };

  // A sum read at a real position, linearly between its two neighbours.
  __attribute__((always_inline)) static double at(const double* F, double x, int c) {
    const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(x);
    const double t = x - k;
    return F[4 * k + c] * (1 - t) + F[4 * k + 4 + c] * t;
  }
  __attribute__((always_inline)) static DoublePair at(const double* F, DoublePair x, int c) {
    std::ptrdiff_t k0, k1;
    const DoublePair t = x - whole_part(x, &k0, &k1);
    const DoublePair left(F[4 * k0 + c], F[4 * k1 + c]);
    const DoublePair right(F[4 * k0 + 4 + c], F[4 * k1 + 4 + c]);
    return left * (1 - t) + right * t;
  }
  // The four sums of a line read at a real position.
  template <class V>
  __attribute__((always_inline)) static V s_at(const Line& l, V x, int c) {
    return at(l.S, x, c);
  }
  template <class V>
  __attribute__((always_inline)) static V t_at(const Line& l, V x, int c) {
    return at(l.T, x, c);
  }
  template <class V>
  __attribute__((always_inline)) static V sb_at(const Line& l, V x, int c) {
    return at(l.Sb, x, c);
  }
  template <class V>
  __attribute__((always_inline)) static V tb_at(const Line& l, V x, int c) {
    return at(l.Tb, x, c);
  }

  // A line whose window reaches far beyond its n pixels, folded by its edge
  // mode instead of laid out position by position. Positions are the pixels'
  // own columns (or rows). With v(j) the pixel that column j maps to,
  // H(k) = v(0) + ... + v(k - 1) (minus v(k) + ... + v(-1) for k < 0) and
  // K(k) = H(0) + ... + H(k - 1) likewise; the four sums are, up to constants
  // and terms linear in the position that every mean cancels, S(k) = H(k + 1),
  // T(k) = K(k + 2), S'(k) = -H(k) and T'(k) = K(k). H and K come from the
  // prefix sums P and Q of one period (n pixels for clamp and repeat, 2 n for
  // mirror): k = c L + s gives H = c sigma + P(s) and
  // K = sigma L c (c - 1) / 2 + c Q(L) + c sigma s + Q(s); clamp continues
  // the border pixels linearly on both sides.
  struct FoldedLine {
    const double* P = nullptr;  // P[4 s + c], s = 0..period
    const double* Q = nullptr;  // Q[4 s + c], s = 0..period
    int64_t n = 1;
    int64_t period = 1;
    int mode = kEdgeClamp;
    double first[4] = {0, 0, 0, 0};  // v(0)
    double last[4] = {0, 0, 0, 0};   // v(n - 1)

    double H(int64_t k, int c) const {
      if (mode == kEdgeClamp) {
        if (k <= 0) return static_cast<double>(k) * first[c];
        if (k >= n) return P[4 * n + c] + static_cast<double>(k - n) * last[c];
        return P[4 * k + c];
      }
      const int64_t whole = floor_div(k, period), s = k - whole * period;
      return static_cast<double>(whole) * P[4 * period + c] + P[4 * s + c];
    }
    double K(int64_t k, int c) const {
      if (mode == kEdgeClamp) {
        if (k <= 0) return first[c] * (0.5 * static_cast<double>(k) * static_cast<double>(k - 1));
        if (k >= n) {
          const double e = static_cast<double>(k - n);
          return Q[4 * n + c] + e * P[4 * n + c] + last[c] * (0.5 * e * (e - 1));
        }
        return Q[4 * k + c];
      }
      const int64_t whole = floor_div(k, period), s = k - whole * period;
      const double w = static_cast<double>(whole), L = static_cast<double>(period);
      const double sigma = P[4 * period + c];
      return sigma * (0.5 * L * w * (w - 1)) + w * Q[4 * period + c] + w * sigma * static_cast<double>(s) +
             Q[4 * s + c];
    }
    static int64_t floor_div(int64_t a, int64_t b) {
      int64_t q = a / b;
      if (a % b != 0 && a < 0) --q;
      return q;
    }
  };
  // F read at x, linearly between its values at the whole positions around it.
  template <class C_Value>
  __attribute__((always_inline)) static double folded_at(double x, C_Value value) {
    const double fk = std::floor(x);
    const int64_t k = static_cast<int64_t>(fk);
    const double t = x - fk;
    return value(k) * (1 - t) + value(k + 1) * t;
  }
  static double s_at(const FoldedLine& l, double x, int c) {
    return folded_at(x, [&](int64_t k) { return l.H(k + 1, c); });
  }
  static double t_at(const FoldedLine& l, double x, int c) {
    return folded_at(x, [&](int64_t k) { return l.K(k + 2, c); });
  }
  static double sb_at(const FoldedLine& l, double x, int c) {
    return folded_at(x, [&](int64_t k) { return -l.H(k, c); });
  }
  static double tb_at(const FoldedLine& l, double x, int c) {
    return folded_at(x, [&](int64_t k) { return l.K(k, c); });
  }

  // Mean over (a, b). C_Wide (here and below): the caller knows that b - a > 1
  // in every lane, so the tests on the width would keep the bounds as they
  // are; they are left out, and parts that share a bound share its position.
  template <bool C_Wide, class C_Line, class V>
  __attribute__((always_inline)) static V window_average(const C_Line& l, V a, V b, int c) {
    if constexpr (!C_Wide) a = select_le(b - a, 1, b - 1, a);
    return (s_at(l, b, c) - s_at(l, a, c)) / (b - a);
  }
  // Mean with weights falling away from a (forward sums).
  template <bool C_Wide, class C_Line, class V>
  __attribute__((always_inline)) static V falling_average(const C_Line& l, V a, V b, int c) {
    V w = b - a;
    if constexpr (!C_Wide) {
      a = select_lt(w, 1, b - 1, a);
      w = select_lt(w, 1, 1, w);
    }
    const V d = trunc_value(w);
    const V f = w - d;
    const V b1 = b - f;
    const V R = t_at(l, b1, c) - t_at(l, a, c) - (b1 - a) * s_at(l, a, c);
    const V E = s_at(l, b1 + 1, c) - s_at(l, b1, c);
    return (R + (d + 1) * f * E) / ((d + 1) * f + d * (d + 1) / 2);
  }
  // Mean with weights rising towards b (backward sums).
  template <bool C_Wide, class C_Line, class V>
  __attribute__((always_inline)) static V rising_average(const C_Line& l, V a, V b, int c) {
    V w = b - a;
    if constexpr (!C_Wide) {
      b = select_lt(w, 1, a + 1, b);
      w = select_lt(w, 1, 1, w);
    }
    const V d = trunc_value(w);
    const V f = w - d;
    const V a1 = a + f;
    const V R = tb_at(l, a1, c) - tb_at(l, b, c) - (b - a1) * sb_at(l, b, c);
    const V E = (sb_at(l, a1 - 1, c) - sb_at(l, a1 + 1, c)) / 2;
    return (R + (d + 1) * f * E) / ((d + 1) * f + d * (d + 1) / 2);
  }

  // Distances of the inner bounds of the five window parts from the window's
  // start, j x (2 r) / 5 for j = 1..5; shared by every pixel of a pass whose
  // radius does not change from pixel to pixel.
  struct PartOffsets {
    double d[6];
    explicit PartOffsets(double r) {
      d[0] = 0;
      d[1] = 1 * (2 * r) / 5;
      d[2] = 2 * (2 * r) / 5;
      d[3] = 3 * (2 * r) / 5;
      d[4] = 4 * (2 * r) / 5;
      d[5] = 5 * (2 * r) / 5;
    }
  };

  // Red, green, blue and alpha of the pixel at line position P with radius r.
  template <bool C_Inverted, bool C_Wide, class C_Line, class V>
  __attribute__((always_inline)) static void pixel_colour(const C_Line& l, V P, double r,
                                                          const PartOffsets& parts, V* out) {
    const V x0 = P - r;
    const V x1 = parts.d[1] + x0;
    const V x2 = parts.d[2] + x0;
    const V x3 = parts.d[3] + x0;
    const V x4 = parts.d[4] + x0;
    const V x5 = parts.d[5] + x0;
    const int R = Layout::red, G = Layout::green, B = Layout::blue, A = Layout::alpha;
    if constexpr (!C_Inverted) {
      out[0] = (window_average<C_Wide>(l, x0, x1, R) + 0.5 * falling_average<C_Wide>(l, x1, x2, R) +
                0.5 * rising_average<C_Wide>(l, x4, x5, R)) *
               0.5;
      out[1] = (0.5 * rising_average<C_Wide>(l, x0, x1, G) + window_average<C_Wide>(l, x1, x2, G) +
                window_average<C_Wide>(l, x2, x3, G) +
                0.5 * falling_average<C_Wide>(l, x3, x4, G)) /
               3;
      out[2] = (0.5 * rising_average<C_Wide>(l, x2, x3, B) + window_average<C_Wide>(l, x3, x4, B) +
                window_average<C_Wide>(l, x4, x5, B)) /
               2.5;
    } else {
      out[0] = (window_average<C_Wide>(l, x4, x5, R) + 0.5 * rising_average<C_Wide>(l, x3, x4, R) +
                0.5 * falling_average<C_Wide>(l, x0, x1, R)) *
               0.5;
      out[1] = (0.5 * falling_average<C_Wide>(l, x4, x5, G) + window_average<C_Wide>(l, x3, x4, G) +
                window_average<C_Wide>(l, x2, x3, G) + 0.5 * rising_average<C_Wide>(l, x1, x2, G)) /
               3;
      out[2] = (0.5 * falling_average<C_Wide>(l, x2, x3, B) + window_average<C_Wide>(l, x1, x2, B) +
                window_average<C_Wide>(l, x0, x1, B)) /
               2.5;
    }
    out[3] = window_average<C_Wide>(l, x0, x5, A);
  }

  // Radii from which every part of a window is wider than one position: the
  // parts are 2 r / 5 >= 1.2 wide, and the rounding of the bounds (at most
  // 2^-21 each, positions staying below 2^32) cannot bring a width down to 1.
  static constexpr double kWideRadius = 3;

  // Colours of a line whose pixels all have the radius r, two pixels at a
  // time, each lane computed exactly as a single pixel.
  // emit_pair(x, colours) takes pixels x and x + 1 at once, channel k of
  // both in colours[k].
  template <bool C_Inverted, bool C_Wide, class C_Emit, class C_EmitPair>
  __attribute__((always_inline)) static void constant_radius_line(const Line& l, int n, int margin,
                                                                  double r, C_Emit emit,
                                                                  C_EmitPair emit_pair) {
    double c[4];
    const PartOffsets parts(r);
    int x = 0;
    for (; x + 1 < n; x += 2) {
      DoublePair pair[4];
      pixel_colour<C_Inverted, C_Wide>(
          l, DoublePair(static_cast<double>(x) + margin, static_cast<double>(x + 1) + margin), r,
          parts, pair);
      emit_pair(x, pair);
    }
    for (; x < n; ++x) {
      pixel_colour<C_Inverted, C_Wide>(l, static_cast<double>(x) + margin, r, parts, c);
      emit(x, c);
    }
  }

  // Colour of every pixel of a line of n pixels (line position x + margin
  // for pixel x), handed to emit(x, colour). With a constant radius the part
  // bounds are computed once for the whole line.
  template <bool C_Inverted, class C_Radius, class C_Emit, class C_EmitPair>
  __attribute__((always_inline)) static void line_colours(const Line& l, int n, int margin,
                                                          double r, bool constant_radius,
                                                          C_Radius radius_at, C_Emit emit,
                                                          C_EmitPair emit_pair) {
    if (constant_radius) {
      if (r >= kWideRadius)
        constant_radius_line<C_Inverted, true>(l, n, margin, r, emit, emit_pair);
      else
        constant_radius_line<C_Inverted, false>(l, n, margin, r, emit, emit_pair);
    } else {
      double c[4];
      for (int x = 0; x < n; ++x) {
        const double rp = radius_at(x);
        pixel_colour<C_Inverted, false>(l, static_cast<double>(x) + margin, rp, PartOffsets(rp), c);
        emit(x, c);
      }
    }
  }

  // Colour of every pixel of a folded line, one pixel after the other.
  template <bool C_Inverted, class C_Radius, class C_Emit>
  static void folded_line_colours(const FoldedLine& l, int n, double r, bool constant_radius,
                                  C_Radius radius_at, C_Emit emit) {
    double c[4];
    if (constant_radius) {
      const PartOffsets parts(r);
      for (int x = 0; x < n; ++x) {
        if (r >= kWideRadius)
          pixel_colour<C_Inverted, true>(l, static_cast<double>(x), r, parts, c);
        else
          pixel_colour<C_Inverted, false>(l, static_cast<double>(x), r, parts, c);
        emit(x, c);
      }
    } else {
      for (int x = 0; x < n; ++x) {
        const double rp = radius_at(x);
        pixel_colour<C_Inverted, false>(l, static_cast<double>(x), rp, PartOffsets(rp), c);
        emit(x, c);
      }
    }
  }

  // Folds a line of n pixels with the given edge mode into the buffers of l
  // (P in l.S, Q in l.T); read(q, slot) puts the four values of pixel q
  // into slot.
  template <class C_Read>
  static FoldedLine fold_line(const Line& l, int n, int mode, C_Read read) {
    FoldedLine f;
    f.P = l.S;
    f.Q = l.T;
    f.n = n;
    f.mode = mode;
    f.period = mode == kEdgeMirror ? 2 * static_cast<int64_t>(n) : n;
    double* P = l.S;
    double* Q = l.T;
    for (int c = 0; c < 4; ++c) P[c] = Q[c] = 0;
    double v[4];
    for (int64_t s = 0; s < f.period; ++s) {
      read(static_cast<int>(s < n ? s : f.period - 1 - s), v);
      for (int c = 0; c < 4; ++c) {
        P[4 * s + 4 + c] = P[4 * s + c] + v[c];
        Q[4 * s + 4 + c] = Q[4 * s + c] + P[4 * s + c];
      }
      if (s == 0)
        for (int c = 0; c < 4; ++c) f.first[c] = v[c];
      if (s == n - 1)
        for (int c = 0; c < 4; ++c) f.last[c] = v[c];
    }
    return f;
  }

  // Builds the four sums over positions 0..length-1 from the values the
  // caller has put into both S and Sb (v(p) at S[p] and at Sb[p]). The forward
  // and the backward sums are built in place side by side.
  static void build_sums(const Line& l, std::ptrdiff_t length) {
    double* S = l.S;
    double* T = l.T;
    double* Sb = l.Sb;
    double* Tb = l.Tb;
    const std::ptrdiff_t last = length - 1;
    for (int c = 0; c < 4; ++c) S[c] = T[c] = 0;
    for (int c = 0; c < 4; ++c) Sb[4 * last + c] = Tb[4 * last + c] = 0;
    // Two channels per operation; each sum is the same single addition.
    for (std::ptrdiff_t p = 1, q = last - 1; p < length; ++p, --q) {
      for (int c = 0; c < 4; c += 2) {
        const DoublePair s = DoublePair::load(S + 4 * p - 4 + c) + DoublePair::load(S + 4 * p + c);
        s.store(S + 4 * p + c);
        (DoublePair::load(T + 4 * p - 4 + c) + s).store(T + 4 * p + c);
      }
      for (int c = 0; c < 4; c += 2) {
        const DoublePair s =
            DoublePair::load(Sb + 4 * q + 4 + c) + DoublePair::load(Sb + 4 * q + c);
        s.store(Sb + 4 * q + c);
        (DoublePair::load(Tb + 4 * q + 4 + c) + s).store(Tb + 4 * q + c);
      }
    }
  }

  // The radius at output pixel (x, y), scaled by the offset image where it
  // has a pixel there.
  double pixel_radius(double r, int x, int y) const {
    if (!offset_image.valid || !offset_image.has_pixels()) return r;
    const int64_t ox = static_cast<int64_t>(source.x_offset) + x - offset_image.x_offset;
    const int64_t oy = static_cast<int64_t>(source.y_offset) + y - offset_image.y_offset;
    if (ox < 0 || oy < 0 || ox >= offset_image.width || oy >= offset_image.height) return r;
    const OffsetPixel& p = offset_image.pixel(static_cast<int>(ox), static_cast<int>(oy));
    double o = p.offset_value(offset_channel);
    // Float offset values outside 0..1 (and NaN) would widen the window past
    // the line buffers' margin.
    if (!(o > 0)) o = 0;
    if (o > 1) o = 1;
    return r * std::fabs(o - focus);
  }


  // What render sets up for the bands.
  struct Run {
    int step = 0, steps = 1;
    int W = 0, H = 0;
    double rx = 0, ry = 0;
    int mode_x = kEdgeClamp, mode_y = kEdgeClamp;
    int margin = 0;
    bool folded = false;  // lines folded by their edge modes, margin 0
    int line = 0;   // positions of one line buffer
    int bands = 1;  // line buffers of each kind
    float* decode = nullptr;
    float* encode = nullptr;
    WorkFloat* work = nullptr;
    Line lines{};  // the first band's lines; band b's start b lines further
    bool constant_radius = true;
  };
  Run run_;

  Line band_line(int band) const {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(band) * run_.line * 4;
    return Line{run_.lines.S + at, run_.lines.T + at, run_.lines.Sb + at, run_.lines.Tb + at};
  }
  void zero_line(const Line& l) const {
    const size_t bytes = static_cast<size_t>(run_.line) * 4 * sizeof(double);
    std::memset(static_cast<void*>(l.S), 0, bytes);
    std::memset(static_cast<void*>(l.T), 0, bytes);
    std::memset(static_cast<void*>(l.Sb), 0, bytes);
    std::memset(static_cast<void*>(l.Tb), 0, bytes);
  }
  // The work image is kept in strips of 16 columns, each strip row by row:
  // pixel (x, y) of strip x0 = x - x % 16 (width sw = min(16, W - x0)) lies at
  // x0 x H + y x sw + x - x0. Rows then write, and columns read, within a few
  // pages instead of one page per pixel.
  static int strip_start(int x) { return x - x % kStrip; }
  int strip_width(int x) const {
    const int rest = run_.W - strip_start(x);
    return rest < kStrip ? rest : kStrip;
  }
  // First line of band b of n over `lines` lines.
  static int band_start(int b, int n, int lines) {
    return static_cast<int>(static_cast<int64_t>(lines) * b / n);
  }
};

template <class C_Image, class C_ImageOut, class C_ImageOffset>
int AbberationBlurFilter<C_Image, C_ImageOut, C_ImageOffset>::render(int step, int steps) {
  int status = host->status_ok();
  radius_x /= scale_x;
  radius_y /= scale_y;
  if (!(focus > 0)) focus = 0;
  if (focus > 1) focus = 1;
  // A source without pixels has nothing to blur (and its size would divide
  // the edge addressing by zero).
  if (!source.has_pixels() || output.data == nullptr) return status;

  Run& r = run_;
  r.step = step;
  r.steps = steps;
  r.W = source.width;
  r.H = source.height;
  r.rx = radius_x == radius_x ? radius_x : 0;  // NaN blurs nothing
  r.ry = radius_y == radius_y ? radius_y : 0;
  r.mode_x = checked_edge_mode(edge_mode_x);
  r.mode_y = checked_edge_mode(edge_mode_y);

  // Margin and line length in 64 bits. A margin of more than a few times the
  // longer side folds every line by its edge mode instead: time and memory
  // then follow the picture's size, not the radius.
  const int longer = r.W > r.H ? r.W : r.H;
  const double reach = 3 + (std::fabs(r.rx) > std::fabs(r.ry) ? std::fabs(r.rx) : std::fabs(r.ry));
  r.folded = !(reach <= 2.0 * longer + kLargestPlainMargin);
  if (r.folded) {
    r.rx = r.rx > kLargestFoldedRadius ? kLargestFoldedRadius : r.rx;
    r.ry = r.ry > kLargestFoldedRadius ? kLargestFoldedRadius : r.ry;
    r.rx = r.rx < -kLargestFoldedRadius ? -kLargestFoldedRadius : r.rx;
    r.ry = r.ry < -kLargestFoldedRadius ? -kLargestFoldedRadius : r.ry;
    r.margin = 0;
    r.line = 2 * longer + 1;  // one mirror period and its end
  } else {
    const int64_t m = static_cast<int64_t>(reach);
    r.margin = static_cast<int>(m);
    r.line = static_cast<int>(longer + 2 * m);
  }

  // Each band of rows or columns has a line of its own in each of the four
  // line buffers; there are never more bands than lines of the longer side.
  int count = 1;
  status = host->thread_count(&count, 0);
  if (status != host->status_ok()) return status;
  r.bands = count < longer ? count : longer;
  if (r.bands < 1) r.bands = 1;

  WorkBuffer decode_buffer(host, kLinearLightTableSize, 1, sizeof(float));
  WorkBuffer encode_buffer(host, kLinearLightTableSize, 1, sizeof(float));
  WorkBuffer work_buffer(host, r.W, r.H, sizeof(WorkFloat));
  WorkBuffer s_buffer(host, r.line, r.bands, 4 * sizeof(double));
  WorkBuffer t_buffer(host, r.line, r.bands, 4 * sizeof(double));
  WorkBuffer sb_buffer(host, r.line, r.bands, 4 * sizeof(double));
  WorkBuffer tb_buffer(host, r.line, r.bands, 4 * sizeof(double));
  if (!decode_buffer || !encode_buffer || !work_buffer || !s_buffer || !t_buffer || !sb_buffer ||
      !tb_buffer)
    return host->status_out_of_memory();

  r.decode = decode_buffer.as<float>();
  r.encode = encode_buffer.as<float>();
  fill_linear_light_tables<SourcePixel>(r.decode, r.encode, gamma_correction);
  r.lines = Line{s_buffer.as<double>(), t_buffer.as<double>(), sb_buffer.as<double>(),
                 tb_buffer.as<double>()};
  r.work = work_buffer.as<WorkFloat>();
  // Without an offset image every pixel of a pass has the pass's radius.
  r.constant_radius = !offset_image.valid || !offset_image.has_pixels();

  Task horizontal = Task::make<&AbberationBlurFilter::horizontal_band>(this);
  status = host->parallel_for(r.bands < r.H ? r.bands : r.H, &horizontal);
  if (status != host->status_ok()) return status;
  Task vertical = Task::make<&AbberationBlurFilter::vertical_band>(this);
  return host->parallel_for(r.bands < r.W ? r.bands : r.W, &vertical);
}

// Horizontal pass, one band of rows: source rows into the work image.
template <class C_Image, class C_ImageOut, class C_ImageOffset>
int AbberationBlurFilter<C_Image, C_ImageOut, C_ImageOffset>::horizontal_band(int thread_index,
                                                                              int thread_iterations,
                                                                              int threadID) {
  const Run& r = run_;
  const int W = r.W, H = r.H, margin = r.margin, mode_x = r.mode_x;
  const double rx = r.rx;
  const float* decode = r.decode;
  const bool constant_radius = r.constant_radius;
  WorkFloat* work = r.work;
  const Line l = band_line(thread_index);
  zero_line(l);
  int status = host->status_ok();
  const int64_t h_total = static_cast<int64_t>(H) * (static_cast<int64_t>(r.steps) + 1);
  const int step = r.step;
  const bool premultiplied = source.premultiplied;
  const bool gamma = gamma_correction;
  auto read_source = [&](const SourcePixel& px, double* slot) {
    double v[4] = {static_cast<double>(px.channel[Layout::red]),
                   static_cast<double>(px.channel[Layout::green]),
                   static_cast<double>(px.channel[Layout::blue]),
                   static_cast<double>(px.channel[Layout::alpha])};
    if (!premultiplied) {
      const double f = v[3] / kMax;
      v[0] *= f;
      v[1] *= f;
      v[2] *= f;
      if constexpr (kTables)
        for (int c = 0; c < 3; ++c)
          v[c] = decode[SourcePixel::table_index(v[c], kLinearLightTableSize)];
    } else if constexpr (kTables) {
      // Whole channel values: trunc(v / Max x 32767) in integers (the
      // quotient is never within 1 / Max of a whole number unless exact).
      for (int c = 0; c < 3; ++c)
        v[c] =
            decode[static_cast<uint32_t>(v[c]) * static_cast<uint32_t>(kLinearLightTableSize - 1) /
                   static_cast<uint32_t>(SourcePixel::Max)];
    }
    if constexpr (!kTables) {
      if (gamma)
        for (int c = 0; c < 3; ++c) v[c] = SourcePixel::to_linear_value(v[c]);
      for (double& c : v) c = finite_or_zero(c, kFloatChannelLimit);
    }
    slot[Layout::red] = v[0];
    slot[Layout::green] = v[1];
    slot[Layout::blue] = v[2];
    slot[Layout::alpha] = v[3];
  };
  const int first = band_start(thread_index, thread_iterations, H);
  const int end = band_start(thread_index + 1, thread_iterations, H);
  for (int y = first; y < end; ++y) {
    const int n = W;
    SourcePixel* row = source.row(y);
    auto store_work = [&](int x, double* c) {
      const int x0 = strip_start(x);
      WorkFloat* out = work + static_cast<std::ptrdiff_t>(x0) * H +
                       static_cast<std::ptrdiff_t>(y) * strip_width(x) + (x - x0);
      if constexpr (kTables)
        for (int k = 0; k < 3; ++k) c[k] = c[k] < 0 ? 0 : (c[k] > kMax ? kMax : c[k]);
      out->channel[Layout::red] = static_cast<float>(c[0]);
      out->channel[Layout::green] = static_cast<float>(c[1]);
      out->channel[Layout::blue] = static_cast<float>(c[2]);
      out->channel[Layout::alpha] = static_cast<float>(c[3]);
    };
    // Pixels x and x + 1 (x even) lie side by side in one strip.
    auto store_work_pair = [&](int x, const DoublePair* pair) {
      const int x0 = strip_start(x);
      WorkFloat* out = work + static_cast<std::ptrdiff_t>(x0) * H +
                       static_cast<std::ptrdiff_t>(y) * strip_width(x) + (x - x0);
      DoublePair c[4] = {pair[0], pair[1], pair[2], pair[3]};
      if constexpr (kTables)
        for (int k = 0; k < 3; ++k) c[k] = pick_greater(0, pick_less(kMax, c[k]));
      static_assert(
          Layout::red == 0 && Layout::green == 1 && Layout::blue == 2 && Layout::alpha == 3,
          "work pixels are stored red, green, blue, alpha");
      store_floats(c, out->channel, out[1].channel);
    };
    auto radius_h = [&](int x) { return pixel_radius(rx, x, y); };
    if (r.folded) {
      const FoldedLine f =
          fold_line(l, n, mode_x, [&](int q, double* v) { read_source(*source.at(row, q), v); });
      if (invert_gradient_x)
        folded_line_colours<true>(f, n, rx, constant_radius, radius_h, store_work);
      else
        folded_line_colours<false>(f, n, rx, constant_radius, radius_h, store_work);
    } else {
      const std::ptrdiff_t positions = static_cast<std::ptrdiff_t>(n) + 2 * margin;
      for (std::ptrdiff_t p = 0; p < positions; ++p) {
        int q = static_cast<int>(p - margin);
        if (q < 0 || q >= n) apply_edge_mode(&q, n, mode_x);
        double* slot = l.S + 4 * p;
        read_source(*source.at(row, q), slot);
        for (int c = 0; c < 4; c += 2) DoublePair::load(slot + c).store(l.Sb + 4 * p + c);
      }
      build_sums(l, positions);
      if (invert_gradient_x)
        line_colours<true>(l, W, margin, rx, constant_radius, radius_h, store_work, store_work_pair);
      else
        line_colours<false>(l, W, margin, rx, constant_radius, radius_h, store_work, store_work_pair);
    }
    status = host->progress(progress_value(y + static_cast<int64_t>(H) * step),
                            progress_value(h_total), threadID);
    if (status != host->status_ok()) return status;
  }

  return status;
}

// Vertical pass, one band of columns: work image columns into the output.
template <class C_Image, class C_ImageOut, class C_ImageOffset>
int AbberationBlurFilter<C_Image, C_ImageOut, C_ImageOffset>::vertical_band(int thread_index,
                                                                            int thread_iterations,
                                                                            int threadID) {
  const Run& r = run_;
  const int W = r.W, H = r.H, margin = r.margin, mode_y = r.mode_y;
  const double ry = r.ry;
  const float* encode = r.encode;
  const bool constant_radius = r.constant_radius;
  const WorkFloat* work = r.work;
  const Line l = band_line(thread_index);
  zero_line(l);
  int status = host->status_ok();
  const int64_t v_total = static_cast<int64_t>(W) * (static_cast<int64_t>(r.steps) + 1);
  const int step = r.step;
  const int first = band_start(thread_index, thread_iterations, W);
  const int end = band_start(thread_index + 1, thread_iterations, W);
  for (int x = first; x < end; ++x) {
    const int n = H;
    const int x0 = strip_start(x);
    const WorkFloat* column = work + static_cast<std::ptrdiff_t>(x0) * H + (x - x0);
    const std::ptrdiff_t sw = strip_width(x);
    // The four values of work pixel q of the column into `into`.
    auto load_work = [&](int q, double* into) {
      DoublePair v[2];
      load_floats(column[q * sw].channel, v);
      // A float mean beyond the float range was stored as infinity.
      if constexpr (!kTables)
        for (DoublePair& pair : v) pair = finite_or_zero(pair);
      v[0].store(into);
      v[1].store(into + 2);
    };
    FoldedLine f;
    if (r.folded) {
      f = fold_line(l, n, mode_y, load_work);
    } else {
      const std::ptrdiff_t positions = static_cast<std::ptrdiff_t>(n) + 2 * margin;
      for (std::ptrdiff_t p = 0; p < positions; ++p) {
        int q = static_cast<int>(p - margin);
        if (q < 0 || q >= n) apply_edge_mode(&q, n, mode_y);
        load_work(q, l.S + 4 * p);
        for (int c = 0; c < 4; c += 2) DoublePair::load(l.S + 4 * p + c).store(l.Sb + 4 * p + c);
      }
      build_sums(l, positions);
    }
    OutPixel* out = output.at(output.row(0), x);
    // Colour after the conversion to the output's curve: alpha raised,
    // straightened when the output wants it, stored; on to the next row.
    auto finish_output = [&](double* c) {
      // Alpha is raised to the brightest colour channel, at most Max.
      const double brightest =
          c[0] > c[1] ? (c[0] > c[2] ? c[0] : c[2]) : (c[1] > c[2] ? c[1] : c[2]);
      if (brightest > c[3])
        c[3] = brightest < OutPixel::max_value ? brightest : OutPixel::max_value;
      if (!output.premultiplied && c[3] > 0) {
        const double f = OutPixel::max_value / c[3];
        c[0] *= f;
        c[1] *= f;
        c[2] *= f;
      }
      out->channel[Layout::red] = store_channel<OutChannel>(c[0]);
      out->channel[Layout::green] = store_channel<OutChannel>(c[1]);
      out->channel[Layout::blue] = store_channel<OutChannel>(c[2]);
      out->channel[Layout::alpha] = store_channel<OutChannel>(c[3]);
      out = reinterpret_cast<OutPixel*>(reinterpret_cast<unsigned char*>(out) + output.row_stride);
    };
    auto store_output = [&](int, double* c) {
      for (int k = 0; k < 3; ++k) {
        if (c[k] < 0) c[k] = 0;
        if constexpr (kTables)
          if (c[k] > kMax) c[k] = kMax;
      }
      if constexpr (kTables) {
        for (int k = 0; k < 3; ++k)
          c[k] = encode[OutPixel::table_index(c[k], kLinearLightTableSize)];
      } else if (gamma_correction) {
        for (int k = 0; k < 3; ++k) c[k] = OutPixel::from_linear_value(c[k]);
      }
      finish_output(c);
    };
    // Two pixels: with tables, the clamps and the table positions of both
    // are computed together, lane by lane as above.
    auto store_output_pair = [&](int y, const DoublePair* pair) {
      if constexpr (kTables) {
        std::ptrdiff_t index[3][2];
        for (int k = 0; k < 3; ++k) {
          const DoublePair v = pick_less(kMax, pick_greater(0, pair[k]));
          // OutPixel::table_index: below or at 0 (or NaN) the first entry,
          // from the last position on the last entry.
          const DoublePair t = v / OutPixel::max_value * (kLinearLightTableSize - 1);
          whole_part(pick_less(kLinearLightTableSize - 1, pick_greater(t, 0)), &index[k][0],
                     &index[k][1]);
        }
        DoublePair c[4];
        for (int k = 0; k < 3; ++k) c[k] = DoublePair(encode[index[k][0]], encode[index[k][1]]);
        c[3] = pair[3];
        // finish_output on both lanes, each test as a lane mask.
        const DoublePair brightest =
            select_lt(c[1], c[0], pick_greater(c[0], c[2]), pick_greater(c[1], c[2]));
        c[3] = select_lt(c[3], brightest, pick_less(brightest, OutPixel::max_value), c[3]);
        if (!output.premultiplied) {
          // The quotient of a lane whose alpha is not above 0 is not used.
          const DoublePair f = OutPixel::max_value / c[3];
          for (int k = 0; k < 3; ++k) c[k] = select_lt(0, c[3], c[k] * f, c[k]);
        }
        // store_channel: not above 0 (or NaN) gives 0, from the top on the top.
        constexpr double top = static_cast<double>(std::numeric_limits<OutChannel>::max());
        std::ptrdiff_t v[4][2];
        for (int k = 0; k < 4; ++k)
          whole_part(pick_less(top, pick_greater(c[k], 0)), &v[k][0], &v[k][1]);
        OutPixel* second =
            reinterpret_cast<OutPixel*>(reinterpret_cast<unsigned char*>(out) + output.row_stride);
        out->channel[Layout::red] = static_cast<OutChannel>(v[0][0]);
        out->channel[Layout::green] = static_cast<OutChannel>(v[1][0]);
        out->channel[Layout::blue] = static_cast<OutChannel>(v[2][0]);
        out->channel[Layout::alpha] = static_cast<OutChannel>(v[3][0]);
        second->channel[Layout::red] = static_cast<OutChannel>(v[0][1]);
        second->channel[Layout::green] = static_cast<OutChannel>(v[1][1]);
        second->channel[Layout::blue] = static_cast<OutChannel>(v[2][1]);
        second->channel[Layout::alpha] = static_cast<OutChannel>(v[3][1]);
        out = reinterpret_cast<OutPixel*>(reinterpret_cast<unsigned char*>(second) +
                                          output.row_stride);
      } else {
        double c[4];
        for (int k = 0; k < 4; ++k) c[k] = pair[k].low();
        store_output(y, c);
        for (int k = 0; k < 4; ++k) c[k] = pair[k].high();
        store_output(y + 1, c);
      }
    };
    auto radius_v = [&](int y) { return pixel_radius(ry, x, y); };
    if (r.folded) {
      if (invert_gradient_y)
        folded_line_colours<true>(f, H, ry, constant_radius, radius_v, store_output);
      else
        folded_line_colours<false>(f, H, ry, constant_radius, radius_v, store_output);
    } else if (invert_gradient_y) {
      line_colours<true>(l, H, margin, ry, constant_radius, radius_v, store_output,
                         store_output_pair);
    } else {
      line_colours<false>(l, H, margin, ry, constant_radius, radius_v, store_output,
                          store_output_pair);
    }
    status =
        host->progress(progress_value(x + static_cast<int64_t>(W) + static_cast<int64_t>(W) * step),
                       progress_value(v_total), threadID);
    if (status != host->status_ok()) return status;
  }
  return status;
}
