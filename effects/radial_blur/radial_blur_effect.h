// The radial blur's render object: selection, optional linear light, a
// sub-pixel shift that puts the origin on a whole pixel, one of two ray
// stages, and the composite over the source, all in one float work image.
#pragma once

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "effects/radial_blur/radial_blur_filter.h"
#include "effects/radial_blur/radial_blur_parameters.h"
#include "effects/radial_blur/volumetric_abberation_filter.h"
#include "filters/blend_mode.h"
#include "filters/copy_image_filter.h"
#include "filters/ray_geometry.h"
#include "filters/hsl_range_selection_filter.h"
#include "filters/light_composite.h"
#include "filters/move_sub_pixel_image_filter.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"
#include "framework/log_file.h"

// Entry i of the gamma table of the 8-bit and 16-bit composites: Max x
// E((i / 32767)^inverse_gamma), the power in single precision, E the BT.709
// encode (constants rounded to single precision, evaluated in double) with
// gamma correction and the identity without. A power with no real value gives 0.
template <class C_Pixel>
float radial_blur_gamma_entry(int i, double inverse_gamma, bool gamma_correction) {
  const float q = static_cast<float>(i) / 32767.0f;
  const float g = std::pow(q, static_cast<float>(inverse_gamma));
  double e = g;
  if (gamma_correction)
    e = g < 0.018 ? 4.5 * g : 1.0989999771118164 * std::pow(static_cast<double>(g), 0.44999998807907104) -
                                  0.0989999994635582;
  if (!(e == e)) return 0.0f;
  return static_cast<float>(e) * static_cast<float>(C_Pixel::max_value);
}

// Both template arguments are the host array type of the render's depth.
template <class C_Image, class C_ImageMult = C_Image>
class RadialBlurEffect : public QuorvandelFilter {
 public:
  using Pixel = typename C_Image::Pixel;
  using DoublePixel = typename Pixel::DoublePixel;
  using WorkPixel = PixelRGB<LayoutRGBAPixel<0, 1, 2, 3>, float, 1, 0, Pixel::Max>;
  using Work = PixelArray<WorkPixel, false, false>;
  static constexpr double kMax = Pixel::max_value;
  static constexpr bool kFloat = !Pixel::integer_channels;

  explicit RadialBlurEffect(QuorvandelHost* host) : host(host) {}

  // The whole pipeline; step and steps are not used: the stages report
  // themselves as steps of six.
  virtual int render(int /*step*/, int /*steps*/) {
    LogFile& log = LogFile::instance();
    log.write("RadialBlurEffect<C_Image, C_ImageMult>::render()\n", 1);
    LogIndent indent(log);

    const int w = output.width;
    const int h = output.height;
    if (output.data == nullptr || w <= 0 || h <= 0) return host->status_ok();

    // Work memory, given back on every way out. Rows are addressed with an
    // int stride, so wider frames cannot be had (out of memory).
    WorkBuffer work_memory(host, static_cast<std::int64_t>(w) * 16 <= INT_MAX ? w : -1, h, 16);
    if (!work_memory) return host->status_out_of_memory();
    std::optional<WorkBuffer> table_memory;
    if (!kFloat) {
      table_memory.emplace(host, kGammaTableSize, 1, sizeof(float));
      if (!*table_memory) return host->status_out_of_memory();
      gamma_table = table_memory->template as<float>();
      for (int i = 0; i < kGammaTableSize; ++i)
        gamma_table[i] = radial_blur_gamma_entry<Pixel>(i, inverse_gamma, gamma_correction);
    }
    Work work = make_top_down_array<Work>(work_memory.get(), w, h, source.x_offset, source.y_offset);
    work.pixel_aspect = 1.0;
    work.valid = true;
    work.premultiplied = true;

    const int status = run_stages(work);
    blurred = Work();
    gamma_table = nullptr;
    return status;
  }

