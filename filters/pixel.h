// RGBA pixels of the three host depths, the double working pixel and the
// colour-space conversions shared by every filter.
#pragma once

#include <cfloat>
#include <cmath>
#include <math.h>
#include <cstdint>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Weights of the weighted luminance used everywhere a colour is weighed.
constexpr double kLuminanceRed = 0.292687786;
constexpr double kLuminanceGreen = 0.552149646;
constexpr double kLuminanceBlue = 0.155162568;

// Position of each channel inside a pixel.
template <int C_Red, int C_Green, int C_Blue, int C_Alpha>
struct LayoutRGBAPixel {
  static constexpr int red = C_Red;
  static constexpr int green = C_Green;
  static constexpr int blue = C_Blue;
  static constexpr int alpha = C_Alpha;
};

using LayoutRGBA = LayoutRGBAPixel<0, 1, 2, 3>;

// Storing a double into a channel. Integer channels truncate toward zero;
// values outside the channel's range saturate and NaN becomes 0, so a stray
// value can never wrap around. Float channels take the nearest float.
template <class C_Channel>
inline C_Channel store_channel(double value) {
  if constexpr (std::is_floating_point<C_Channel>::value) {
    return static_cast<C_Channel>(value);
  } else {
    constexpr double top = static_cast<double>(std::numeric_limits<C_Channel>::max());
    if (!(value > 0.0)) return 0;
    if (value >= top) return std::numeric_limits<C_Channel>::max();
    return static_cast<C_Channel>(value);
  }
}

// A prepared channel value on its way into a blur's running sums or summed
// table: the value itself when its magnitude is at most `limit`, else 0. NaN
// and infinities always read as 0; with limit kFloatChannelLimit so do values
// that went beyond what a float channel holds (a huge float pixel taken to
// linear light or premultiplied). A sum that has taken in such a value is
// lost for every later window, however far from the pixel.
constexpr double kFloatChannelLimit = FLT_MAX;
inline double finite_or_zero(double v, double limit = DBL_MAX) { return std::fabs(v) <= limit ? v : 0; }
#if defined(__SSE2__)
// The same rule on both lanes.
inline __m128d finite_or_zero(__m128d v, double limit = DBL_MAX) {
  const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
  return _mm_and_pd(v, _mm_cmple_pd(magnitude, _mm_set1_pd(limit)));
}
#endif

// ITU-R BT.709 transfer curve on values in 0..1 (not clamped: values below 0
// take the linear branch, values above 1 the power branch).
inline double bt709_from_linear(double x) {
  return x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099;
}
inline double bt709_to_linear(double x) {
  return x <= 0.081 ? x / 4.5 : std::pow((x + 0.099) / 1.099, 1.0 / 0.45);
}

template <class C_Channel, int C_Weight>
struct PixelChannels {
  C_Channel channel[4];
};

template <class C_Channel>
struct PixelChannels<C_Channel, 1> {
  C_Channel channel[4];
  float weight;  // accumulated weight of the accumulation arrays
};

// One RGBA pixel. C_One is 1 in every instance; C_Weight 1 adds the float
// weight after alpha; C_Max is the channel value of full intensity and opacity.
// The operations below are meant for the double pixel but work on any channel
// type, values widened to double.
template <class C_Layout, class C_Channel, int C_One, int C_Weight, int C_Max>
struct PixelRGB : PixelChannels<C_Channel, C_Weight> {
  using Layout = C_Layout;
  using Channel = C_Channel;
  using DoublePixel = PixelRGB<C_Layout, double, C_One, 0, C_Max>;
  using FloatPixel = PixelRGB<C_Layout, float, C_One, 0, C_Max>;
  static constexpr int Max = C_Max;
  static constexpr double max_value = C_Max;
  static constexpr double inv_max = 1.0 / C_Max;
  static constexpr bool integer_channels = !std::is_floating_point<C_Channel>::value;

  using PixelChannels<C_Channel, C_Weight>::channel;

  Channel red() const { return channel[Layout::red]; }
  Channel green() const { return channel[Layout::green]; }
  Channel blue() const { return channel[Layout::blue]; }
  Channel alpha() const { return channel[Layout::alpha]; }
  void set_red(double v) { channel[Layout::red] = store_channel<Channel>(v); }
  void set_green(double v) { channel[Layout::green] = store_channel<Channel>(v); }
  void set_blue(double v) { channel[Layout::blue] = store_channel<Channel>(v); }
  void set_alpha(double v) { channel[Layout::alpha] = store_channel<Channel>(v); }
  void set(double r, double g, double b, double a) {
    set_red(r);
    set_green(g);
    set_blue(b);
    set_alpha(a);
  }

