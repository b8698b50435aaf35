// The glow's render object: selection, rotation into the aspect frame, one of
// four blurs, rotation back and the composite over the source, in two work
// buffers that swap roles stage after stage.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "effects/glow/glow_angular_filter.h"
#include "effects/glow/glow_filter.h"
#include "effects/glow/glow_limits.h"
#include "effects/glow/glow_parameters.h"
#include "filters/abberation_blur_filter.h"
#include "filters/blend_mode.h"
#include "filters/box_blur_filter.h"
#include "filters/copy_image_filter.h"
#include "filters/edge_mode.h"
#include "filters/hsl_range_selection_filter.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"
#include "filters/rotate_image_filter.h"

// Both template arguments are the host array type of the render's depth; the
// work buffers are seen through C_ImageMult views.
template <class C_Image, class C_ImageMult = C_Image>
class GlowEffect : public QuorvandelFilter {
 public:
  using Pixel = typename C_Image::Pixel;
  using DoublePixel = typename Pixel::DoublePixel;
  static constexpr double kMax = Pixel::max_value;
  static constexpr bool kFloat = !Pixel::integer_channels;

  explicit GlowEffect(QuorvandelHost* host) : host(host) {}

  // The whole effect; step and steps are not used: the stages report
  // themselves as steps of six (two in the copy path).
  virtual int render(int /*step*/, int /*steps*/) {
    const int w = output.width;
    const int h = output.height;
    // Nothing to write into.
    if (output.data == nullptr || w <= 0 || h <= 0) return host->status_ok();

    // A non-finite angle (only a host sending NaN or infinity) turns nothing.
    const double theta = std::isfinite(angle) ? angle : 0.0;
    const double sn = std::sin(theta);
    const double cs = std::cos(theta);
    const double wd = w, hd = h;
    const double frame_w = std::fmax(std::trunc(std::fabs(wd * cs + hd * sn)),
                                     std::trunc(std::fabs(hd * sn - wd * cs)));
    const double frame_h = std::fmax(std::trunc(std::fabs(wd * sn + hd * cs)),
                                     std::trunc(std::fabs(wd * sn - hd * cs)));
    constexpr int64_t kPixelBytes = sizeof(Pixel);
    // Every row of a view must be addressable with an int stride; larger
    // frames cannot be had (out of memory).
    constexpr double kWidest = static_cast<double>(INT_MAX / kPixelBytes);
    if (!(frame_w <= kWidest) || !(frame_h <= INT_MAX) || w > kWidest) return host->status_out_of_memory();
    const int rot_w = static_cast<int>(frame_w);
    const int rot_h = static_cast<int>(frame_h);
    const int64_t rotated_pixels = static_cast<int64_t>(rot_w) * rot_h;
    const int64_t pixels = rotated_pixels > static_cast<int64_t>(w) * h ? rotated_pixels : static_cast<int64_t>(w) * h;

    // Work memory, given back on every way out.
    WorkBuffer memory_a(host, pixels, 1, kPixelBytes);
    std::optional<WorkBuffer> table_memory;
    if (!kFloat) table_memory.emplace(host, kGammaTableSize, 1, sizeof(float));
    if (!memory_a || (table_memory && !*table_memory)) return host->status_out_of_memory();
    Views a = views(memory_a.get(), w, h, rot_w, rot_h);
    // The float instance writes the selection straight into the output image
    // when the rotated frame is the output frame, and works there. Its views
    // stay premultiplied whatever the host says of the output, as every
    // work view is.
    const bool lend_output = kFloat && rot_w == w && rot_h == h;
    std::optional<WorkBuffer> memory_b;
    Views b;
    if (lend_output) {
      b.full = output;
      b.full.valid = true;
      b.full.premultiplied = true;
      b.rotated = b.full;
    } else {
      memory_b.emplace(host, pixels, 1, kPixelBytes);
      if (!*memory_b) return host->status_out_of_memory();
      b = views(memory_b->get(), w, h, rot_w, rot_h);
    }
    if (table_memory) {
      gamma_table = table_memory->template as<float>();
      fill_gamma_table<Pixel>(gamma_table, inverse_gamma);
    }
    const int status = run_stages(a, b, theta);
    gamma_table = nullptr;
    glow = C_Image();
    return status;
  }

