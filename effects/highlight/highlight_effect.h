// The highlight bloom's render object: the selected picture parts in one
// float work array, turned into streaks in place, then shaped by amount,
// gamma, channel gains and colour bias and blended over the source.
#pragma once

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "effects/highlight/highlight_filter.h"
#include "effects/highlight/highlight_parameters.h"
#include "filters/blend_mode.h"
#include "filters/copy_image_filter.h"
#include "filters/hsl_range_selection_filter.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"
#include "filters/ray_filter_support.h"

// Both template arguments are the host array type of the render's depth.
template <class C_Image, class C_ImageMult = C_Image>
class HighlightEffect : public QuorvandelFilter {
 public:
  using Pixel = typename C_Image::Pixel;
  using DoublePixel = typename Pixel::DoublePixel;
  using Work = WorkArray<Pixel::Max>;
  static constexpr bool kFloat = !Pixel::integer_channels;
  static constexpr double kMax = Pixel::max_value;

  explicit HighlightEffect(QuorvandelHost* host) : host(host) {}

  // The whole frame; step and steps are not used: the stages report
  // themselves as steps of three.
  virtual int render(int /*step*/, int /*steps*/) {
    const int w = output.width;
    const int h = output.height;
    work_buffer = nullptr;
    gamma_table = nullptr;
    if (output.data == nullptr || w <= 0 || h <= 0) return host->status_ok();

    // The 8- and 16-bit instances work in a buffer of their own, taken (with
    // the gamma table) whatever the frame shows and given back on every way
    // out; the float instance works in the output image itself. Rows are
    // addressed with an int stride, so wider frames cannot be had.
    std::optional<WorkBuffer> work_memory, table_memory;
    if (!kFloat) {
      work_memory.emplace(host, static_cast<std::int64_t>(w) * 16 <= INT_MAX ? w : -1, h, 16);
      table_memory.emplace(host, kGammaTableSize, 1, sizeof(float));
      if (!*work_memory || !*table_memory) return host->status_out_of_memory();
      work_buffer = work_memory->get();
      gamma_table = table_memory->as<float>();
      fill_gamma_table_single_power<Pixel>(gamma_table, inverse_gamma);
      work = make_top_down_array<Work>(work_buffer, w, h, output.x_offset, output.y_offset);
      work.pixel_aspect = 1.0;
      work.valid = true;
    } else {
      work = make_top_down_array<Work>(output.data, w, h, output.x_offset, output.y_offset);
      work.row_stride = output.row_stride;
      work.pixel_aspect = output.pixel_aspect;
      work.valid = output.valid;
    }
    work.premultiplied = true;

    const int status = run_stages();
    work = Work();
    work_buffer = nullptr;
    gamma_table = nullptr;
    return status;
  }

  // Composite of band thread_index of thread_iterations bands of rows.
  virtual int render_chunk(int thread_index, int thread_iterations, int threadID) {
    int status = host->status_ok();
    const int h = output.height;
    const auto [first, end] = row_band(thread_index, thread_iterations, h);
    for (int y = first; y < end; ++y) {
      composite_row(y);
      status = ray_progress(host, 2 * static_cast<std::int64_t>(h) + y, 3 * static_cast<std::int64_t>(h), threadID);
      if (status != host->status_ok()) break;
    }
    return status;
  }

  QuorvandelHost* host;
  C_Image source;
  C_Image output;
  C_Image selection;
  double amount = 4.0;
  double angle = 0.0;
  double channel_gain[4] = {1.0, 1.0, 1.0, 1.0};
  float bias_hue = 0.0f;
  float bias_saturation = 0.0f;
  float bias_lightness = 0.0f;
  double inverse_gamma = 1.0;
  bool channel_enable = false;
  bool bias_enable = false;
  int show = kHighlightShowNormal;
  int blend_mode = kBlendScreen;
  int streak_count = 7;
  HslRangeSettings selection_settings;
  double radius = 20.0;
  double scale_x = 1.0;
  double scale_y = 1.0;
  void* work_buffer = nullptr;
  Work work;
  float* gamma_table = nullptr;