  // Four channels of any other pixel, each stored by this pixel's channel rule.
  template <class P>
  void set_from(const P& other) {
    set(other.red(), other.green(), other.blue(), other.alpha());
  }
  template <class P>
  void copy_color(const P& other) {
    set_red(other.red());
    set_green(other.green());
    set_blue(other.blue());
  }

  void premultiply() {
    const double f = static_cast<double>(alpha()) / max_value;
    scale_color(f);
  }
  void unpremultiply() {
    const double a = alpha();
    if (a > 0) scale_color(max_value / a);
  }
  // Straightens a premultiplied result whose colour may exceed its alpha.
  void unpremultiply_raising_alpha() {
    const double m = max_color();
    const double a = alpha();
    if (m > a) {
      if (m >= max_value) {
        set_alpha(max_value);
      } else if (m == 0) {
        set_alpha(max_value);
      } else {
        scale_color(max_value / m);
        set_alpha(m);
      }
    } else if (a > 0) {
      scale_color(max_value / a);
    }
  }
  template <class P>
  void multiply_color(const P& other) {
    set_red(red() * static_cast<double>(other.red()));
    set_green(green() * static_cast<double>(other.green()));
    set_blue(blue() * static_cast<double>(other.blue()));
  }
  void scale_color(double f) {
    set_red(red() * f);
    set_green(green() * f);
    set_blue(blue() * f);
  }
  void scale_alpha(double f) { set_alpha(alpha() * f); }
  template <class P>
  void add_color_scaled(const P& other, double f) {
    set_red(red() + other.red() * f);
    set_green(green() + other.green() * f);
    set_blue(blue() + other.blue() * f);
  }
  template <class P>
  void add_scaled(const P& other, double f) {
    add_color_scaled(other, f);
    set_alpha(alpha() + other.alpha() * f);
  }
  // t = 1 keeps this colour, t = 0 gives the other's.
  template <class P>
  void mix_color(const P& other, double t) {
    set_red(other.red() + (red() - static_cast<double>(other.red())) * t);
    set_green(other.green() + (green() - static_cast<double>(other.green())) * t);
    set_blue(other.blue() + (blue() - static_cast<double>(other.blue())) * t);
  }
  // Weighted luminance times alpha / Max, in channel units.
  double luminance_alpha() const {
    const double r = red(), g = green(), b = blue();
    return ((kLuminanceRed * r + kLuminanceGreen * g) + kLuminanceBlue * b) *
           (static_cast<double>(alpha()) / max_value);
  }
  // The value an offset layer's pixel gives for a channel choice (1 luminance
  // times alpha, 2 alpha, 3 red, 4 green, any other blue), on the 0..1 scale.
  double offset_value(int channel) const {
    double v;
    switch (channel) {
      case 1:
        v = luminance_alpha();
        break;
      case 2:
        v = alpha();
        break;
      case 3:
        v = red();
        break;
      case 4:
        v = green();
        break;
      default:
        v = blue();
        break;
    }
    return v / max_value;
  }
  double max_color() const {
    const double r = red(), g = green(), b = blue();
    const double gb = b > g ? b : g;
    return gb > r ? gb : r;
  }

  // BT.709 transfer curve, on value / Max.
  static double from_linear_value(double v) { return bt709_from_linear(v / max_value) * max_value; }
  static double to_linear_value(double v) { return bt709_to_linear(v / max_value) * max_value; }
  void from_linear() {
    set_red(from_linear_value(red()));
    set_green(from_linear_value(green()));
    set_blue(from_linear_value(blue()));
  }
  void to_linear() {
    set_red(to_linear_value(red()));
    set_green(to_linear_value(green()));
    set_blue(to_linear_value(blue()));
  }

  // Table index of a channel value; out-of-range values and NaN clamp to the
  // table's ends.
  static int table_index(double v, int size) {
    const double t = v / max_value * (size - 1);
    if (!(t > 0)) return 0;
    if (t >= size - 1) return size - 1;
    return static_cast<int>(t);
  }
  template <class P>
  void lookup_color(const P& source, const float* table, int size) {
    const int ir = table_index(source.red(), size);
    const int ig = table_index(source.green(), size);
    const int ib = table_index(source.blue(), size);
    set_red(table[ir]);
    set_green(table[ig]);
    set_blue(table[ib]);
  }
  template <class P>
  void lookup_pixel_color(const P& host_pixel, const float* table, int size) {
    lookup_color(host_pixel, table, size);
  }
  void clamp_color(double low, double high) {
    for (int c : {Layout::red, Layout::green, Layout::blue}) {
      double v = channel[c];
      if (v < low) v = low;
      if (v > high) v = high;
      channel[c] = store_channel<Channel>(v);
    }
  }
  void raise_alpha_to_color() {
    const double m = max_color();
    if (m > alpha()) set_alpha(m < max_value ? m : max_value);
  }