  // Composite of band thread_index of thread_iterations bands of rows.
  virtual int render_chunk(int thread_index, int thread_iterations, int threadID) {
    int status = host->status_ok();
    const int h = output.height;
    const auto [first, end] = row_band(thread_index, thread_iterations, h);
    const Look look(*this);
    // blend_pixel replaces the background by the sample for every mode outside
    // 1..22, so those modes never need the source pixel.
    const bool replace = blend_mode < kBlendNormal || blend_mode > kBlendAlphaReplace;
    for (int y = first; y < end; ++y) {
      if (replace)
        composite_row<true>(y, look);
      else
        composite_row<false>(y, look);
      const std::int64_t total = 6 * static_cast<std::int64_t>(h);
      status = progress64(5 * static_cast<std::int64_t>(h) + y, total, threadID);
      if (status != host->status_ok()) break;
    }
    return status;
  }

  QuorvandelHost* host;
  C_Image source;
  C_Image output;
  C_Image selection;
  double intensity = 1.0;
  double strength = 0.5;
  double start = 0.5;
  double holdout_radius = 0.0;
  bool invert_gradient = false;
  double bias_hue = 0.0;
  double bias_saturation = 0.0;
  double bias_lightness = 0.0;
  double color_balance = 0.0;
  double inverse_gamma = 1.0;
  double contrast = 0.0;
  bool channel_enable = false;
  bool bias_enable = false;
  bool gamma_correction = true;
  int mode = kRadialBlurModeNormal;
  int show = kRadialBlurShowNormal;
  int blend_mode = kBlendReplace;
  double origin_x = 0.0;
  double origin_y = 0.0;
  double low_color[3] = {1.0, 1.0, 1.0};
  double high_color[3] = {1.0, 1.0, 1.0};
  double gain_red = 1.0;
  double gain_green = 1.0;
  double gain_blue = 1.0;
  double gain_alpha = 1.0;
  HslRangeSettings settings;
  double shift_x = 0.0;
  double shift_y = 0.0;
  Work blurred;
  float* gamma_table = nullptr;

 private:
  int progress64(std::int64_t done, std::int64_t total, int threadID) {
    while (total > INT_MAX) {
      done /= 2;
      total /= 2;
    }
    return host->progress(static_cast<int>(done), static_cast<int>(total), threadID);
  }

  // Every stage runs only while the ones before it succeeded.
  int run_stages(Work& work) {
    const int h = output.height;
    // Selection stage (0 of 6).
    HslRangeSelectionFilter<C_Image, Work, C_ImageMult> select(host, source, work, selection.valid ? selection : source,
                                                               settings);
    int status = select.render(0, 6);
    if (status != host->status_ok()) return status;

    // The origin split into a whole pixel for the rays (truncated) and the
    // fraction the picture is moved by (from the floor).
    const double ox = ray_origin_limit(origin_x);
    const double oy = ray_origin_limit(origin_y);
    double dx = (ox - std::floor(ox)) - 0.5;
    double dy = (oy - std::floor(oy)) - 0.5;

    if (show != kRadialBlurShowNormal) return copy_stage(work);

    // Linear light (2 of 6).
    if (gamma_correction) {
      LinearLightMemo memo;
      const int w = work.width;
      for (int y = 0; y < h && status == host->status_ok(); ++y) {
        auto* p = work.row(y);
        for (int x = 0; x < w; ++x, ++p)
          for (int c = 0; c < 3; ++c) p->channel[c] = memo.linear(p->channel[c]);
        status = progress64(2 * static_cast<std::int64_t>(h) + y, 6 * static_cast<std::int64_t>(h), 0);
      }
      if (status != host->status_ok()) return status;
    }

    if (strength == 0) {
      dx = dy = 0;
    } else {
      // Sub-pixel shift (3 of 6).
      MoveSubPixelImageFilter<Work> move(host, work, dx, dy);
      status = move.render(3, 6);
      if (status != host->status_ok()) return status;
      // Ray stage (4 of 6), in place, without the effect's selection.
      const PixelArray<Pixel, true, false> no_selection;
      const int ray_x = static_cast<int>(ox);
      const int ray_y = static_cast<int>(oy);
      if (mode == kRadialBlurModeNormal) {
        RadialBlurFilter<Work, PixelArray<Pixel, true, false>> rays(host, work, work, no_selection, start, strength,
                                                                    ray_x, ray_y, holdout_radius);
        status = rays.render(4, 6);
      } else {
        VolumetricAbberationFilter<Work, PixelArray<Pixel, true, false>> rays(
            host, work, work, no_selection, start, strength, ray_x, ray_y, invert_gradient, holdout_radius);
        status = rays.render(4, 6);
      }
      if (status != host->status_ok()) return status;
    }

    // Composite (5 of 6), one band of rows per thread.
    int count = 1;
    status = host->thread_count(&count, h);
    if (status != host->status_ok()) return status;
    if (count < 1) count = 1;
    blurred = work;
    shift_x = 0 - dx;
    shift_y = 0 - dy;
    Task task = Task::make<&RadialBlurEffect::render_chunk>(this);
    return host->parallel_for(count, &task);
  }