  // The streak pixel shaped for the blend (in place): amount, gamma, alpha
  // raised to the brightest colour, straight colour, gains and bias. Values
  // that are not numbers (from the streaks' normalisation or a float source)
  // become 0 before the clamp, so no NaN reaches the table or the image.
  void shape(DoublePixel& p) const {
    double v[4] = {p.red(), p.green(), p.blue(), p.alpha()};
    for (int c = 0; c < 4; ++c) {
      double x = v[c] * amount;
      if (!(x == x)) x = 0;
      if (!kFloat || c == 3) x = x < 0 ? 0 : (x > kMax ? kMax : x);
      v[c] = x;
    }
    for (int c = 0; c < 3; ++c) {
      if (!kFloat) {
        v[c] = gamma_lookup<Pixel>(gamma_table, v[c]);
      } else {
        v[c] = std::pow(v[c], inverse_gamma);
        if (!(v[c] == v[c])) v[c] = 0;  // a power with no real value (negative colour)
      }
    }
    p.set(v[0], v[1], v[2], v[3]);
    p.raise_alpha_to_color();
    if (p.alpha() > 0) p.scale_color(kMax / p.alpha());
    if (channel_enable)
      p.set(weighted(p.red(), channel_gain[0]), weighted(p.green(), channel_gain[1]),
            weighted(p.blue(), channel_gain[2]), p.alpha() * channel_gain[3]);
    if (bias_enable) p.apply_color_bias(bias_hue, bias_saturation, bias_lightness);
  }

 private:
  // Every stage runs only while the ones before it succeeded.
  int run_stages() {
    // The selection reads the source where the composite does: at the work
    // pixel's place in the render's coordinates.
    HslRangeSelectionFilter<C_Image, Work, C_ImageMult> select(host, source, work, selection, selection_settings);
    select.source_by_offsets = true;
    int status = select.render(0, 3);
    if (status != host->status_ok()) return status;

    if (show != kHighlightShowNormal) {
      // "selected footage" and "selection only": the selection, premultiplied
      // as the work array holds it, whatever the output's own state.
      CopyImageFilter<Work, C_Image> copy(host, work, output, kAlphaFromSource, 0, 0);
      return copy.render(1, 3);
    }

    HighlightFilter<Work> streaks(host, work, radius, streak_count, angle, scale_x, scale_y);
    status = streaks.render(1, 3);
    if (status != host->status_ok()) return status;

    // Composite (2 of 3), one band of rows per processor.
    int count = 1;
    status = host->thread_count(&count, output.height);
    if (status != host->status_ok()) return status;
    if (count < 1) count = 1;
    Task task = Task::make<&HighlightEffect::render_chunk>(this);
    return host->parallel_for(count, &task);
  }

  // One output row: the streak pixel of `work` shaped and blended over the
  // source pixel at the same place in the render's coordinates (transparent
  // black where the source has no pixel), then stored.
  void composite_row(int y) const {
    const int w = output.width;
    const std::int64_t sy = static_cast<std::int64_t>(y) + output.y_offset - source.y_offset;
    const bool source_row = source.has_pixels() && sy >= 0 && sy < source.height;
    const std::int64_t sx0 = static_cast<std::int64_t>(output.x_offset) - source.x_offset;
    Pixel* s = source_row ? source.row(static_cast<int>(sy)) : nullptr;
    typename Work::Pixel* e = work.row(y);
    Pixel* out = output.row(y);
    DoublePixel effect, background;
    for (int x = 0; x < w; ++x, e = work.next(e), out = output.next(out)) {
      effect.set_from(*e);
      shape(effect);
      const std::int64_t sx = sx0 + x;
      if (source_row && sx >= 0 && sx < source.width) {
        background.set_from(*source.at(s, static_cast<int>(sx)));
        if (source.premultiplied && background.alpha() > 0) background.unpremultiply();
      } else {
        background.set(0, 0, 0, 0);
      }
      blend_pixel(background, effect, static_cast<BlendMode>(blend_mode));
      if (output.premultiplied) background.premultiply();
      store(*out, background);
    }
  }

  // 8 and 16 bits: every channel clamped to 0..Max and truncated (the
  // channel rule). Float: colour below 0 (and NaN) stored as 0, no upper
  // limit; alpha as it is, NaN as 0.
  static void store(Pixel& out, const DoublePixel& p) {
    if (!kFloat) {
      out.set_from(p);
      return;
    }
    store_float_light(out, p);
  }
};
