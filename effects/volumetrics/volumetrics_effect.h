// The volumetric light's render object: the selected picture parts in one
// float work array, moved by the sub-pixel fraction of the origin, spread into
// straight or smooth rays from the origin, and composited over the source
// with a falloff from the origin.
#pragma once

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

#include "effects/volumetrics/volumetrics_parameters.h"
#include "effects/volumetrics/volumetrics_smooth_filter.h"
#include "effects/volumetrics/volumetrics_straight_filter.h"
#include "filters/blend_mode.h"
#include "filters/hsl_range_selection_filter.h"
#include "filters/light_composite.h"
#include "filters/move_sub_pixel_image_filter.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"
#include "filters/ray_filter_support.h"
#include "filters/ray_geometry.h"

// Both template arguments are the host array type of the render's depth.
template <class C_Image, class C_ImageMult = C_Image>
class VolumetricsEffect : public QuorvandelFilter {
 public:
  using Pixel = typename C_Image::Pixel;
  using WorkPixel = PixelRGB<LayoutRGBAPixel<0, 1, 2, 3>, float, 1, 0, Pixel::Max>;
  using Work = PixelArray<WorkPixel, false, false>;
  static constexpr bool kFloat = !Pixel::integer_channels;

  explicit VolumetricsEffect(QuorvandelHost* host) : host(host) {}

  // The whole frame; step and steps are not used: the stages report
  // themselves as steps of five.
  virtual int render(int /*step*/, int /*steps*/) {
    const int w = output.width;
    const int h = output.height;
    if (output.data == nullptr || w <= 0 || h <= 0) return host->status_ok();

    // Both blocks are taken whatever the frame shows, and given back on every
    // way out. Rows are addressed with an int stride, so wider frames cannot
    // be had (out of memory).
    WorkBuffer work_memory(host, static_cast<std::int64_t>(w) * 16 <= INT_MAX ? w : -1, h, 16);
    WorkBuffer table_memory(host, kGammaTableSize, 1, sizeof(float));
    if (!work_memory || !table_memory) return host->status_out_of_memory();
    gamma_table = table_memory.as<float>();
    if (!kFloat) fill_gamma_table<Pixel>(gamma_table, inverse_gamma);

    const int status = run_stages(work_memory.get());
    light = Work();
    gamma_table = nullptr;
    return status;
  }

  // Composite of band thread_index of thread_iterations bands of rows.
  virtual int render_chunk(int thread_index, int thread_iterations, int threadID) {
    int status = host->status_ok();
    const int h = output.height;
    const auto [first, end] = row_band(thread_index, thread_iterations, h);
    if (first >= end) return status;
    const Look look(*this);
    // blend_pixel replaces the background by the light for every mode outside
    // 1..22, so those modes never need the source pixel.
    const bool replace = blend_mode < kBlendNormal || blend_mode > kBlendAlphaReplace;
    const double R = radius > 0 ? radius : 1e-6;  // NaN too
    // Output column x and row y show the source's column x and row y with the
    // light array's pixel (x, y), whose rays start at the origin in the
    // source's columns and rows (the origin is in the render's common
    // coordinates): the falloff is measured in that frame too, wherever the
    // output's bounds start.
    const double ox = origin_x - source.x_offset, oy = origin_y - source.y_offset;
    for (int y = first; y < end; ++y) {
      const double ry = (oy - y) * scale_y / R;
      auto falloff = [this, R, ry, ox](int x) {
        const double rx = (ox - x) * scale_x / R;
        const double f = 1 - std::sqrt(rx * rx + ry * ry);
        return f > 0 ? f : 1e-4;
      };
      if (replace)
        LightComposite<C_Image, Work>::template row<true>(source, output, light, y, look, falloff);
      else
        LightComposite<C_Image, Work>::template row<false>(source, output, light, y, look, falloff);
      status = ray_progress(host, 4 * static_cast<std::int64_t>(h) + y, 5 * static_cast<std::int64_t>(h), threadID);
      if (status != host->status_ok()) break;
    }
    return status;
  }

