// The blur of the glow mode "standard": a separable tent (triangle) kernel of
// real-valued radius, rows into a buffer image, then columns of the buffer into
// the target, both with running sums so the cost per pixel does not depend on
// the radius.
#pragma once

#include <emmintrin.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include "effects/glow/glow_limits.h"
#include "filters/edge_mode.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// Tent of radius r = i + f (i integer, 0 <= f < 1): weight r + 0.5 - |d| for
// |d| <= i, f / 2 at |d| = i + 1, 0 beyond; the weighted sum is divided by the
// sum of the weights. The horizontal pass always mirrors at the row ends; the
// vertical pass reads rows outside the image by edge_mode. Stores: the
// horizontal pass truncates into integer channels, the vertical pass rounds
// half up; float channels take the nearest float.
template <class C_Image>
class GlowFilter : public QuorvandelFilter {
 public:
  explicit GlowFilter(QuorvandelHost* host) : host(host) {}

  virtual int render(int step, int steps) {
    this->step = step;
    this->steps = steps;
    // Radii in image pixels, limited so that every pass stays finite and fast.
    radius_x = glow_radius_limit(radius_x / scale_x);
    radius_y = glow_radius_limit(radius_y / scale_y);
    if (!source.has_pixels()) return host->status_ok();

    // A buffer given by the caller is used and not released; one taken here
    // goes back with `own` on every way out.
    std::optional<WorkBuffer> own;
    if (buffer.data == nullptr) {
      own.emplace(host, source.width, source.height, sizeof(Pixel));
      if (!*own) return host->status_out_of_memory();
      buffer = make_bottom_up_array<C_Image>(own->get(), source.width, source.height, source.x_offset,
                                             source.y_offset);
      buffer.valid = true;
      buffer.premultiplied = true;
    }

    pass_input = source;
    pass_output = buffer;
    Task horizontal = Task::make<&GlowFilter::horizontal_chunk>(this);
    int status = host->parallel_for(source.height, &horizontal);
    if (status == host->status_ok()) {
      pass_input = buffer;
      pass_output = output.data != nullptr ? output : source;
      Task vertical = Task::make<&GlowFilter::vertical_chunk>(this);
      status = host->parallel_for(source.width, &vertical);
    }
    if (own) buffer = C_Image();
    return status;
  }

