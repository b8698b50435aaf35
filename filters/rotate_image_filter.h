// Resamples a source array into an output array turned by an angle about the
// centres of the two arrays, bilinearly, with an edge mode for samples that fall
// outside the source.
#pragma once

#include <climits>
#include <cmath>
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

    OutPixel* out = output.row(y);
    for (int x = 0; x < output.width; ++x, out = output.next(out), u += cs, v += sn) {
      const double su = edge_position(u, sw, mode);
      const double sv = edge_position(v, sh, mode);
      const int x0 = static_cast<int>(su);
      const int y0 = static_cast<int>(sv);
      const double fx = su - x0;
      const double fy = sv - y0;
      const int x1 = x0 == last_x ? x0 : x0 + 1;
      const int y1 = y0 == last_y ? y0 : y0 + 1;
      SourcePixel* row0 = source.row(y0);
      SourcePixel* row1 = source.row(y1);
      const SourcePixel& p00 = *source.at(row0, x0);
      const SourcePixel& p10 = *source.at(row0, x1);
      const SourcePixel& p01 = *source.at(row1, x0);
      const SourcePixel& p11 = *source.at(row1, x1);
      const double w00 = (1 - fx) * (1 - fy);
      const double w10 = fx * (1 - fy);
      const double w11 = fx * fy;
      const double w01 = (1 - fx) * fy;
      double c[4];
      for (int k = 0; k < 4; ++k)
        c[k] = w00 * p00.channel[k] + w10 * p10.channel[k] + w11 * p11.channel[k] +
               w01 * p01.channel[k];
      out->set(c[Layout::red], c[Layout::green], c[Layout::blue], c[Layout::alpha]);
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