  // "selected footage" and "selection only": the selection stage's result,
  // every alpha at Max.
  int copy_stage(Work& work) {
    CopyImageFilter<Work, C_Image> copy(host, work, output, kAlphaFromSource, 0, 0);
    int status = copy.render(5, 6);
    for (int y = 0; y < output.height && status == host->status_ok(); ++y) {
      Pixel* p = output.row(y);
      for (int x = 0; x < output.width; ++x, p = output.next(p)) p->set_alpha(kMax);
      status = host->progress(100, 100, 0);
    }
    return status;
  }

  // The composite's settings, copied once per band so that the pixel loop
  // keeps them at hand (a store into an 8-bit pixel may alias any member).
  struct Look : LightLook {
    explicit Look(const RadialBlurEffect& e) {
      take_common(e);
      gain_red = e.gain_red;
      gain_green = e.gain_green;
      gain_blue = e.gain_blue;
      gain_alpha = e.gain_alpha;
      gamma_correction = e.gamma_correction;
    }
  };

  // One output row of the composite. With C_Replace (the blend mode puts the
  // sample in place of the background) the source is not read.
  template <bool C_Replace>
  void composite_row(int y, const Look& k) const {
    LightComposite<C_Image, Work>::template row<C_Replace>(source, output, blurred, y, k,
                                                           [](int) { return 1.0; });
  }

  // Linear light of the work image's colour channels: the BT.709 decode of
  // value / Max, back in channel units. The result depends on the channel's
  // float value alone, and pictures repeat values a lot (8 and 16-bit sources
  // most of all), so the power branch remembers its results in a
  // direct-mapped table keyed on the exact bits of the value. The table (512 KiB) is the linearisation's own
  // scratch memory from the C++ heap, not work memory of the host's: it is not
  // an image buffer, and the host's allocation sequence stays as it is. When it
  // cannot be had, every value takes the power itself (the same results).
  // Key 0 (the value +0.0) never reaches the power branch, so 0 marks an
  // empty slot.
  class LinearLightMemo {
   public:
    LinearLightMemo() : slots_(new (std::nothrow) Slot[kSlots]()) {}

    float linear(float value) {
      const double v = value * kInvMax;
      if (v <= 0.081) return narrow(v / 4.5);
      if (!slots_) return power(v);
      std::uint32_t key;
      std::memcpy(&key, &value, sizeof key);
      Slot& slot = slots_[(key * 0x9E3779B1u) >> (32 - kBits)];
      if (slot.key == key) return slot.value;
      const float result = power(v);
      slot.key = key;
      slot.value = result;
      return result;
    }

   private:
    static constexpr int kBits = 16;
    static constexpr int kSlots = 1 << kBits;
    static constexpr double kInvMax = 1.0 / kMax;
    struct Slot {
      std::uint32_t key;
      float value;
    };
    static float power(double v) { return narrow(std::pow((v + 0.099) / 1.099, 2.2222222222222223)); }
    static float narrow(double v) {
      return kFloat ? static_cast<float>(v) : static_cast<float>(v) * static_cast<float>(kMax);
    }
    std::unique_ptr<Slot[]> slots_;
  };
};