  int horizontal_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int row = thread_index;
    blur_line<false>(pass_input.width, radius_x, kEdgeMirror, pass_input.row_bytes(row), pass_input.pixel_stride,
                     pass_output.row_bytes(row), pass_output.pixel_stride);
    const int64_t H = pass_input.height;
    return host->progress(progress_value(row + 2 * H * step), progress_value(2 * H * steps), threadID);
  }

  int vertical_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int column = thread_index;
    const int H = pass_output.height;
    if (H > 0)
      blur_line<true>(H, radius_y, checked_edge_mode(edge_mode),
                      pass_input.row_bytes(0) + static_cast<std::ptrdiff_t>(column) * pass_input.pixel_stride,
                      pass_input.row_stride,
                      pass_output.row_bytes(0) + static_cast<std::ptrdiff_t>(column) * pass_output.pixel_stride,
                      pass_output.row_stride);
    const int64_t W = pass_output.width;
    return host->progress(progress_value(2 * W * step + W + column), progress_value(2 * W * steps), threadID);
  }

  QuorvandelHost* host;
  C_Image source;
  C_Image buffer;
  C_Image output;
  double radius_x = 0;
  double radius_y = 0;
  int edge_mode = kEdgeMirror;
  double scale_x = 1;
  double scale_y = 1;
  C_Image pass_input;
  C_Image pass_output;
  int step = 0;
  int steps = 1;

 private:
  using Pixel = typename C_Image::Pixel;
  using Channel = typename Pixel::Channel;

  static int progress_value(int64_t v) {
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
  }

  static_assert(sizeof(Pixel) == 4 * sizeof(Channel), "four packed channels");
  static_assert(std::is_same<Channel, unsigned char>::value || std::is_same<Channel, unsigned short>::value ||
                    std::is_same<Channel, float>::value,
                "8-bit, 16-bit or float channels");

  // The four channels of a pixel widened to double: channels 0 and 1 in lo,
  // 2 and 3 in hi.
  struct Quad {
    __m128d lo, hi;
  };

  static Quad load_quad(const unsigned char* p) {
    const ChannelPairs c = load_channel_pairs(*reinterpret_cast<const Pixel*>(p));
    return {c.red_green, c.blue_alpha};
  }

  // store_channel of each lane, after + 0.5 in integer channels when C_Round.
  template <bool C_Round>
  static void store_quad(unsigned char* p, Quad v) {
    if constexpr (C_Round && !std::is_same<Channel, float>::value) {
      const __m128d half = _mm_set1_pd(0.5);
      v.lo = _mm_add_pd(v.lo, half);
      v.hi = _mm_add_pd(v.hi, half);
    }
    store_channel_pairs(*reinterpret_cast<Pixel*>(p), ChannelPairs{v.lo, v.hi});
  }

  // One row or column of n pixels: pixel k (0 <= k < n) of the line is read at
  // in + k * in_step and its result written at out + k * out_step (byte
  // steps). Reads outside the line go through the edge mode. C_Round: the
  // store of the vertical pass, rounding half up into integer channels.
  template <bool C_Round>
  static void blur_line(int n, double r, int mode, const unsigned char* in, std::ptrdiff_t in_step,
                        unsigned char* out, std::ptrdiff_t out_step) {
    if (n <= 0) return;
    const int i = static_cast<int>(r);
    const double f = r - i;
    const double triangle = static_cast<double>(i) * (i + 1) * 0.5;  // 0 + 1 + ... + i
    const double weights = (i + 1) + (2.0 * i + 1) * (f - 0.5) + f + 2 * triangle;
    const double inverse = 1 / weights;
    const double half_f = f / 2;
    const double f_less_half = f - 0.5;
    auto at = [&](int64_t k) -> const Pixel& {
      return *reinterpret_cast<const Pixel*>(in + static_cast<std::ptrdiff_t>(edge_index64(k, n, mode)) * in_step);
    };

    // Box B, left half L (x - i .. x), right half R (x + 1 .. x + i) and
    // tent T around x = 0.
    double B[4] = {0, 0, 0, 0}, L[4] = {0, 0, 0, 0}, R[4] = {0, 0, 0, 0}, T[4] = {0, 0, 0, 0};
    for (int64_t d = -i; d <= i; ++d) {
      const double weight = static_cast<double>(i + 1 - (d < 0 ? -d : d));
      const Pixel& p = at(d);
      for (int c = 0; c < 4; ++c) {
        const double v = p.channel[c];
        B[c] += v;
        T[c] += weight * v;
        if (d <= 0)
          L[c] += v;
        else
          R[c] += v;
      }
    }
    // The sums in registers, two channels a register (lanes 0 1 and 2 3);
    // every lane does the arithmetic of its channel as written above.
    Quad t = {_mm_loadu_pd(T), _mm_loadu_pd(T + 2)};
    Quad box = {_mm_loadu_pd(B), _mm_loadu_pd(B + 2)};
    Quad left = {_mm_loadu_pd(L), _mm_loadu_pd(L + 2)};
    Quad right = {_mm_loadu_pd(R), _mm_loadu_pd(R + 2)};
    const __m128d half_f2 = _mm_set1_pd(half_f);
    const __m128d f_less_half2 = _mm_set1_pd(f_less_half);
    const __m128d inverse2 = _mm_set1_pd(inverse);
    // Result at one position, then the sums slide one pixel on.
    auto slide = [&](const unsigned char* entering, const unsigned char* outer_left, const unsigned char* centre_next,
                     const unsigned char* leaving, unsigned char* target) __attribute__((always_inline)) {
      const Quad e = load_quad(entering);
      const Quad o = load_quad(outer_left);
      const Quad cn = load_quad(centre_next);
      const Quad lv = load_quad(leaving);
      const Quad result = {
          _mm_mul_pd(_mm_add_pd(_mm_add_pd(t.lo, _mm_mul_pd(half_f2, _mm_add_pd(e.lo, o.lo))),
                                _mm_mul_pd(f_less_half2, box.lo)),
                     inverse2),
          _mm_mul_pd(_mm_add_pd(_mm_add_pd(t.hi, _mm_mul_pd(half_f2, _mm_add_pd(e.hi, o.hi))),
                                _mm_mul_pd(f_less_half2, box.hi)),
                     inverse2)};
      t.lo = _mm_add_pd(_mm_add_pd(_mm_sub_pd(t.lo, left.lo), right.lo), e.lo);
      t.hi = _mm_add_pd(_mm_add_pd(_mm_sub_pd(t.hi, left.hi), right.hi), e.hi);
      box.lo = _mm_sub_pd(_mm_add_pd(box.lo, e.lo), lv.lo);
      box.hi = _mm_sub_pd(_mm_add_pd(box.hi, e.hi), lv.hi);
      left.lo = _mm_sub_pd(_mm_add_pd(left.lo, cn.lo), lv.lo);
      left.hi = _mm_sub_pd(_mm_add_pd(left.hi, cn.hi), lv.hi);
      right.lo = _mm_sub_pd(_mm_add_pd(right.lo, e.lo), cn.lo);
      right.hi = _mm_sub_pd(_mm_add_pd(right.hi, e.hi), cn.hi);
      store_quad<C_Round>(target, result);
    };
    auto slide_at_edge = [&](int x) {
      const int64_t x64 = x;
      auto address = [&](int64_t k) {
        return in + static_cast<std::ptrdiff_t>(edge_index64(k, n, mode)) * in_step;
      };
      slide(address(x64 + i + 1), address(x64 - i - 1), address(x64 + 1), address(x64 - i),
            out + static_cast<std::ptrdiff_t>(x) * out_step);
    };
    // Positions whose four reads all lie inside the line: i + 1 <= x < n - 1 - i.
    const int64_t inner_first = static_cast<int64_t>(i) + 1;
    const int64_t inner_end = static_cast<int64_t>(n) - 1 - i;
    int x = 0;
    if (inner_first < inner_end) {
      for (; x < inner_first; ++x) slide_at_edge(x);
      const std::ptrdiff_t entering_offset = static_cast<std::ptrdiff_t>(i + 1) * in_step;
      const std::ptrdiff_t leaving_offset = -static_cast<std::ptrdiff_t>(i) * in_step;
      const unsigned char* centre = in + static_cast<std::ptrdiff_t>(x) * in_step;
      unsigned char* target = out + static_cast<std::ptrdiff_t>(x) * out_step;
      for (; x < inner_end; ++x, centre += in_step, target += out_step)
        slide(centre + entering_offset, centre - entering_offset, centre + in_step, centre + leaving_offset, target);
    }
    for (; x < n; ++x) slide_at_edge(x);
  }
};
