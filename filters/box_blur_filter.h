// Box blur with real-valued half-widths: the outermost row and column of the
// window count with the fractional part of the radius. Optionally in linear
// light; honours the premultiplied state of source and output.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "filters/edge_mode.h"
#include "filters/linear_light.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// C_Exact selects how colour goes to and from linear light:
//   1  to_linear on every pixel read and from_linear on every pixel written,
//      only with gamma correction;
//   0  through the decode table on read and the encode table on write, always
//      (without gamma correction the tables are identity ramps).
// Both forms fill the two tables. The blur runs on the calling thread, one
// output row after the other, with running sums whose cost per pixel does not
// depend on the radius.
template <class C_Image, class C_ImageOut, int C_Exact>
class BoxBlurFilter : public QuorvandelFilter {
 public:
  explicit BoxBlurFilter(QuorvandelHost* host) : host(host) {}
  BoxBlurFilter(QuorvandelHost* host, const C_Image& source, const C_ImageOut& output,
                double radius_x, double radius_y, double scale_x, double scale_y, int edge_mode_x,
                int edge_mode_y, bool gamma_correction)
      : host(host),
        source(source),
        output(output),
        radius_x(radius_x),
        radius_y(radius_y),
        scale_x(scale_x),
        scale_y(scale_y),
        edge_mode_x(edge_mode_x),
        edge_mode_y(edge_mode_y),
        gamma_correction(gamma_correction) {}

  virtual int render(int step, int steps);

  QuorvandelHost* host;
  C_Image source;
  C_ImageOut output;
  double radius_x = 0;  // render replaces it by radius_x / scale_x + 1
  double radius_y = 0;  // render replaces it by radius_y / scale_y + 1
  double scale_x = 1;
  double scale_y = 1;
  int edge_mode_x = kEdgeClamp;
  int edge_mode_y = kEdgeClamp;
  bool gamma_correction = false;

 private:
  using SourcePixel = typename C_Image::Pixel;
  using SourceChannel = typename SourcePixel::Channel;
  using OutPixel = typename C_ImageOut::Pixel;
  using OutChannel = typename OutPixel::Channel;
  using Layout = typename SourcePixel::Layout;
  static constexpr double kMax = SourcePixel::max_value;
  static constexpr int kTableLast = kLinearLightTableSize - 1;
  // Past this the fractional part of a radius is 0 and every index still fits
  // in 64 bits with room to spare.
  static constexpr double kLargestRadius = 4503599627370496.0;  // 2^52
  // Windows up to this long are summed one position after the other; only
  // longer ones, which a huge radius gives, take each row or column of the
  // image once with its count. That keeps the time bounded for any radius;
  // the counted sums differ from the one-by-one sums in the last bits only.
  static bool counted_window(int64_t i, int64_t size) {
    return 2 * i - 1 > 16 * size + 1024;
  }

  struct Sum {
    double c[4];  // red, green, blue, alpha
  };

  // Source pixels widened to double on their way into the sums.
  class Reader {
   public:
    Reader(const float* decode, bool gamma_correction, bool premultiplied)
        : decode_(decode), gamma_(gamma_correction), premultiplied_(premultiplied) {
      if constexpr (kByteChannels) {
        for (int v = 0; v < 256; ++v) {
          colour_[v] = convert(v);
          alpha_factor_[v] = v / kMax;
        }
      }
    }
    void read(const SourcePixel& p, double* out) const {
      const SourceChannel r = p.channel[Layout::red], g = p.channel[Layout::green],
                          b = p.channel[Layout::blue], a = p.channel[Layout::alpha];
      double f;
      if constexpr (kByteChannels) {
        out[0] = colour_[r];
        out[1] = colour_[g];
        out[2] = colour_[b];
        f = alpha_factor_[a];
      } else {
        out[0] = convert(r);
        out[1] = convert(g);
        out[2] = convert(b);
        f = a / kMax;
      }
      out[3] = a;
      if (!premultiplied_) {
        out[0] *= f;
        out[1] *= f;
        out[2] *= f;
      }
    }