  // Composite of band thread_index of thread_iterations bands of rows. The
  // blend mode is chosen once here, so the pixel loop runs with it fixed.
  virtual int render_chunk(int thread_index, int thread_iterations, int threadID) {
    const auto [first, end] = row_band(thread_index, thread_iterations, glow.height);
    switch (blend_mode) {
      case kBlendNormal: return composite_band<kBlendNormal>(first, end, threadID);
      case kBlendMaxWeight: return composite_band<kBlendMaxWeight>(first, end, threadID);
      case kBlendScreen: return composite_band<kBlendScreen>(first, end, threadID);
      case kBlendOverlay: return composite_band<kBlendOverlay>(first, end, threadID);
      case kBlendAddition: return composite_band<kBlendAddition>(first, end, threadID);
      case kBlendSubtraction: return composite_band<kBlendSubtraction>(first, end, threadID);
      case kBlendMultiply: return composite_band<kBlendMultiply>(first, end, threadID);
      case kBlendDivide: return composite_band<kBlendDivide>(first, end, threadID);
      case kBlendDifference: return composite_band<kBlendDifference>(first, end, threadID);
      case kBlendExclusion: return composite_band<kBlendExclusion>(first, end, threadID);
      case kBlendLighten: return composite_band<kBlendLighten>(first, end, threadID);
      case kBlendDarken: return composite_band<kBlendDarken>(first, end, threadID);
      case kBlendMaximum: return composite_band<kBlendMaximum>(first, end, threadID);
      case kBlendMinimum: return composite_band<kBlendMinimum>(first, end, threadID);
      case kBlendHue: return composite_band<kBlendHue>(first, end, threadID);
      case kBlendSaturation: return composite_band<kBlendSaturation>(first, end, threadID);
      case kBlendColor: return composite_band<kBlendColor>(first, end, threadID);
      case kBlendLuminosity: return composite_band<kBlendLuminosity>(first, end, threadID);
      case kBlendAlphaAdd: return composite_band<kBlendAlphaAdd>(first, end, threadID);
      case kBlendAlphaSub: return composite_band<kBlendAlphaSub>(first, end, threadID);
      case kBlendAlphaMult: return composite_band<kBlendAlphaMult>(first, end, threadID);
      case kBlendAlphaReplace: return composite_band<kBlendAlphaReplace>(first, end, threadID);
      default: return composite_band<kBlendReplace>(first, end, threadID);  // every other value replaces
    }
  }

  QuorvandelHost* host;
  C_Image source;
  C_Image output;
  C_Image selection;
  double amount = 1;
  double gain_red = 1;
  double gain_green = 1;
  double gain_blue = 1;
  double gain_alpha = 1;
  float bias_hue = 0;
  float bias_saturation = 0;
  float bias_lightness = 0;
  double angle = 0;
  double inverse_gamma = 1;
  double radius_x = 0;
  double radius_y = 0;
  bool channel_enable = false;
  bool bias_enable = false;
  int show = kGlowShowNormal;
  int edge_mode = kEdgeClamp;
  int glow_mode = kGlowModeStandard;
  int blend_mode = kBlendScreen;
  HslRangeSettings settings;
  double scale_x = 1;
  double scale_y = 1;
  C_Image glow;
  float* gamma_table = nullptr;

 private:
  using Channel = typename Pixel::Channel;

  // A work buffer seen as the output frame and as the rotated frame, both
  // bottom-up like the host images.
  struct Views {
    C_ImageMult full;
    C_ImageMult rotated;
  };

