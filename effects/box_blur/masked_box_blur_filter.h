// Box blur whose window follows a mask: at every pixel the half sizes are the
// radii times |mask value - focus|, so the window shrinks to the pixel itself
// where the mask equals the focus. Every window is averaged from a summed-area
// table of the prepared source in constant time, whatever its size.
#pragma once

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "filters/edge_mode.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// Prepared pixel: the source pixel in double, colour premultiplied when the
// source is straight, then (with gamma correction) colour taken to linear
// light; alpha as stored. The table holds the sums of the prepared pixels of
// all rows 0..y and columns 0..x, four doubles per entry (red, green, blue,
// alpha), so that every window average is the sum of exactly the cells its
// edge modes map it to, with no rounding that grows across the frame.
//
// The table is built by rows (each row's running sums) and then by strips of
// columns (each entry plus the one above); the output rows are independent.
// Both run on the host's parallel loop; every value is computed by the same
// operations in the same order at any thread count.
template <class C_Image, class C_ImageOut, class C_ImageOffset>
class MaskedBoxBlurFilter : public QuorvandelFilter {
 public:
  explicit MaskedBoxBlurFilter(QuorvandelHost* host) : host(host) {}

  virtual int render(int step, int steps) {
    this->step = step;
    this->steps = steps;
    radius_x /= scale_x;
    radius_y /= scale_y;
    if (!source.has_pixels() || output.data == nullptr) return host->status_ok();
    int status = build_table();
    if (status == host->status_ok()) {
      Task task = Task::make<&MaskedBoxBlurFilter::output_chunk>(this);
      status = host->parallel_for(source.height, &task);
    }
    table_.reset();
    linear_lookup_.reset();
    return status;
  }

  // One sum of four channels.
  struct Sum {
    double c[4];  // red, green, blue, alpha
  };

  // Takes the table from the host and fills it, reporting progress per row.
  // Out of memory when it cannot be had.
  int build_table() {
    table_.emplace(host, source.width, source.height, sizeof(Sum));
    if (!*table_) {
      table_.reset();
      return host->status_out_of_memory();
    }
    if (!fill_linear_lookup()) {
      table_.reset();
      return host->status_out_of_memory();
    }
    mode_x_ = checked_edge_mode(edge_mode_x);
    mode_y_ = checked_edge_mode(edge_mode_y);
    Task rows = Task::make<&MaskedBoxBlurFilter::table_row_chunk>(this);
    int status = host->parallel_for(source.height, &rows);
    if (status != host->status_ok()) return status;
    Task columns = Task::make<&MaskedBoxBlurFilter::table_column_chunk>(this);
    return host->parallel_for(column_strips(), &columns);
  }