   private:
    static constexpr bool kByteChannels =
        sizeof(SourceChannel) == 1 && SourcePixel::integer_channels;

    double convert(SourceChannel v) const {
      if constexpr (C_Exact == 1) {
        return gamma_ ? SourcePixel::to_linear_value(v) : static_cast<double>(v);
      } else if constexpr (SourcePixel::integer_channels) {
        // trunc(v / Max x 32767) of a whole channel value, in integers: the
        // quotient is never within 1 / Max of a whole number unless exact.
        return decode_[static_cast<uint32_t>(v) * static_cast<uint32_t>(kTableLast) /
                       static_cast<uint32_t>(SourcePixel::Max)];
      } else {
        return decode_[SourcePixel::table_index(v, kLinearLightTableSize)];
      }
    }

    const float* decode_;
    bool gamma_;
    bool premultiplied_;
    double colour_[kByteChannels ? 256 : 1];
    double alpha_factor_[kByteChannels ? 256 : 1];
  };

  // Maps an index outside 0..size-1 back into it by mode (clamp, mirror,
  // repeat), in 64 bits so that very large radii cannot wrap.
  static int64_t edge_index(int64_t i, int64_t size, int mode) {
    if (i >= 0 && i < size) return i;
    if (mode == kEdgeMirror) {
      const int64_t period = 2 * size;
      int64_t m = i % period;
      if (m < 0) m += period;
      return m < size ? m : period - 1 - m;
    }
    if (mode == kEdgeRepeat) {
      int64_t m = i % size;
      if (m < 0) m += size;
      return m;
    }
    return i < 0 ? 0 : size - 1;
  }

  static int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
  }
  // How many indices lo..hi that are congruent to i modulo period.
  static int64_t congruent_count(int64_t lo, int64_t hi, int64_t i, int64_t period) {
    return floor_div(hi - i, period) - floor_div(lo - 1 - i, period);
  }
  // How many of the indices lo..hi (lo <= hi) edge_index maps onto i.
  static double edge_count(int64_t lo, int64_t hi, int64_t i, int64_t size, int mode) {
    if (mode == kEdgeMirror)
      return static_cast<double>(congruent_count(lo, hi, i, 2 * size) +
                                 congruent_count(lo, hi, 2 * size - 1 - i, 2 * size));
    if (mode == kEdgeRepeat) return static_cast<double>(congruent_count(lo, hi, i, size));
    int64_t count = 0;
    if (i == 0 && lo < 0) count += (hi < 0 ? hi : -1) - lo + 1;
    if (i == size - 1 && hi >= size) count += hi - (lo > size ? lo : size) + 1;
    if (lo <= i && i <= hi) count += 1;
    return static_cast<double>(count);
  }

  static double window_radius(double r) {
    if (r != r) return 1;  // NaN: a one-pixel window
    if (r > kLargestRadius) return kLargestRadius;
    if (r < -kLargestRadius) return -kLargestRadius;
    return r;
  }

  static int progress_value(int64_t v) {
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
  }

  // Converts an averaged pixel (premultiplied, linear light) for the output
  // and stores it.
  void store(OutPixel& out, double r, double g, double b, double a, const float* encode) const {
    if constexpr (C_Exact == 1) {
      if (gamma_correction) {
        r = OutPixel::from_linear_value(r);
        g = OutPixel::from_linear_value(g);
        b = OutPixel::from_linear_value(b);
      }
    } else {
      r = encode[OutPixel::table_index(r, kLinearLightTableSize)];
      g = encode[OutPixel::table_index(g, kLinearLightTableSize)];
      b = encode[OutPixel::table_index(b, kLinearLightTableSize)];
    }
    if (!output.premultiplied && a > 0) {
      const double f = OutPixel::max_value / a;
      r *= f;
      g *= f;
      b *= f;
    }
    if constexpr (OutPixel::integer_channels) {
      // store_channel saturates to 0..Max and maps NaN to 0.
      out.channel[Layout::red] = store_channel<OutChannel>(r);
      out.channel[Layout::green] = store_channel<OutChannel>(g);
      out.channel[Layout::blue] = store_channel<OutChannel>(b);
      out.channel[Layout::alpha] = store_channel<OutChannel>(a);
    } else {
      // Float: colour only raised to 0, alpha limited to 0..Max.
      out.channel[Layout::red] = static_cast<OutChannel>(r < 0 ? 0 : r);
      out.channel[Layout::green] = static_cast<OutChannel>(g < 0 ? 0 : g);
      out.channel[Layout::blue] = static_cast<OutChannel>(b < 0 ? 0 : b);
      out.channel[Layout::alpha] =
          static_cast<OutChannel>(a < 0 ? 0 : (a > OutPixel::max_value ? OutPixel::max_value : a));
    }
  }
};