  Views views(void* data, int w, int h, int rot_w, int rot_h) const {
    Views v;
    v.full = make_bottom_up_array<C_ImageMult>(data, w, h, source.x_offset, source.y_offset);
    v.full.valid = true;
    v.full.premultiplied = true;
    v.rotated = make_bottom_up_array<C_ImageMult>(data, rot_w, rot_h, 0, 0);
    v.rotated.valid = true;
    v.rotated.premultiplied = true;
    return v;
  }

  static int progress_value(int64_t v) {
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
  }

  // The stages after the buffers are in place; B holds the first result.
  int run_stages(Views& a, Views& b, double theta) {
    const int ok = host->status_ok();
    Views* current = &b;
    Views* spare = &a;
    auto swap_roles = [&]() {
      Views* t = current;
      current = spare;
      spare = t;
    };

    // A source without pixels selects nothing: the work starts transparent.
    if (!source.has_pixels()) clear(b.full);
    {
      HslRangeSelectionFilter<C_Image, C_ImageMult, C_Image> select(host, source, b.full, selection, settings);
      const int status = select.render(0, 6);
      if (status != ok) return status;
    }

    if (show != kGlowShowNormal) {
      CopyImageFilter<C_ImageMult, C_Image> copy(host, b.full, output, kAlphaFromSource, 0, 0);
      int status = copy.render(1, 2);
      for (int y = 0; y < output.height && status == ok; ++y) {
        Pixel* p = output.row(y);
        for (int x = 0; x < output.width; ++x, p = output.next(p)) p->set_alpha(kMax);
        status = host->progress(100, 100, 0);
      }
      return status;
    }

    const bool rotate = theta != 0;
    if (rotate) {
      RotateImageFilter<C_ImageMult, DoublePixel> turn(host, current->full, spare->rotated, theta, edge_mode);
      const int status = turn.render(2, 6);
      swap_roles();
      if (status != ok) return status;
    }

    int status = ok;
    switch (glow_mode) {
      case kGlowModeStandard: {
        GlowFilter<C_ImageMult> filter(host);
        filter.source = current->rotated;
        filter.buffer = spare->rotated;
        filter.radius_x = radius_x;
        filter.radius_y = radius_y;
        filter.edge_mode = kEdgeMirror;
        filter.scale_x = scale_x;
        filter.scale_y = scale_y;
        status = filter.render(3, 6);
        break;
      }
      case kGlowModeAngular: {
        GlowAngularFilter<C_ImageMult> filter(host);
        filter.image = current->rotated;
        // The float instance lends the spare buffer: a float host pixel has
        // the layout of the filter's row buffer.
        if constexpr (kFloat) filter.buffer = as_angular_buffer(spare->rotated);
        filter.radius_x = radius_x;
        filter.radius_y = radius_y;
        filter.scale_x = scale_x;
        filter.scale_y = scale_y;
        status = filter.render(3, 6);
        break;
      }
      case kGlowModeBox: {
        BoxBlurFilter<C_ImageMult, C_ImageMult, 1> filter(
            host, current->rotated, spare->rotated, glow_radius_limit_scaled(radius_x, scale_x),
            glow_radius_limit_scaled(radius_y, scale_y), scale_x, scale_y, edge_mode, edge_mode, false);
        status = filter.render(3, 6);
        swap_roles();
        break;
      }
      default: {
        C_Image no_offset;
        AbberationBlurFilter<C_ImageMult, C_ImageMult, C_Image> filter(
            host, current->rotated, spare->rotated, no_offset, glow_radius_limit_scaled(radius_x, scale_x),
            glow_radius_limit_scaled(radius_y, scale_y), scale_x, scale_y, 0, edge_mode, edge_mode, 0, false,
            false, false);
        status = filter.render(3, 6);
        swap_roles();
        break;
      }
    }
    if (status != ok) return status;

    if (rotate) {
      RotateImageFilter<C_ImageMult, DoublePixel> back(host, current->rotated, spare->full, 0 - theta, edge_mode);
      status = back.render(4, 6);
      if (status != ok) return status;
      glow = as_image(spare->full);
    } else {
      glow = as_image(current->full);
    }

    int count = 1;
    status = host->thread_count(&count, glow.height);
    if (status != ok) return status;
    Task task = Task::make<&GlowEffect::render_chunk>(this);
    return host->parallel_for(count, &task);
  }

