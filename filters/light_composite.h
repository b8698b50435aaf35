// The composite of the light effects (radial blur, volumetric light): a light
// sample shaped by intensity, a falloff, a light colour chosen by luminance,
// contrast, gamma, alpha from colour, channel gains and a colour bias, then
// blended over the source into the output.
#pragma once

#include <cmath>
#include <cstddef>

#include "filters/blend_mode.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"

// The settings of the shaping, copied once per band so that the pixel loop
// keeps them at hand (a store into an 8-bit pixel may alias any member).
struct LightLook {
  double intensity = 1.0, color_balance = 0.0, contrast = 0.0, inverse_gamma = 1.0;
  double low[3] = {1.0, 1.0, 1.0}, high[3] = {1.0, 1.0, 1.0}, rise[3] = {0.0, 0.0, 0.0};  // rise: high - low
  double gain_red = 1.0, gain_green = 1.0, gain_blue = 1.0, gain_alpha = 1.0;
  double bias_hue = 0.0, bias_saturation = 0.0, bias_lightness = 0.0;
  double shift_x = 0.0, shift_y = 0.0;  // added to the position the light is sampled at
  const float* gamma_table = nullptr;   // 8 and 16 bits
  int blend_mode = kBlendReplace;
  bool gamma_correction = false;  // float: the BT.709 encode after the power
  bool unit_power = true;         // inverse_gamma is exactly 1
  bool channel_enable = false, bias_enable = false;

  // The settings every light effect names alike, from its render object
  // (after the light is in place: the shifts and the gamma table).
  template <class C_Effect>
  void take_common(const C_Effect& e) {
    intensity = e.intensity;
    color_balance = e.color_balance;
    contrast = e.contrast;
    inverse_gamma = e.inverse_gamma;
    bias_hue = e.bias_hue;
    bias_saturation = e.bias_saturation;
    bias_lightness = e.bias_lightness;
    shift_x = e.shift_x;
    shift_y = e.shift_y;
    gamma_table = e.gamma_table;
    blend_mode = e.blend_mode;
    unit_power = e.inverse_gamma == 1.0;
    channel_enable = e.channel_enable;
    bias_enable = e.bias_enable;
    for (int c = 0; c < 3; ++c) {
      low[c] = e.low_color[c];
      high[c] = e.high_color[c];
      rise[c] = e.high_color[c] - e.low_color[c];
    }
  }
};

// C_Image is the host array of the depth, C_Work the float work array that
// holds the light.
template <class C_Image, class C_Work>
class LightComposite {
 public:
  using Pixel = typename C_Image::Pixel;
  using DoublePixel = typename Pixel::DoublePixel;
  static constexpr double kMax = Pixel::max_value;
  static constexpr bool kFloat = !Pixel::integer_channels;

  // One output row y: the light sampled at (x + shift_x, y + shift_y), shaped
  // with the factor falloff(x), blended over the source pixel at (x, y) and
  // stored. With C_Replace (the blend mode puts the sample in place of the
  // background) the source is not read.
  template <bool C_Replace, class C_Falloff>
  static void row(const C_Image& source, const C_Image& output, const C_Work& light, int y, const LightLook& k,
                  C_Falloff&& falloff) {
    const int w = output.width;
    const std::ptrdiff_t out_stride = output.pixel_stride;
    unsigned char* out = output.row_bytes(y);
    const bool premultiply = output.premultiplied;

    // The bilinear sample of the light, the row part taken once.
    const BilinearRowSampler<C_Work> light_row(light, y + k.shift_y);

    const bool source_row = !C_Replace && source.has_pixels() && y < source.height;
    Pixel* s = source_row ? source.row(y) : nullptr;
    const int source_width = source_row ? source.width : 0;
    const bool source_premultiplied = source.premultiplied;

    DoublePixel sample, background;
    for (int x = 0; x < w; ++x, out += out_stride) {
      light_row.sample(x + k.shift_x, sample.channel);
      shape(sample, k, falloff(x));
      Pixel& target = *reinterpret_cast<Pixel*>(out);
      if (C_Replace) {
        if (premultiply) sample.premultiply();
        store(target, sample);
        continue;
      }
      // A source pixel outside the source is transparent black.
      if (x < source_width) {
        background.set_from(*source.at(s, x));
        if (source_premultiplied && background.alpha() > 0) background.unpremultiply();
      } else {
        background.set(0, 0, 0, 0);
      }
      blend_pixel(background, sample, k.blend_mode);
      if (premultiply) background.premultiply();
      store(target, background);
    }
  }