template <class C_Image, class C_ImageOut, int C_Exact>
int BoxBlurFilter<C_Image, C_ImageOut, C_Exact>::render(int step, int steps) {
  int status = host->status_ok();
  radius_x = radius_x / scale_x + 1;
  radius_y = radius_y / scale_y + 1;
  // A source without pixels has nothing to blur (and its size would divide
  // the edge addressing by zero).
  if (!source.has_pixels() || output.data == nullptr) return status;

  const int W = source.width;
  const int H = source.height;
  const double rx = window_radius(radius_x);
  const double ry = window_radius(radius_y);
  const int64_t ix = static_cast<int64_t>(rx);
  const int64_t iy = static_cast<int64_t>(ry);
  const double fx = rx - ix, gx = 1 - fx;
  const double fy = ry - iy, gy = 1 - fy;
  const double n = (1 / (2 * rx - 1)) * (1 / (2 * ry - 1));
  const int mode_x = checked_edge_mode(edge_mode_x);
  const int mode_y = checked_edge_mode(edge_mode_y);

  // The column sums block also holds, per column, the weight of that column in
  // a window longer than the image, the column each slide reads and the four
  // converted source rows of the row slide.
  constexpr int kColumnBytes = sizeof(Sum) + sizeof(double) + 2 * sizeof(int32_t) + 4 * sizeof(Sum);
  const int columns = W < INT_MAX ? W + 1 : -1;
  WorkBuffer decode_buffer(host, kLinearLightTableSize, 1, sizeof(float));
  WorkBuffer encode_buffer(host, kLinearLightTableSize, 1, sizeof(float));
  WorkBuffer sums_buffer(host, columns, 1, kColumnBytes);
  if (!decode_buffer || !encode_buffer || !sums_buffer) return host->status_out_of_memory();

  float* decode = decode_buffer.as<float>();
  float* encode = encode_buffer.as<float>();
  fill_linear_light_tables<SourcePixel>(decode, encode, gamma_correction);

  Sum* S = sums_buffer.as<Sum>();
  Sum* row_a = S + W;  // converted source rows i - iy, i - iy + 1, i + iy, i + iy + 1
  Sum* row_b = row_a + W;
  Sum* row_c = row_b + W;
  Sum* row_d = row_c + W;
  double* column_weight = reinterpret_cast<double*>(row_d + W);
  int32_t* left = reinterpret_cast<int32_t*>(column_weight + W);  // column of k - ix, k = 0..W
  int32_t* right = left + (W + 1);                                // column of k + ix, k = 0..W
  std::memset(static_cast<void*>(S), 0, sizeof(Sum) * static_cast<size_t>(W));
  for (int k = 0; k <= W; ++k) {
    left[k] = static_cast<int32_t>(edge_index(k - ix, W, mode_x));
    right[k] = static_cast<int32_t>(edge_index(k + ix, W, mode_x));
  }
  const bool wide_x = counted_window(ix, W);
  if (wide_x)
    for (int k = 0; k < W; ++k) column_weight[k] = edge_count(1 - ix, ix - 1, k, W, mode_x);
  const int64_t first_x = edge_index(-ix, W, mode_x);
  const int64_t last_x = edge_index(ix, W, mode_x);

  const Reader reader(decode, gamma_correction, source.premultiplied);
  // Adds a source row to the column sums, plain or times a weight.
  auto add_row = [&](int64_t row, double weight, bool weighted) {
    SourcePixel* in = source.row(static_cast<int>(row));
    double p[4];
    for (int k = 0; k < W; ++k, in = source.next(in)) {
      reader.read(*in, p);
      for (int c = 0; c < 4; ++c) S[k].c[c] += weighted ? weight * p[c] : p[c];
    }
  };

  auto convert_row = [&](int64_t row, Sum* into) {
    SourcePixel* in = source.row(static_cast<int>(row));
    for (int k = 0; k < W; ++k, in = source.next(in)) reader.read(*in, into[k].c);
  };

  // Prime the column sums with the window of output row 0.
  const int64_t progress_total = 2 * static_cast<int64_t>(H) * steps;
  const int64_t progress_base = 2 * static_cast<int64_t>(H) * step;
  if (counted_window(iy, H)) {
    for (int r = 0; r < H; ++r) {
      const double weight = edge_count(1 - iy, iy - 1, r, H, mode_y);
      if (weight != 0) add_row(r, weight, true);
      status = host->progress(progress_value(progress_base + r - (H - 1)),
                              progress_value(progress_total), 0);
      if (status != host->status_ok()) return status;
    }
  } else {
    for (int64_t j = 1 - iy; j <= iy - 1; ++j) {
      add_row(edge_index(j, H, mode_y), 1, false);
      status = host->progress(progress_value(progress_base + j), progress_value(progress_total), 0);
      if (status != host->status_ok()) return status;
    }
  }
  add_row(edge_index(-iy, H, mode_y), fy, true);
  add_row(edge_index(iy, H, mode_y), fy, true);

  for (int i = 0; i < H; ++i) {
    // Horizontal window of column 0.
    double A[4] = {0, 0, 0, 0};
    if (wide_x) {
      for (int k = 0; k < W; ++k)
        for (int c = 0; c < 4; ++c) A[c] += column_weight[k] * S[k].c[c];
    } else {
      for (int64_t q = 1 - ix; q <= ix - 1; ++q) {
        const Sum& s = S[edge_index(q, W, mode_x)];
        for (int c = 0; c < 4; ++c) A[c] += s.c[c];
      }
    }
    for (int c = 0; c < 4; ++c) A[c] += fx * S[first_x].c[c];
    for (int c = 0; c < 4; ++c) A[c] += fx * S[last_x].c[c];

    OutPixel* out = output.row(i);
    for (int k = 0; k < W; ++k, out = output.next(out)) {
      store(*out, A[0] * n, A[1] * n, A[2] * n, A[3] * n, encode);
      const Sum& s0 = S[left[k]];
      const Sum& s1 = S[left[k + 1]];
      const Sum& s2 = S[right[k]];
      const Sum& s3 = S[right[k + 1]];
      for (int c = 0; c < 4; ++c)
        A[c] += -fx * s0.c[c] - gx * s1.c[c] + gx * s2.c[c] + fx * s3.c[c];
    }

    // Slide the column sums one row down. Rows i - iy + 1 and i + iy + 1 are
    // rows i + 1 - iy and i + 1 + iy of the next slide, so each row is
    // converted once on its way in and once on its way out.
    if (i == 0) {
      convert_row(edge_index(i - iy, H, mode_y), row_a);
      convert_row(edge_index(i + iy, H, mode_y), row_c);
    }
    convert_row(edge_index(i - iy + 1, H, mode_y), row_b);
    convert_row(edge_index(i + iy + 1, H, mode_y), row_d);
    for (int k = 0; k < W; ++k)
      for (int c = 0; c < 4; ++c)
        S[k].c[c] +=
            -fy * row_a[k].c[c] - gy * row_b[k].c[c] + gy * row_c[k].c[c] + fy * row_d[k].c[c];
    std::swap(row_a, row_b);
    std::swap(row_c, row_d);

    status = host->progress(progress_value(static_cast<int64_t>(H) + progress_base + i),
                            progress_value(progress_total), 0);
    if (status != host->status_ok()) return status;
  }
  return status;
}