  template <class A>
  static void clear(const A& array) {
    for (int y = 0; y < array.height; ++y)
      std::memset(static_cast<void*>(array.row(y)), 0, static_cast<size_t>(array.width) * sizeof(typename A::Pixel));
  }

  template <class A>
  static C_Image as_image(const A& a) {
    return copy_view<C_Image>(a);
  }

  template <class A>
  static typename GlowAngularFilter<C_ImageMult>::Buffer as_angular_buffer(const A& a) {
    return copy_view<typename GlowAngularFilter<C_ImageMult>::Buffer>(a);
  }

  template <class To, class From>
  static To copy_view(const From& a) {
    static_assert(sizeof(typename To::Pixel) == sizeof(typename From::Pixel), "views of one layout");
    To t;
    t.width = a.width;
    t.height = a.height;
    t.row_stride = a.row_stride;
    t.pixel_stride = a.pixel_stride;
    t.x_offset = a.x_offset;
    t.y_offset = a.y_offset;
    t.pixel_aspect = a.pixel_aspect;
    t.data = a.data;
    t.valid = a.valid;
    t.premultiplied = a.premultiplied;
    return t;
  }

  // 0..Max; NaN counts as 0.
  static double clamp_max(double v) {
    if (!(v > 0)) return 0;
    return v < kMax ? v : kMax;
  }

  // What the composite of one pixel needs besides the pixels, read once per
  // band. In the 8-bit instance the shaped glow colour and alpha depend on the
  // channel byte only, so they come from 256-entry tables of the same values.
  static constexpr bool kByteTable = Pixel::integer_channels && sizeof(Channel) == 1;
  struct Shaping {
    double amount, inverse_gamma;
    double gain_red, gain_green, gain_blue, gain_alpha;
    float bias_hue, bias_saturation, bias_lightness;
    bool unit_gamma;  // inverse_gamma is exactly 1
    bool channel_enable, bias_enable, source_premultiplied, output_premultiplied;
    const float* gamma_table;
    float colour_of_byte[kByteTable ? 256 : 1];
    double alpha_of_byte[kByteTable ? 256 : 1];

    double colour(Channel v) const {
      if constexpr (kFloat) {
        // A power with no real value (a negative colour under a fractional
        // exponent) gives 0. x^1 is x itself for every x (pow is exact there),
        // so the default gamma skips the call.
        const double p = unit_gamma ? v * amount : std::pow(v * amount, inverse_gamma);
        return p == p ? p : 0.0;
      } else if constexpr (kByteTable) {
        return colour_of_byte[v];
      } else {
        return gamma_lookup<Pixel>(gamma_table, clamp_max(v * amount));
      }
    }
    double alpha(Channel v) const {
      if constexpr (kByteTable)
        return alpha_of_byte[v];
      else
        return clamp_max(v * amount);
    }
  };

  void fill_shaping(Shaping& k) const {
    k.amount = amount;
    k.inverse_gamma = inverse_gamma;
    k.unit_gamma = inverse_gamma == 1.0;
    k.gain_red = gain_red;
    k.gain_green = gain_green;
    k.gain_blue = gain_blue;
    k.gain_alpha = gain_alpha;
    k.bias_hue = bias_hue;
    k.bias_saturation = bias_saturation;
    k.bias_lightness = bias_lightness;
    k.channel_enable = channel_enable;
    k.bias_enable = bias_enable;
    k.source_premultiplied = source.premultiplied;
    k.output_premultiplied = output.premultiplied;
    k.gamma_table = gamma_table;
    if constexpr (kByteTable) {
      if (gamma_table == nullptr) return;
      for (int v = 0; v < 256; ++v) {
        k.colour_of_byte[v] = gamma_lookup<Pixel>(gamma_table, clamp_max(v * amount));
        k.alpha_of_byte[v] = clamp_max(v * amount);
      }
    }
  }