  QuorvandelHost* host;
  C_Image source;
  C_Image output;
  C_Image selection;
  double intensity = 2.0;
  double radius = 0.0;
  double ray_length = 1.0;
  double bias_hue = 0.0;
  double bias_saturation = 0.0;
  double bias_lightness = 0.0;
  double color_balance = 0.0;
  double inverse_gamma = 1.0;
  double contrast = 0.0;
  bool channel_enable = false;
  bool bias_enable = false;
  int mode = kVolumetricsModeStraight;
  int show = kVolumetricsShowNormal;
  int blend_mode = kBlendMaxWeight;
  double origin_x = 0.0;
  double origin_y = 0.0;
  double low_color[3] = {1.0, 1.0, 1.0};
  double high_color[3] = {1.0, 1.0, 1.0};
  double channel_gain[4] = {1.0, 1.0, 1.0, 1.0};
  HslRangeSettings selection_settings;
  double scale_x = 1.0;
  double scale_y = 1.0;
  Work light;
  double shift_x = 0.0;
  double shift_y = 0.0;
  float* gamma_table = nullptr;

 private:
  // The sub-pixel move that puts the origin on the centre of the pixel its
  // whole part names: |fraction| - 0.5, the sign of the origin's.
  static double sub_pixel_move(double origin) {
    const double fraction = std::fabs(origin - std::trunc(origin)) - 0.5;
    return origin >= 0 ? fraction : -fraction;
  }

  // Every stage runs only while the ones before it succeeded.
  int run_stages(void* work_data) {
    const int w = output.width, h = output.height;
    // The origin stays within a range where every conversion is exact and
    // safe; NaN becomes 0.
    origin_x = ray_origin_limit(origin_x);
    origin_y = ray_origin_limit(origin_y);
    double dx = sub_pixel_move(origin_x);
    double dy = sub_pixel_move(origin_y);

    if (show != kVolumetricsShowNormal) {
      // "selected footage" and "selection only": the selection into the output,
      // in the frame of the normal render: output column x and row y take the
      // source's pixel (x, y) and the selection layer's pixel at that pixel's
      // place, wherever the output's bounds start.
      C_Image target = output;
      target.x_offset = source.x_offset;
      target.y_offset = source.y_offset;
      HslRangeSelectionFilter<C_Image, C_Image, C_ImageMult> select(host, source, target, selection,
                                                                     selection_settings);
      return select.render(2, 5);
    }

    Work work = make_top_down_array<Work>(work_data, w, h, source.x_offset, source.y_offset);
    work.pixel_aspect = 1.0;
    work.valid = true;
    work.premultiplied = true;
    HslRangeSelectionFilter<C_Image, Work, C_ImageMult> select(host, source, work, selection, selection_settings);
    int status = select.render(0, 5);
    if (status != host->status_ok()) return status;

    if (ray_length == 0) {
      dx = dy = 0;
    } else {
      MoveSubPixelImageFilter<Work> move(host, work, dx, dy);
      status = move.render(2, 5);
      if (status != host->status_ok()) return status;
      const int ray_x = static_cast<int>(origin_x);  // truncated
      const int ray_y = static_cast<int>(origin_y);
      if (mode == kVolumetricsModeStraight) {
        VolumetricsStraightFilter<Work> rays(host, work, ray_length, ray_x, ray_y);
        status = rays.render(2, 5);
      } else {
        VolumetricsSmoothFilter<Work> rays(host, work, ray_length, ray_x, ray_y);
        status = rays.render(2, 5);
      }
      if (status != host->status_ok()) return status;
    }

    // Composite (4 of 5), one band of rows per processor.
    int count = 1;
    status = host->thread_count(&count, h);
    if (status != host->status_ok()) return status;
    if (count < 1) count = 1;
    light = work;
    shift_x = -dx;
    shift_y = -dy;
    Task task = Task::make<&VolumetricsEffect::render_chunk>(this);
    return host->parallel_for(count, &task);
  }

  // The composite's settings, copied once per band so that the pixel loop
  // keeps them at hand.
  struct Look : LightLook {
    explicit Look(const VolumetricsEffect& e) {
      take_common(e);
      // A gain beyond the single range (infinite once rounded) stands for the
      // largest single value: a light of 0 times it stays 0 (no light, where
      // 0 x infinity would be NaN), every product of the shaping stays within
      // double range, and a light above 0 is raised by the largest gain a
      // single value can give.
      intensity = finite_gain(e.intensity);
      gain_red = finite_gain(e.channel_gain[0]);
      gain_green = finite_gain(e.channel_gain[1]);
      gain_blue = finite_gain(e.channel_gain[2]);
      gain_alpha = finite_gain(e.channel_gain[3]);
      gamma_correction = false;
    }

    static double finite_gain(double gain) { return gain > FLT_MAX ? FLT_MAX : gain; }
  };

};