  // The sum of the prepared pixels of the cells in columns c0 + 1 .. c1 and
  // rows r0 + 1 .. r1 (c0 <= c1, r0 <= r1), each cell outside the source
  // taken from the pixel the edge modes map it to; the number of cells in
  // `count`. Needs the table.
  void span_sum(Sum* out, double* count, int64_t c0, int64_t c1, int64_t r0, int64_t r1) const {
    const int64_t W = source.width, H = source.height;
    *count = static_cast<double>(c1 - c0) * static_cast<double>(r1 - r0);
    for (double& v : out->c) v = 0;
    if (c1 <= c0 || r1 <= r0) return;
    if (c0 >= -1 && c1 < W && r0 >= -1 && r1 < H) {
      add_block(out, 1, c0, c1, r0, r1);
      return;
    }
    Piece px[kMaxPieces], py[kMaxPieces];
    const int nx = axis_pieces(px, c0, c1, W, mode_x_);
    const int ny = axis_pieces(py, r0, r1, H, mode_y_);
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) add_block(out, px[i].times * py[j].times, px[i].lo, px[i].hi, py[j].lo, py[j].hi);
  }

  // Average of the window [x0, x1 + 1) x [y0, y1 + 1) in pixel-edge
  // coordinates (pixel (c, r) covers [c, c + 1) x [r, r + 1)); every cell
  // counts with the area it shares with the window. The result stays
  // premultiplied and goes back from linear light with gamma correction.
  // The bounds must be finite and within +-2^52.
  void rectangle_average(Sum* a, double x0, double x1, double y0, double y1) const {
    const double fx0 = std::floor(x0), fx1 = std::floor(x1), fy0 = std::floor(y0), fy1 = std::floor(y1);
    const int64_t xi0 = static_cast<int64_t>(fx0), xi1 = static_cast<int64_t>(fx1);
    const int64_t yi0 = static_cast<int64_t>(fy0), yi1 = static_cast<int64_t>(fy1);
    const double wl = 1 - (x0 - fx0), wr = x1 - fx1, wt = 1 - (y0 - fy0), wb = y1 - fy1;

    Sum total, part;
    double g = 0, cells;
    span_sum(&total, &cells, xi0, xi1, yi0, yi1);
    g += cells;
    auto add_part = [&](double weight, int64_t c0, int64_t c1, int64_t r0, int64_t r1) {
      if (weight == 0) return;
      span_sum(&part, &cells, c0, c1, r0, r1);
      if (cells == 0) return;
      for (int k = 0; k < 4; ++k) total.c[k] += weight * part.c[k];
      g += weight * cells;
    };
    add_part(wl, xi0 - 1, xi0, yi0, yi1);
    add_part(wr, xi1, xi1 + 1, yi0, yi1);
    add_part(wt, xi0, xi1, yi0 - 1, yi0);
    add_part(wb, xi0, xi1, yi1, yi1 + 1);
    auto add_corner = [&](double weight, int64_t c, int64_t r) {
      if (weight == 0) return;
      double p[4];
      prepared(source.pixel(static_cast<int>(edge_index64(c, source.width, mode_x_)),
                            static_cast<int>(edge_index64(r, source.height, mode_y_))),
               p);
      for (int k = 0; k < 4; ++k) total.c[k] += weight * p[k];
      g += weight;
    };
    add_corner(wl * wt, xi0, yi0);
    add_corner(wr * wt, xi1 + 1, yi0);
    add_corner(wl * wb, xi0, yi1 + 1);
    add_corner(wr * wb, xi1 + 1, yi1 + 1);

    for (int k = 0; k < 4; ++k) a->c[k] = total.c[k] / g;
    if constexpr (SourcePixel::integer_channels) {
      for (double& v : a->c)
        if (v > kMax) v = kMax;
    } else if (a->c[3] > kMax) {
      a->c[3] = kMax;
    }
    if (gamma_correction)
      for (int k = 0; k < 3; ++k) a->c[k] = SourcePixel::from_linear_value(a->c[k]);
  }

  // The mask value at output pixel (x, y) on the 0..1 scale: 0 outside the
  // mask image and where it is not a finite number. Luminance is taken as
  // lum / Max x A / Max, in that order (other orders round differently).
  double mask_value(int x, int y) const {
    const int64_t mx = static_cast<int64_t>(x) + offset_dx, my = static_cast<int64_t>(y) + offset_dy;
    if (mx < 0 || my < 0 || mx >= offset_image.width || my >= offset_image.height) return 0;
    const OffsetPixel& p = offset_image.pixel(static_cast<int>(mx), static_cast<int>(my));
    if (offset_channel != 1) return finite_or_zero(p.offset_value(offset_channel));
    const double r = p.red(), g = p.green(), b = p.blue(), a = p.alpha();
    const double lum = (kLuminanceRed * r + kLuminanceGreen * g) + kLuminanceBlue * b;
    return finite_or_zero(lum / OffsetPixel::max_value * a / OffsetPixel::max_value);
  }

  int table_row_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int y = thread_index;
    const int W = source.width;
    Sum* row = table_row(y);
    const SourcePixel* in = source.row(y);
    double run[4] = {0, 0, 0, 0};
    for (int x = 0; x < W; ++x, in = source.next(const_cast<SourcePixel*>(in))) {
      double p[4];
      prepared(*in, p);
      for (int k = 0; k < 4; ++k) {
        run[k] += p[k];
        row[x].c[k] = run[k];
      }
    }
    const int64_t h = source.height;
    return host->progress(progress_value(step * 2 * h + y), progress_value(steps * 2 * h), threadID);
  }

  int table_column_chunk(int thread_index, int /*thread_iterations*/, int /*threadID*/) {
    const int first = thread_index * kStripColumns;
    const int end = first + kStripColumns < source.width ? first + kStripColumns : source.width;
    for (int y = 1; y < source.height; ++y) {
      const Sum* above = table_row(y - 1);
      Sum* row = table_row(y);
      for (int x = first; x < end; ++x)
        for (int k = 0; k < 4; ++k) row[x].c[k] += above[x].c[k];
    }
    return host->status_ok();
  }

  int output_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int y = thread_index;
    const int W = source.width;
    OutPixel* out = output.row(y);
    for (int x = 0; x < W; ++x, out = output.next(out)) {
      const double d = std::fabs(mask_value(x, y) - focus);
      const double hx = half_size(radius_x * d);
      const double hy = half_size(radius_y * d);
      Sum a;
      rectangle_average(&a, x - hx, x + hx, y - hy, y + hy);
      if (!output.premultiplied && a.c[3] > 0) {
        const double f = OutPixel::max_value / a.c[3];
        for (int k = 0; k < 3; ++k) a.c[k] *= f;
      }
      // Integer channels: saturated to 0..Max and truncated; float as it is.
      out->channel[OutLayout::red] = store_channel<OutChannel>(a.c[0]);
      out->channel[OutLayout::green] = store_channel<OutChannel>(a.c[1]);
      out->channel[OutLayout::blue] = store_channel<OutChannel>(a.c[2]);
      out->channel[OutLayout::alpha] = store_channel<OutChannel>(a.c[3]);
    }
    const int64_t h = source.height;
    return host->progress(progress_value(h + step * 2 * h + y), progress_value(steps * 2 * h), threadID);
  }

  QuorvandelHost* host;
  C_Image source;
  C_ImageOut output;          // at least as large as the source
  C_ImageOffset offset_image;  // the mask; must have pixels
  double radius_x = 0;        // render divides it by scale_x in place
  double radius_y = 0;        // render divides it by scale_y in place
  double scale_x = 1;
  double scale_y = 1;
  double focus = 0;  // mask value (0..1 scale) of the sharp pixels; not limited
  int edge_mode_x = kEdgeClamp;
  int edge_mode_y = kEdgeClamp;
  int offset_channel = 1;  // 1 luminance, 2 alpha, 3 red, 4 green, else blue
  bool gamma_correction = false;
  int offset_dx = 0;  // mask column = source column + offset_dx
  int offset_dy = 0;  // mask row = source row + offset_dy
  int step = 0;
  int steps = 1;

 private:
  using SourcePixel = typename C_Image::Pixel;
  using OutPixel = typename C_ImageOut::Pixel;
  using OutChannel = typename OutPixel::Channel;
  using OutLayout = typename OutPixel::Layout;
  using OffsetPixel = typename C_ImageOffset::Pixel;
  using Layout = typename SourcePixel::Layout;
  static constexpr double kMax = SourcePixel::max_value;
  static constexpr int kStripColumns = 64;
  // Half sizes beyond this reach past the image many million times over;
  // every window bound then still fits in 64 bits and keeps its fraction.
  static constexpr double kLargestHalfSize = 1099511627776.0;  // 2^40

  static double half_size(double h) {
    if (!(h > 0)) return 0;  // NaN too
    return h < kLargestHalfSize ? h : kLargestHalfSize;
  }


  int column_strips() const { return (source.width + kStripColumns - 1) / kStripColumns; }

  Sum* table_row(int y) const {
    return table_->as<Sum>() + static_cast<std::ptrdiff_t>(y) * source.width;
  }

  void prepared(const SourcePixel& px, double* p) const {
    p[0] = px.red();
    p[1] = px.green();
    p[2] = px.blue();
    p[3] = px.alpha();
    if (linear_lookup_) {
      // The same values as below, looked up by channel value (and alpha).
      const double* lookup = linear_lookup_->as<double>();
      if (!source.premultiplied) lookup += static_cast<size_t>(px.channel[Layout::alpha]) * (SourcePixel::Max + 1);
      for (int k = 0; k < 3; ++k) p[k] = lookup[static_cast<size_t>(p[k])];
      return;
    }
    if (!source.premultiplied) {
      const double f = p[3] / kMax;
      for (int k = 0; k < 3; ++k) p[k] *= f;
    }
    if (gamma_correction)
      for (int k = 0; k < 3; ++k) p[k] = SourcePixel::to_linear_value(p[k]);
    if constexpr (!SourcePixel::integer_channels)
      for (int k = 0; k < 4; ++k) p[k] = finite_or_zero(p[k], kFloatChannelLimit);
  }

  // With gamma correction on whole channel values, the prepared colour of
  // each value (premultiplied sources) or of each value and alpha (straight
  // 8-bit sources) is computed once. False when its buffer cannot be had.
  bool fill_linear_lookup() {
    linear_lookup_.reset();
    if constexpr (SourcePixel::integer_channels) {
      constexpr int64_t values = static_cast<int64_t>(SourcePixel::Max) + 1;
      const bool straight = !source.premultiplied;
      if (!gamma_correction || (straight && values > 256)) return true;
      const int64_t alphas = straight ? values : 1;
      linear_lookup_.emplace(host, values, alphas, sizeof(double));
      if (!*linear_lookup_) return false;
      double* lookup = linear_lookup_->as<double>();
      for (int64_t a = 0; a < alphas; ++a)
        for (int64_t v = 0; v < values; ++v) {
          double c = static_cast<double>(v);
          if (straight) c *= static_cast<double>(a) / kMax;
          lookup[a * values + v] = SourcePixel::to_linear_value(c);
        }
    }
    return true;
  }

  // Cells lo + 1 .. hi (within -1 .. size - 1 of the table), `times` over.
  struct Piece {
    int64_t lo, hi;
    double times;
  };
  static constexpr int kMaxPieces = 6;

  // The cells c0 + 1 .. c1 (c0 < c1) of one axis of `size` cells, reduced by
  // the edge mode to pieces inside the axis whose sums, each taken `times`
  // over, are the sum of the mapped cells.
  static int axis_pieces(Piece* out, int64_t c0, int64_t c1, int64_t size, int mode) {
    int n = 0;
    auto add = [&](int64_t lo, int64_t hi, double times) {
      if (hi > lo && times != 0) out[n++] = {lo, hi, times};
    };
    if (mode == kEdgeClamp) {
      const int64_t below = (c1 < -1 ? c1 : -1) - c0;  // cells below 0
      if (below > 0) add(-1, 0, static_cast<double>(below));
      add(c0 > -1 ? c0 : -1, c1 < size - 1 ? c1 : size - 1, 1);
      const int64_t beyond = c1 - (c0 > size - 1 ? c0 : size - 1);  // cells from size on
      if (beyond > 0) add(size - 2, size - 1, static_cast<double>(beyond));
      return n;
    }
    // Repeat has period size, mirror 2 size; whole periods take every cell
    // once (repeat) or twice (mirror).
    const int64_t period = mode == kEdgeMirror ? 2 * size : size;
    const int64_t length = c1 - c0;
    add(-1, size - 1, static_cast<double>(length / period) * (mode == kEdgeMirror ? 2 : 1));
    int64_t start = (c0 + 1) % period;
    if (start < 0) start += period;
    int64_t rest = length % period;
    // The rest runs from `start` on within the period, wrapping once at most;
    // each stretch of it is cut where the mirror turns back.
    while (rest > 0) {
      const int64_t run = start + rest <= period ? rest : period - start;
      const int64_t first = start, last = start + run - 1;  // within 0 .. period - 1
      if (mode == kEdgeMirror) {
        if (first < size) add(first - 1, last < size ? last : size - 1, 1);
        if (last >= size) {
          // Positions size .. 2 size - 1 read cells size - 1 down to 0.
          const int64_t a = first > size ? first : size;
          add(period - 1 - last - 1, period - 1 - a, 1);
        }
      } else {
        add(first - 1, last, 1);
      }
      rest -= run;
      start = 0;
    }
    return n;
  }

  // times x (T(c1, r1) - T(c1, r0) - T(c0, r1) + T(c0, r0)) added to out;
  // an index of -1 reads 0.
  void add_block(Sum* out, double times, int64_t c0, int64_t c1, int64_t r0, int64_t r1) const {
    double s[4];
    const Sum& a = table_row(static_cast<int>(r1))[c1];
    for (int k = 0; k < 4; ++k) s[k] = a.c[k];
    if (r0 >= 0) {
      const Sum& b = table_row(static_cast<int>(r0))[c1];
      for (int k = 0; k < 4; ++k) s[k] -= b.c[k];
    }
    if (c0 >= 0) {
      const Sum& c = table_row(static_cast<int>(r1))[c0];
      for (int k = 0; k < 4; ++k) s[k] -= c.c[k];
      if (r0 >= 0) {
        const Sum& d = table_row(static_cast<int>(r0))[c0];
        for (int k = 0; k < 4; ++k) s[k] += d.c[k];
      }
    }
    if (times == 1) {
      for (int k = 0; k < 4; ++k) out->c[k] += s[k];
    } else {
      for (int k = 0; k < 4; ++k) out->c[k] += times * s[k];
    }
  }

  std::optional<WorkBuffer> table_;
  std::optional<WorkBuffer> linear_lookup_;
  int mode_x_ = kEdgeClamp;
  int mode_y_ = kEdgeClamp;
};