  // The light sample shaped: intensity, the falloff factor, light colour by
  // luminance, contrast, gamma, alpha from colour, gains and bias. A factor
  // of 0 outweighs one that a huge setting made infinite (weighted): no light
  // stays no light, at every depth.
  static void shape(DoublePixel& p, const LightLook& k, double falloff) {
    auto scaled = [&k, falloff](double c) { return weighted(weighted(c, k.intensity), falloff); };
    double R = scaled(p.red()), G = scaled(p.green());
    double B = scaled(p.blue());
    double A = scaled(p.alpha());
    double L = weighted(((kLuminanceRed * R + kLuminanceGreen * G) + kLuminanceBlue * B) / kMax, A) / kMax;
    const double cb = k.color_balance;
    if (cb < 0)
      L = L * (1 + cb);
    else
      L = L * (1 - cb) + cb;
    double tint[3];
    if (L < 0.5) {
      for (int c = 0; c < 3; ++c) tint[c] = k.low[c];
    } else if (L > 1.0) {
      for (int c = 0; c < 3; ++c) tint[c] = k.high[c];
    } else {
      const double t = (L - 0.5) * 2.0;
      for (int c = 0; c < 3; ++c) tint[c] = k.low[c] + k.rise[c] * t;
    }
    double v[3] = {weighted(R, tint[0]), weighted(G, tint[1]), weighted(B, tint[2])};
    for (double& x : v) x = x + weighted(k.contrast, x + kMax / 2);
    A = clamp(A, 0, kMax);
    if (!kFloat)
      for (double& x : v) x = clamp(x, 0, kMax);
    for (double& x : v) x = gamma(x, k);
    // The gamma curve never gives NaN, so the plain larger-of is fmax here; m
    // only takes part through m > A >= 0, where the sign of a zero is moot.
    const double m01 = v[0] > v[1] ? v[0] : v[1];
    const double m = m01 > v[2] ? m01 : v[2];
    if (m > A) A = m < kMax ? m : kMax;
    if (A > 0)
      for (double& x : v) x = x * (kMax / A);
    if (k.channel_enable) {
      v[0] = weighted(v[0], k.gain_red);
      v[1] = weighted(v[1], k.gain_green);
      v[2] = weighted(v[2], k.gain_blue);
      A = clamp(weighted(A, k.gain_alpha), 0, kMax);
      if (!kFloat)
        for (double& x : v) x = clamp(x, 0, kMax);
    }
    p.set(v[0], v[1], v[2], A);
    if (k.bias_enable) p.apply_color_bias(k.bias_hue, k.bias_saturation, k.bias_lightness);
  }

  static double clamp(double v, double lo, double hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
  }

  // The gamma curve: the table in 8 and 16 bits (NaN and values outside the
  // range read its ends), the power (and with gamma_correction the encode)
  // per channel in float. A power of exactly 1 is not taken: pow(v, 1) is v
  // itself for every v, NaN and infinities included (an exact result that is
  // representable comes back unrounded), and the default gamma of 1 would
  // otherwise cost a power per channel.
  static double gamma(double v, const LightLook& k) {
    if (!kFloat) return gamma_lookup<Pixel>(k.gamma_table, v);
    if (!k.unit_power) v = std::pow(v, k.inverse_gamma);
    if (!(v == v)) return 0.0;  // a power with no real value
    if (k.gamma_correction) v = v < 0.018 ? 4.5 * v : 1.099 * std::pow(v, 0.45) - 0.099;
    return v;
  }

  // 8 and 16 bits: colour clamped to 0..Max, truncated; alpha truncated.
  // Float: negative colour stored as 0, no upper limit; NaN never reaches the
  // image.
  static void store(Pixel& out, const DoublePixel& p) {
    if (!kFloat) {
      out.set(clamp(p.red(), 0, kMax), clamp(p.green(), 0, kMax), clamp(p.blue(), 0, kMax), p.alpha());
      return;
    }
    store_float_light(out, p);
  }
};
