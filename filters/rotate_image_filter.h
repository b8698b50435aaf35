// Resamples a source array into an output array turned by an angle about the
// centres of the two arrays, bilinearly, with an edge mode for samples that fall
// outside the source.
#pragma once

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "filters/edge_mode.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// C_Image is the array type of source and output; C_Pixel the double pixel of
// the depth, the precision the interpolation is done in. Colour and alpha are
// interpolated alike; the premultiplied flags are neither read nor changed.
template <class C_Image, class C_Pixel>
class RotateImageFilter : public QuorvandelFilter {
 public:
  explicit RotateImageFilter(QuorvandelHost* host) : host(host) {}
  RotateImageFilter(QuorvandelHost* host, const C_Image& source, const C_Image& output,
                    double angle, int edge_mode)
      : host(host), source(source), output(output), angle(angle), edge_mode(edge_mode) {}

  virtual int render(int step, int steps) {
    this->step = step;
    this->steps = steps;
    if (output.data == nullptr || output.width <= 0) return host->status_ok();
    // A source without pixels has nothing to sample: the output becomes
    // transparent black.
    if (!source.has_pixels()) {
      for (int y = 0; y < output.height; ++y) {
        OutPixel* out = output.row(y);
        for (int x = 0; x < output.width; ++x, out = output.next(out)) out->set(0, 0, 0, 0);
      }
      return host->status_ok();
    }
    Task task = Task::make<&RotateImageFilter::render_chunk>(this);
    return host->parallel_for(output.height, &task);
  }

  virtual int render_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int y = thread_index;
    const double sn = std::sin(angle);
    const double cs = std::cos(angle);
    const double sw = source.width, sh = source.height;
    const double w = output.width, h = output.height;
    const int mode = checked_edge_mode(edge_mode);
    const int last_x = source.width - 1, last_y = source.height - 1;

    // Position of column 0; each further column adds (cs, sn).
    double u = ((0 - cs * w) + sn * h) * 0.5 + 0.5 * sw - sn * y;
    double v = ((0 - sn * w) - cs * h) * 0.5 + 0.5 * sh + y * cs;

    const unsigned char* data = source.data;
    const std::ptrdiff_t row_stride = source.row_stride;
    const std::ptrdiff_t pixel_stride = source.pixel_stride;
    const int width = output.width;
    const int out_stride = output.pixel_stride;
    unsigned char* out = reinterpret_cast<unsigned char*>(output.row(y));
    for (int x = 0; x < width; ++x, out += out_stride, u += cs, v += sn) {
      const double su = edge_position(u, sw, mode);
      const double sv = edge_position(v, sh, mode);
      const int x0 = static_cast<int>(su);
      const int y0 = static_cast<int>(sv);
      const double fx = su - x0;
      const double fy = sv - y0;
      const int x1 = x0 == last_x ? x0 : x0 + 1;
      const int y1 = y0 == last_y ? y0 : y0 + 1;
      const unsigned char* row0 = data + y0 * row_stride;
      const unsigned char* row1 = data + y1 * row_stride;
      const SourcePixel& p00 = *reinterpret_cast<const SourcePixel*>(row0 + x0 * pixel_stride);
      const SourcePixel& p10 = *reinterpret_cast<const SourcePixel*>(row0 + x1 * pixel_stride);
      const SourcePixel& p01 = *reinterpret_cast<const SourcePixel*>(row1 + x0 * pixel_stride);
      const SourcePixel& p11 = *reinterpret_cast<const SourcePixel*>(row1 + x1 * pixel_stride);
      const double w00 = (1 - fx) * (1 - fy);
      const double w10 = fx * (1 - fy);
      const double w11 = fx * fy;
      const double w01 = (1 - fx) * fy;
      OutPixel& o = *reinterpret_cast<OutPixel*>(out);
#if defined(__SSE2__)
      // Integer channels: the same sum per channel, two channels at a time. No
      // value here can be NaN, so the order of the operands inside the pairs
      // cannot show. Float channels stay scalar, where a NaN keeps the sign the
      // scalar sum gives it.
      if constexpr (SourcePixel::integer_channels) {
        const ChannelPairs a = load_channel_pairs(p00);
        const ChannelPairs b = load_channel_pairs(p10);
        const ChannelPairs c = load_channel_pairs(p11);
        const ChannelPairs d = load_channel_pairs(p01);
        const __m128d k00 = _mm_set1_pd(w00), k10 = _mm_set1_pd(w10);
        const __m128d k11 = _mm_set1_pd(w11), k01 = _mm_set1_pd(w01);
        auto sum = [&](__m128d q00, __m128d q10, __m128d q11, __m128d q01) {
          return _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(k00, q00), _mm_mul_pd(k10, q10)),
                                       _mm_mul_pd(k11, q11)),
                            _mm_mul_pd(k01, q01));
        };
        store_channel_pairs(o, {sum(a.red_green, b.red_green, c.red_green, d.red_green),
                                sum(a.blue_alpha, b.blue_alpha, c.blue_alpha, d.blue_alpha)});
        continue;
      }
#endif
      double c[4];
      for (int k = 0; k < 4; ++k)
        c[k] = w00 * p00.channel[k] + w10 * p10.channel[k] + w11 * p11.channel[k] +
               w01 * p01.channel[k];
      o.set(c[Layout::red], c[Layout::green], c[Layout::blue], c[Layout::alpha]);
    }
    return host->progress(progress_value(y + static_cast<int64_t>(output.height) * step),
                          progress_value(static_cast<int64_t>(output.height) * steps), threadID);
  }

  // Where a coordinate t along an axis of `size` pixels samples the source. The
  // result always lies in 0 <= t < size; a non-finite coordinate samples 0.
  static double edge_position(double t, double size, int mode) {
    if (t >= 0 && t < size) return t;
    double r;
    if (mode == kEdgeMirror) {
      const double k = std::trunc(t / size);
      const double m = std::fmod(t, size);
      const bool even = std::fmod(k, 2.0) == 0;
      if (t < 0)
        r = even ? -m : m + size;
      else
        r = even ? m : size - m;
      if (r == size) r = size - 0.0001;
    } else if (mode == kEdgeRepeat) {
      const double m = std::fmod(t, size);
      if (t >= size)
        r = m;
      else
        r = m == 0 ? 0 : m + size;
      // A tiny negative t gives m + size rounded up to size itself.
      if (r == size) r = size - 0.0001;
    } else {
      r = t < 0 ? 0 : size - 1;
    }
    if (!(r >= 0 && r < size)) r = r >= size ? size - 1 : 0;
    return r;
  }

  QuorvandelHost* host;
  C_Image source;
  C_Image output;
  double angle = 0;
  int edge_mode = kEdgeClamp;
  int step = 0;
  int steps = 1;

 private:
  using SourcePixel = typename C_Image::Pixel;
  using OutPixel = typename C_Image::Pixel;
  using Layout = typename SourcePixel::Layout;

  static int progress_value(int64_t v) {
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
  }
};
