// The blur of the glow mode "standard": a separable tent (triangle) kernel of
// real-valued radius, rows into a buffer image, then columns of the buffer into
// the target, both with running sums so the cost per pixel does not depend on
// the radius.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>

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
    const int W = pass_input.width;
    Pixel* in = pass_input.row(row);
    Pixel* out = pass_output.row(row);
    blur_line(W, radius_x, kEdgeMirror, [&](int x) -> const Pixel& { return *pass_input.at(in, x); },
              [&](int x, const double* c) {
                Pixel& p = *pass_output.at(out, x);
                for (int k = 0; k < 4; ++k) p.channel[k] = store_channel<Channel>(c[k]);
              });
    const int64_t H = pass_input.height;
    return host->progress(progress_value(row + 2 * H * step), progress_value(2 * H * steps), threadID);
  }

  int vertical_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int column = thread_index;
    const int H = pass_output.height;
    blur_line(H, radius_y, checked_edge_mode(edge_mode),
              [&](int y) -> const Pixel& { return *pass_input.at(pass_input.row(y), column); },
              [&](int y, const double* c) {
                Pixel& p = *pass_output.at(pass_output.row(y), column);
                for (int k = 0; k < 4; ++k) p.channel[k] = store_channel<Channel>(Pixel::integer_channels ? c[k] + 0.5 : c[k]);
              });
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

  // Index k of a line of n pixels mapped into it by mode, in 64 bits.
  static int64_t edge_index(int64_t k, int64_t n, int mode) {
    if (k >= 0 && k < n) return k;
    if (mode == kEdgeMirror) {
      const int64_t period = 2 * n;
      int64_t m = k % period;
      if (m < 0) m += period;
      return m < n ? m : period - 1 - m;
    }
    if (mode == kEdgeRepeat) {
      int64_t m = k % n;
      if (m < 0) m += n;
      return m;
    }
    return k < 0 ? 0 : n - 1;
  }

  // One row or column of n pixels: read(k) gives pixel k (0 <= k < n), write(k,
  // channels) takes the result. Reads outside the line go through the edge mode.
  template <class Read, class Write>
  static void blur_line(int n, double r, int mode, Read read, Write write) {
    if (n <= 0) return;
    const int i = static_cast<int>(r);
    const double f = r - i;
    const double triangle = static_cast<double>(i) * (i + 1) * 0.5;  // 0 + 1 + ... + i
    const double weights = (i + 1) + (2.0 * i + 1) * (f - 0.5) + f + 2 * triangle;
    const double inverse = 1 / weights;
    const double half_f = f / 2;
    auto at = [&](int64_t k) -> const Pixel& { return read(static_cast<int>(edge_index(k, n, mode))); };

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
    double result[4];
    for (int x = 0; x < n; ++x) {
      const int64_t x64 = x;
      const Pixel& entering = at(x64 + i + 1);
      const Pixel& outer_left = at(x64 - i - 1);
      const Pixel& centre_next = at(x64 + 1);
      const Pixel& leaving = at(x64 - i);
      for (int c = 0; c < 4; ++c) {
        const double e = entering.channel[c];
        const double o = outer_left.channel[c];
        result[c] = (T[c] + half_f * (e + o) + (f - 0.5) * B[c]) * inverse;
        // Slide one pixel on.
        const double cn = centre_next.channel[c];
        const double lv = leaving.channel[c];
        T[c] = T[c] - L[c] + R[c] + e;
        B[c] = B[c] + e - lv;
        L[c] = L[c] + cn - lv;
        R[c] = R[c] + e - cn;
      }
      write(x, result);
    }
  }
};