  // Colour bias of the composites, in HSL: hue_bias turns the hue (1 is half
  // a turn), saturation_bias pushes the saturation toward full (> 0, damped on
  // nearly grey pixels) or toward grey (< 0), lightness_bias toward white (> 0)
  // or black (< 0). Each bias runs from -1 to 1; alpha is not touched.
  void apply_color_bias(double hue_bias, double saturation_bias, double lightness_bias);
};


template <class C_Channel, int C_Max>
using HostPixel = PixelRGB<LayoutRGBA, C_Channel, 1, 0, C_Max>;
using Pixel8 = HostPixel<unsigned char, 255>;
using Pixel16 = HostPixel<unsigned short, 65535>;
using PixelFloat = HostPixel<float, 1>;
template <int C_Max>
using WorkPixel = PixelRGB<LayoutRGBA, float, 1, 0, C_Max>;
template <int C_Max>
using AccumulationPixel = PixelRGB<LayoutRGBA, float, 1, 1, C_Max>;
template <int C_Max>
using DoublePixel = PixelRGB<LayoutRGBA, double, 1, 0, C_Max>;

static_assert(sizeof(Pixel8) == 4, "8-bit pixel");
static_assert(sizeof(Pixel16) == 8, "16-bit pixel");
static_assert(sizeof(PixelFloat) == 16, "float pixel");
static_assert(sizeof(AccumulationPixel<255>) == 20, "accumulation pixel");
static_assert(sizeof(DoublePixel<255>) == 32, "double pixel");

struct Hsl {
  double hue;         // 0 up to 6, one unit per sextant, red at 0
  double saturation;
  double lightness;
};

struct Rgb {
  double red;
  double green;
  double blue;
};

// Colour values in 0..1. A grey, and out-of-range colours whose saturation
// denominator is exactly 0, get saturation 0. Callers that need no hue (or no
// saturation) leave it out with C_Hue (C_Saturation) false: it stays 0.
template <bool C_Hue = true, bool C_Saturation = true>
inline Hsl rgb_to_hsl(double r, double g, double b) {
  double hi = r, lo = r;
  if (g > hi) hi = g;
  if (b > hi) hi = b;
  if (g < lo) lo = g;
  if (b < lo) lo = b;
  Hsl out{0.0, 0.0, 0.5 * (hi + lo)};
  if (hi == lo) return out;
  const double d = hi - lo;
  if constexpr (C_Saturation) {
    const double denominator = out.lightness <= 0.5 ? hi + lo : 2 - hi - lo;
    out.saturation = denominator == 0 ? 0.0 : d / denominator;
  }
  if constexpr (C_Hue) {
    double h;
    if (r == hi)
      h = (g - b) / d;
    else if (g == hi)
      h = (b - r) / d + 2;
    else
      h = (r - g) / d + 4;
    if (h < 0) h += 6;
    out.hue = h;
  }
  return out;
}

inline Rgb hsl_to_rgb(double h, double s, double l) {
  const double m2 = l <= 0.5 ? (1 + s) * l : s + l - s * l;
  const double m1 = 2 * l - m2;
  if (s == 0) {
    const double grey = static_cast<float>(l);
    return {grey, grey, grey};
  }
  auto v = [m1, m2](double t) {
    if (t < 0)
      t += 6;
    else if (t > 6)
      t -= 6;
    if (t < 1) return m1 + (m2 - m1) * t;
    if (t < 3) return m2;
    if (t < 4) return m1 + (m2 - m1) * (4 - t);
    return m1;
  };
  return {static_cast<float>(v(h + 2)), static_cast<float>(v(h)), static_cast<float>(v(h - 2))};
}

