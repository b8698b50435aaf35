// The blur of the glow mode "angular": every pixel's light decays
// exponentially along its row and its column, in four recursive passes (left
// to right, right to left, top to bottom, bottom to top). A single bright pixel
// becomes a cross with long arms and a faint diamond between them. The image
// is replaced in place by the result.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>

#include "effects/glow/glow_limits.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// The running values are floats: each step adds the next input in single
// precision, multiplies by the decay q = 1 - 1.08 / len in double precision
// and keeps the product as a float. The decays start from 0 at each border, so
// borders come out darker than the interior. The row passes are normalised by
// the series S = e1 + e2 + ... (e(k) = e(k-1) - e(k-1) / len, up to the first
// term at or below 0.0001), the column passes by 3 S.
template <class C_Image>
class GlowAngularFilter : public QuorvandelFilter {
 public:
  using Pixel = typename C_Image::Pixel;
  // The row result: four floats a pixel, top-down. A float host pixel has this
  // very layout, so a float host buffer can be lent as one.
  using Buffer = WorkArray<Pixel::Max>;

  explicit GlowAngularFilter(QuorvandelHost* host) : host(host) {}

  virtual int render(int step, int steps) {
    this->step = step;
    this->steps = steps;
    int status = host->status_ok();
    std::optional<WorkBuffer> own;
    if (buffer.data == nullptr) {
      own.emplace(host, image.width, image.height, sizeof(BufferPixel));
      if (!*own) return host->status_out_of_memory();
      buffer = make_top_down_array<Buffer>(own->get(), image.width, image.height, image.x_offset,
                                           image.y_offset);
      buffer.valid = true;
      buffer.premultiplied = true;
    }
    // Decay lengths, at least 2; the radius part is limited so that every
    // value stays finite.
    radius_x = glow_radius_limit(radius_x / (scale_x * 3)) + 2;
    radius_y = glow_radius_limit(radius_y / (scale_y * 3)) + 2;
    decay_x = -1.08 / radius_x;
    decay_y = -1.08 / radius_y;
    // The series depends on the length only: once per render.
    inverse_series_x = 1 / series(radius_x);
    column_factor = 1 / (3 * series(radius_y));

    if (image.has_pixels()) {
      Task passes[4] = {Task::make<&GlowAngularFilter::left_to_right_chunk>(this),
                        Task::make<&GlowAngularFilter::right_to_left_chunk>(this),
                        Task::make<&GlowAngularFilter::top_to_bottom_chunk>(this),
                        Task::make<&GlowAngularFilter::bottom_to_top_chunk>(this)};
      for (int k = 0; k < 4 && status == host->status_ok(); ++k)
        status = host->parallel_for(k < 2 ? image.height : image.width, &passes[k]);
    }
    if (own) buffer = Buffer();
    return status;
  }

  virtual int left_to_right_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int row = thread_index;
    float s[4] = {0, 0, 0, 0};
    Pixel* in = image.row(row);
    BufferPixel* out = buffer.row(row);
    for (int x = 0; x < image.width; ++x, in = image.next(in), out = buffer.next(out)) {
      for (int c = 0; c < 4; ++c) {
        s[c] = decay(static_cast<float>(s[c] + static_cast<float>(in->channel[c])), decay_x);
        out->channel[c] = s[c];
      }
    }
    const int64_t H = image.height;
    return host->progress(progress_value(row + 4 * H * step), progress_value(4 * H * steps), threadID);
  }

  virtual int right_to_left_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int row = thread_index;
    float g[4] = {0, 0, 0, 0};
    Pixel* in_row = image.row(row);
    BufferPixel* out_row = buffer.row(row);
    for (int x = image.width - 1, b = buffer.width - 1; x >= 0; --x, --b) {
      const Pixel& in = *image.at(in_row, x);
      BufferPixel& out = *buffer.at(out_row, b);
      for (int c = 0; c < 4; ++c) {
        g[c] = decay(static_cast<float>(g[c] + static_cast<float>(in.channel[c])), decay_x);
        out.channel[c] = static_cast<float>(static_cast<float>(out.channel[c] + g[c]) * inverse_series_x);
      }
    }
    const int64_t H = image.height;
    return host->progress(progress_value(H + 4 * H * step + row), progress_value(4 * H * steps), threadID);
  }

  virtual int top_to_bottom_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int column = thread_index;
    float s[4] = {0, 0, 0, 0};
    for (int r = 0; r < image.height; ++r) {
      const BufferPixel& in = *buffer.at(buffer.row(r), column);
      Pixel& out = *image.at(image.row(r), column);
      for (int c = 0; c < 4; ++c) {
        s[c] = decay(static_cast<float>(s[c] + in.channel[c]), decay_y);
        out.channel[c] = store_channel<Channel>(static_cast<float>(s[c] * column_factor));
      }
    }
    const int64_t W = image.width;
    return host->progress(progress_value(2 * W + 4 * W * step + column), progress_value(4 * W * steps), threadID);
  }

  virtual int bottom_to_top_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int column = thread_index;
    float e[4] = {0, 0, 0, 0};
    for (int r = image.height - 1, b = buffer.height - 1; r >= 0; --r, --b) {
      const BufferPixel& in = *buffer.at(buffer.row(b), column);
      Pixel& out = *image.at(image.row(r), column);
      for (int c = 0; c < 4; ++c) {
        e[c] = decay(static_cast<float>(e[c] + in.channel[c]), decay_y);
        const float add = static_cast<float>(e[c] * column_factor);
        if constexpr (Pixel::integer_channels) {
          float t = static_cast<float>(static_cast<float>(out.channel[c] + add) + 0.5);
          if (t > static_cast<float>(Pixel::Max)) t = static_cast<float>(Pixel::Max);
          out.channel[c] = store_channel<Channel>(t);
        } else {
          out.channel[c] = static_cast<Channel>(out.channel[c] + add);
        }
      }
    }
    const int64_t W = image.width;
    return host->progress(progress_value(3 * W + 4 * W * step + column), progress_value(4 * W * steps), threadID);
  }

  // e1 + e2 + ... for a decay length len: e0 = 1, e(k) = e(k-1) - e(k-1) / len,
  // up to and including the first term at or below 0.0001.
  static double series(double len) {
    double term = 1;
    double sum = 0;
    do {
      term = term - term / len;
      sum = sum + term;
    } while (term > 0.0001);
    return sum;
  }

  QuorvandelHost* host;
  C_Image image;
  Buffer buffer;
  double radius_x = 0;  // render turns it into the horizontal decay length
  double radius_y = 0;  // render turns it into the vertical decay length
  double scale_x = 1;
  double scale_y = 1;
  int step = 0;
  int steps = 1;

 private:
  using Channel = typename Pixel::Channel;
  using BufferPixel = typename Buffer::Pixel;

  static float decay(float s, double k) { return static_cast<float>(s + s * k); }

  static int progress_value(int64_t v) {
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
  }

  double decay_x = 0;
  double decay_y = 0;
  double inverse_series_x = 1;
  double column_factor = 1;
};
