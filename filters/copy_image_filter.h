// Copies one array into another with an integer shift, converting between
// premultiplied and straight colour where the two arrays differ.
#pragma once

#include <cstdint>

#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// How the output's premultiplied flag is set.
enum AlphaMode {
  // render copies the source's flag for this mode; an alpha_mode outside 0..2 leaves the output's
  // premultiplied flag as it was constructed.
  kAlphaFromSource = 0,
  kAlphaPremultiplied = 1,
  kAlphaStraight = 2,
};

template <class C_Image, class C_ImageOut>
class CopyImageFilter : public QuorvandelFilter {
 public:
  CopyImageFilter(QuorvandelHost* host, const C_Image& source, const C_ImageOut& output,
                  int alpha_mode, int shift_x, int shift_y)
      : host(host),
        source(source),
        output(output),
        alpha_mode(alpha_mode),
        shift_x(shift_x),
        shift_y(shift_y) {}

  virtual int render(int step, int steps) {
    this->step = step;
    this->steps = steps;
    // The flag is settled here, before parallel_for starts, so every row's render_chunk compares
    // against the same final output flag.
    if (alpha_mode == kAlphaFromSource)
      output.premultiplied = source.premultiplied;
    else if (alpha_mode == kAlphaPremultiplied)
      output.premultiplied = true;
    else if (alpha_mode == kAlphaStraight)
      output.premultiplied = false;
    Task task = Task::make<&CopyImageFilter::render_chunk>(this);
    return host->parallel_for(output.height, &task);
  }

  virtual int render_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    // With either array lacking pixels the row is left unwritten and no progress is reported for
    // it.
    if (source.data == nullptr || output.data == nullptr) return host->status_ok();
    const int y = thread_index;
    using SourcePixel = typename C_Image::Pixel;
    using OutPixel = typename C_ImageOut::Pixel;
    constexpr double max = OutPixel::max_value;

    // Columns [x_begin, x_end) of this row read the source; the rest lie outside.
    const int64_t sy = static_cast<int64_t>(y) + shift_y;
    int64_t x_begin = 0, x_end = 0;
    // Example: shift_x = -3, source width 10, output width 8 gives x_begin 3 and x_end 13, cut to
    // 8, so output columns 3..7 read source columns 0..4; shift_x = 4 gives columns 0..5 reading
    // source 4..9.
    if (source.width > 0 && sy >= 0 && sy < source.height) {
      x_begin = -static_cast<int64_t>(shift_x);
      x_end = x_begin + source.width;
      if (x_begin < 0) x_begin = 0;
      if (x_end > output.width) x_end = output.width;
      // A source lying wholly right of the output leaves x_end below x_begin; this makes the span
      // empty so no column reads it.
      if (x_end < x_begin) x_end = x_begin;
    }
    // At most one of the two holds; equal flags copy the channels unconverted.
    const bool premultiply = source.premultiplied != output.premultiplied && !source.premultiplied;
    const bool unpremultiply = source.premultiplied != output.premultiplied && source.premultiplied;

    const int width = output.width;
    const int out_stride = output.pixel_stride;
    const int in_stride = source.pixel_stride;
    unsigned char* out = reinterpret_cast<unsigned char*>(output.row(y));
    const unsigned char* in =
        x_end > x_begin ? reinterpret_cast<const unsigned char*>(source.at(
                              source.row(static_cast<int>(sy)), static_cast<int>(x_begin + shift_x)))
                        : nullptr;
    for (int x = 0; x < width; ++x, out += out_stride) {
      double r = 0, g = 0, b = 0, a = 1;  // outside: one channel unit of alpha
      if (x >= x_begin && x < x_end) {
        const SourcePixel& p = *reinterpret_cast<const SourcePixel*>(in);
        r = p.red();
        g = p.green();
        b = p.blue();
        a = p.alpha();
        in += in_stride;
      }
      // Integer outputs keep channels in 0..max, so the alpha factor below stays within 0..1;
      // float channels pass unclamped.
      if (OutPixel::integer_channels) {
        r = clamp(r, max);
        g = clamp(g, max);
        b = clamp(b, max);
        a = clamp(a, max);
      }
      if (premultiply) {
        // Example with max 255: a = 51 gives f = 0.2, so red 200 becomes 40.
        const double f = a / max;
        r *= f;
        g *= f;
        b *= f;
      } else if (unpremultiply && a > 0) {
        const double f = max / a;
        r *= f;
        g *= f;
        b *= f;
      }
      reinterpret_cast<OutPixel*>(out)->set(r, g, b, a);
    }
    // Row y of step s reports y + height * s out of height * steps, so progress runs on across all
    // steps.
    return host->progress(y + output.height * step, output.height * steps, threadID);
  }

  QuorvandelHost* host;
  C_Image source;
  C_ImageOut output;
  int alpha_mode;
  int shift_x;
  int shift_y;
  int step = 0;
  int steps = 1;

 private:
  // A NaN fails both comparisons and is returned unchanged.
  static double clamp(double v, double max) { return v < 0 ? 0 : (v > max ? max : v); }
};