template <class C_Layout, class C_Channel, int C_One, int C_Weight, int C_Max>
void PixelRGB<C_Layout, C_Channel, C_One, C_Weight, C_Max>::apply_color_bias(
    double hue_bias, double saturation_bias, double lightness_bias) {
  const double r = red() * inv_max;
  const double g = green() * inv_max;
  const double b = blue() * inv_max;
  Hsl hsl = rgb_to_hsl(r, g, b);
  double sb = saturation_bias;
  if (sb > 0) {
    // Damping: full strength only at a bias of exactly 1 or on clearly
    // coloured pixels; nearly grey pixels keep their greyness.
    double d = std::fabs(g - b);
    if (std::fabs(b - r) > d) d = std::fabs(b - r);
    if (std::fabs(r - g) > d) d = std::fabs(r - g);
    const double full = std::pow(sb, 100000000.0);
    sb = sb * (full + (1 - full) * (1 - std::pow(1e-8, d)));
  }
  // A hue of exactly 0 (greys, and reds whose green equals their blue) keeps
  // its saturation.
  if (hsl.hue != 0) {
    if (sb > 0)
      hsl.saturation = hsl.saturation + (1 - hsl.saturation) * sb;
    else
      hsl.saturation = hsl.saturation + sb * hsl.saturation;
  }
  hsl.hue = hsl.hue + 3 * hue_bias;
  if (hsl.hue > 6)
    hsl.hue = hsl.hue - 6;
  else if (hsl.hue < 0)
    hsl.hue = hsl.hue + 6;
  const Rgb rgb = hsl_to_rgb(hsl.hue, hsl.saturation, hsl.lightness);
  double out[3] = {rgb.red, rgb.green, rgb.blue};
  for (double& x : out) {
    if (lightness_bias < 0)
      x = x + x * lightness_bias;
    else
      x = x + (1 - x) * lightness_bias;
  }
  // A colour beyond the single-precision range of the conversion (an
  // infinite one too) comes back without a value; it stays as it was. A NaN
  // colour stays NaN.
  if (!(out[0] == out[0] && out[1] == out[1] && out[2] == out[2]) && r == r && g == g && b == b) return;
  set_red(out[0] * max_value);
  set_green(out[1] * max_value);
  set_blue(out[2] * max_value);
}

// The gamma curve of the composites as a table over the channel range: entry
// i, i = 0..32767, is Max x (i / 32767)^inverse_gamma, the ratio taken in
// single precision, the exponent rounded to single precision, the power in
// double. A power with no real value (a NaN exponent) gives 0.
constexpr int kGammaTableSize = 32768;

template <class C_Pixel>
void fill_gamma_table(float* table, double inverse_gamma) {
  const double e = static_cast<float>(inverse_gamma);
  for (int i = 0; i < kGammaTableSize; ++i) {
    const float q = static_cast<float>(i) / 32767.0f;
    const double v = C_Pixel::max_value * std::pow(static_cast<double>(q), e);
    table[i] = v == v ? static_cast<float>(v) : 0.0f;
  }
}

// A light value stored in a float pixel: colour below 0 (and NaN) as 0, no
// upper limit; alpha as it is, NaN as 0.
template <class C_Pixel, class C_DoublePixel>
void store_float_light(C_Pixel& out, const C_DoublePixel& p) {
  auto colour = [](double v) { return v > 0 ? v : 0.0; };  // NaN too
  const double a = p.alpha();
  out.set(colour(p.red()), colour(p.green()), colour(p.blue()), a == a ? a : 0.0);
}

// A value rounded to single precision, kept as a double. Values beyond the float
// range become infinities of their sign (a plain conversion would be undefined
// there); NaN stays NaN.
inline double round_to_single(double v) {
  if (v > FLT_MAX) return INFINITY;
  if (v < -FLT_MAX) return -INFINITY;
  return static_cast<float>(v);
}

// The pixel scale of an output view, in full-resolution square pixels per pixel:
// x = pixel aspect / render scale x, y = 1 / render scale y, each rounded to single
// precision. Every render entry takes it from here. The rounding goes through
// round_to_single on purpose: GCC 12 at -O2 turns two plain float casts of
// neighbouring quotients into one vector division and drops the rounding (at render
// scale 0.37 the scale then differs in its last bits and pixels move by a code).
template <class C_View>
inline double pixel_scale_x(const C_View& view) {
  return round_to_single(view.pixel_aspect / view.render_scale_x);
}
template <class C_View>
inline double pixel_scale_y(const C_View& view) {
  return round_to_single(1.0 / view.render_scale_y);
}

// The same curve with the power itself in single precision: entry i is
// Max x powf(q, e), q = i / 32767 and e = inverse_gamma each rounded to
// single precision, the product with Max in double. An infinite exponent
// gives 0 everywhere but at the last entry (Max).
template <class C_Pixel>
void fill_gamma_table_single_power(float* table, double inverse_gamma) {
  // Exponents beyond the float range round to an infinity of their sign.
  const float e = static_cast<float>(round_to_single(inverse_gamma));
  for (int i = 0; i < kGammaTableSize; ++i) {
    const float q = static_cast<float>(i) / 32767.0f;
    const double v = C_Pixel::max_value * static_cast<double>(::powf(q, e));
    table[i] = v == v ? static_cast<float>(v) : 0.0f;
  }
}