  // Rows first..end-1 of the composite with blend mode C_Mode; everything it
  // calls is inlined so that the fixed mode folds the blend's switch away.
  template <int C_Mode>
  __attribute__((flatten)) int composite_band(int first, int end, int threadID) {
    Shaping k;
    fill_shaping(k);
    const int W = glow.width;
    const int G = glow.height;
    const bool source_pixels = source.has_pixels();
    // Columns that have a source pixel; beyond them the source is transparent black.
    const int inside = source_pixels ? (source.width < W ? source.width : W) : 0;
    for (int y = first; y < end; ++y) {
      Pixel* g = glow.row(y);
      Pixel* out = output.row(y);
      int x = 0;
      if (source_pixels && y < source.height) {
        Pixel* s = source.row(y);
        for (; x < inside; ++x, g = glow.next(g), out = output.next(out), s = source.next(s)) {
          DoublePixel background;
          background.set_from(*s);
          composite_pixel<C_Mode>(k, *g, background);
          store(*out, background);
        }
      }
      for (; x < W; ++x, g = glow.next(g), out = output.next(out)) {
        DoublePixel background;
        background.set(0, 0, 0, 0);
        composite_pixel<C_Mode>(k, *g, background);
        store(*out, background);
      }
      const int64_t rows = G;
      const int status = host->progress(progress_value(y + 5 * rows), progress_value(6 * rows), threadID);
      if (status != host->status_ok()) return status;
    }
    return host->status_ok();
  }

  // The glow pixel g shaped and blended over background (the source pixel,
  // straight afterwards); the result stays in background.
  template <int C_Mode>
  static void composite_pixel(const Shaping& k, const Pixel& g, DoublePixel& background) {
    double a = k.alpha(g.alpha());
    double c[3] = {k.colour(g.red()), k.colour(g.green()), k.colour(g.blue())};
    // Alpha rises to the brightest colour.
    double m = c[0];
    if (c[1] > m) m = c[1];
    if (c[2] > m) m = c[2];
    if (m > a) a = m < kMax ? m : kMax;
    if (a > 0) {
      const double f = kMax / a;
      for (double& v : c) v *= f;
    }
    if (k.channel_enable) {
      a = a * k.gain_alpha;
      c[0] = weighted(c[0], k.gain_red);
      c[1] = weighted(c[1], k.gain_green);
      c[2] = weighted(c[2], k.gain_blue);
    }
    DoublePixel foreground;
    foreground.set(c[0], c[1], c[2], 0);
    if (k.bias_enable) foreground.apply_color_bias(k.bias_hue, k.bias_saturation, k.bias_lightness);
    foreground.set_alpha(clamp_max(a));

    if (k.source_premultiplied && background.alpha() > 0) background.scale_color(kMax / background.alpha());
    blend_pixel(background, foreground, C_Mode);
    if (k.output_premultiplied) background.scale_color(background.alpha() / kMax);
  }

  static void store(Pixel& out, const DoublePixel& p) {
    if constexpr (kFloat) {
      // Colours as computed; NaN never reaches the output.
      const double r = p.red(), g = p.green(), b = p.blue();
      out.set(r == r ? r : 0, g == g ? g : 0, b == b ? b : 0, clamp_max(p.alpha()));
    } else {
      out.set(clamp_max(p.red()), clamp_max(p.green()), clamp_max(p.blue()), clamp_max(p.alpha()));
    }
  }
};