// Entry of a channel value: int(v x 32767 / Max), truncated; values outside
// 0..Max and NaN read the nearest end of the table.
template <class C_Pixel>
inline float gamma_lookup(const float* table, double v) {
  constexpr double factor = 32767.0 / C_Pixel::max_value;
  if (!(v > 0)) return table[0];
  if (v >= C_Pixel::max_value) return table[kGammaTableSize - 1];
  const int i = static_cast<int>(v * factor);
  return table[i < kGammaTableSize ? i : kGammaTableSize - 1];
}

#if defined(__SSE2__)
// The four channels of a pixel as two pairs of doubles (red, green) and (blue,
// alpha), for loops that do the same double arithmetic on every channel two at
// a time. Loading widens exactly; storing follows store_channel bit for bit:
// integer channels take 0 for NaN and values not above 0, Max for values at or
// above Max and the truncated value otherwise; float channels the nearest float.
struct ChannelPairs {
  __m128d red_green;
  __m128d blue_alpha;
};

template <class C_Pixel>
inline ChannelPairs load_channel_pairs(const C_Pixel& p) {
  using Channel = typename C_Pixel::Channel;
  static_assert(C_Pixel::Layout::red == 0 && C_Pixel::Layout::green == 1 &&
                    C_Pixel::Layout::blue == 2 && C_Pixel::Layout::alpha == 3,
                "channel pairs assume the RGBA layout");
  if constexpr (std::is_same<Channel, double>::value) {
    return {_mm_loadu_pd(p.channel), _mm_loadu_pd(p.channel + 2)};
  } else if constexpr (std::is_same<Channel, float>::value) {
    const __m128 v = _mm_loadu_ps(p.channel);
    return {_mm_cvtps_pd(v), _mm_cvtps_pd(_mm_movehl_ps(v, v))};
  } else if constexpr (std::is_same<Channel, unsigned short>::value) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.channel));
    const __m128i i = _mm_unpacklo_epi16(v, _mm_setzero_si128());
    return {_mm_cvtepi32_pd(i), _mm_cvtepi32_pd(_mm_shuffle_epi32(i, _MM_SHUFFLE(1, 0, 3, 2)))};
  } else {
    static_assert(std::is_same<Channel, unsigned char>::value, "channel type");
    int bytes;
    __builtin_memcpy(&bytes, p.channel, 4);
    const __m128i v = _mm_cvtsi32_si128(bytes);
    const __m128i i = _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, _mm_setzero_si128()), _mm_setzero_si128());
    return {_mm_cvtepi32_pd(i), _mm_cvtepi32_pd(_mm_shuffle_epi32(i, _MM_SHUFFLE(1, 0, 3, 2)))};
  }
}

template <class C_Pixel>
inline void store_channel_pairs(C_Pixel& p, const ChannelPairs& v) {
  using Channel = typename C_Pixel::Channel;
  if constexpr (std::is_same<Channel, double>::value) {
    _mm_storeu_pd(p.channel, v.red_green);
    _mm_storeu_pd(p.channel + 2, v.blue_alpha);
  } else if constexpr (std::is_same<Channel, float>::value) {
    const __m128 lo = _mm_cvtpd_ps(v.red_green);
    const __m128 hi = _mm_cvtpd_ps(v.blue_alpha);
    _mm_storeu_ps(p.channel, _mm_movelh_ps(lo, hi));
  } else {
    constexpr double top = static_cast<double>(std::numeric_limits<Channel>::max());
    // max(v, 0) gives its second operand for NaN and for -0; min(.., top) keeps
    // what lies below top.
    const __m128d zero = _mm_setzero_pd();
    const __m128d high = _mm_set1_pd(top);
    const __m128i lo = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v.red_green, zero), high));
    const __m128i hi = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v.blue_alpha, zero), high));
    const __m128i i = _mm_unpacklo_epi64(lo, hi);  // four int32 in 0..top
    if constexpr (std::is_same<Channel, unsigned short>::value) {
      // Signed packing of the values moved down by 32768, moved back after.
      const __m128i bias = _mm_set1_epi32(32768);
      const __m128i s = _mm_packs_epi32(_mm_sub_epi32(i, bias), _mm_sub_epi32(i, bias));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p.channel),
                       _mm_xor_si128(s, _mm_set1_epi16(static_cast<short>(0x8000))));
    } else {
      static_assert(std::is_same<Channel, unsigned char>::value, "channel type");
      const __m128i s = _mm_packs_epi32(i, i);
      const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(s, s));
      __builtin_memcpy(p.channel, &bytes, 4);
    }
  }
}
#endif
