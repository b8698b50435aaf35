// The blend compositor: combines an effect pixel into a source pixel.
#pragma once

#include <cmath>

#include "filters/limit_arithmetic.h"
#include "filters/pixel.h"

// The 1-based "blend mode" choice; any value outside 1..22 replaces.
using BlendMode = int;

enum BlendModes : int {
  kBlendNormal = 1,
  kBlendMaxWeight,
  kBlendScreen,
  kBlendOverlay,
  kBlendAddition,
  kBlendSubtraction,
  kBlendMultiply,
  kBlendDivide,
  kBlendDifference,
  kBlendExclusion,
  kBlendLighten,
  kBlendDarken,
  kBlendMaximum,
  kBlendMinimum,
  kBlendHue,
  kBlendSaturation,
  kBlendColor,
  kBlendLuminosity,
  kBlendAlphaAdd,
  kBlendAlphaSub,
  kBlendAlphaMult,
  kBlendAlphaReplace,
  kBlendReplace,  // "(none) replace"
};

// Choice labels of the "blend mode" parameter, in value order from 1.
constexpr const char* kBlendModeLabels[23] = {
    "normal",     "max weight", "screen",  "overlay",    "addition",  "subtraction",
    "multiply",   "divide",     "difference", "exclusion", "lighten", "darken",
    "maximum",    "minimum",    "hue",     "saturation", "color",     "luminosity",
    "alpha add",  "alpha sub",  "alpha mult", "alpha replace", "(none) replace",
};

namespace blend_detail {

// The three colour channels of one pixel, held in registers.
struct Colour {
  double red, green, blue;
};

inline double larger(double b, double f) { return b > f ? b : f; }

// A colour formula's result v for the colours b (background) and f
// (foreground). Where an infinite colour leaves the formula without a value
// (infinities of both signs meet), the larger of the two colours stands, as
// at the integer depths, where such a foreground is Max and the modes that
// brighten give Max. A NaN colour stays NaN.
inline double defined(double v, double b, double f) { return v == v || b != b || f != f ? v : larger(b, f); }

// Colour times alpha / Max (the factor divided first, as premultiply does it).
template <class C_Pixel>
inline Colour premultiplied(const C_Pixel& p) {
  const double f = static_cast<double>(p.alpha()) / C_Pixel::max_value;
  return {weighted(p.red(), f), weighted(p.green(), f), weighted(p.blue(), f)};
}

// The foreground's luminance times alpha / Max for the modes that compare or
// take it; one without a value (no alpha under an infinite colour, or
// infinities of both signs) counts as 0.
template <class C_Pixel>
inline double luminance_weight(const C_Pixel& p) {
  const double v = p.luminance_alpha();
  if (v == v) return v;
  const bool nan_channel = p.red() != p.red() || p.green() != p.green() || p.blue() != p.blue() ||
                           p.alpha() != p.alpha();
  return nan_channel ? v : 0.0;
}

template <class C_Pixel>
inline Colour straight(const C_Pixel& p) {
  return {static_cast<double>(p.red()), static_cast<double>(p.green()),
          static_cast<double>(p.blue())};
}

// A premultiplied result and its alpha, made straight with alpha raised.
template <class C_Pixel>
inline void finish_raising(C_Pixel& background, const Colour& out, double alpha) {
  background.set(out.red, out.green, out.blue, alpha);
  background.unpremultiply_raising_alpha();
}

// A colour formula's result floored at 0. For channels within 0..Max no mode
// goes below 0; float channels above Max can drive some formulas negative,
// which would turn two bright colours dark or inverted.
inline double non_negative(double v) { return v < 0 ? 0 : v; }

// Per-channel formula f(background channel, foreground channel) of the modes
// that treat red, green and blue alike.
template <class F>
inline Colour per_channel(const Colour& b, const Colour& f, F formula) {
  return {formula(b.red, f.red), formula(b.green, f.green), formula(b.blue, f.blue)};
}

// Colour formulas of the modes; Bp, Fp premultiplied, Fc straight, in channel units.
template <class C_Pixel>
inline void blend_hsl(C_Pixel& background, const C_Pixel& foreground, BlendMode mode) {
  constexpr double max = C_Pixel::max_value;
  constexpr double k = 1.0 / C_Pixel::max_value;
  const double ba = background.alpha();
  const double fa = foreground.alpha();
  const double fa_k = fa * k;
  const double ba_k = ba * k;
  const Colour bp = premultiplied(background);
  const Colour fp = premultiplied(foreground);
  const Colour fc = straight(foreground);
  const Hsl b = rgb_to_hsl(bp.red * k, bp.green * k, bp.blue * k);
  const Hsl f = rgb_to_hsl(weighted(fc.red * k, fa_k), weighted(fc.green * k, fa_k), weighted(fc.blue * k, fa_k));
  Hsl chosen;
  if (mode == kBlendHue)
    chosen = {f.hue, f.saturation == 0 ? 0.0 : b.saturation, b.lightness};
  else if (mode == kBlendSaturation)
    chosen = {b.hue, f.saturation, b.lightness};
  else if (mode == kBlendColor)
    chosen = {f.hue, f.saturation, b.lightness};
  else
    chosen = {f.hue, b.saturation, f.lightness};
  const Rgb rgb = hsl_to_rgb(chosen.hue, chosen.saturation, chosen.lightness);
  const Colour fresh = {rgb.red * max, rgb.green * max, rgb.blue * max};
  // A saturation or lightness taken from a colour above Max can put the new
  // colour below 0.
  // An infinite colour has no hue or saturation; the larger colour stands.
  auto mix = [fa_k, ba_k](double p, double n, double q) {
    return non_negative(defined(p + weighted(n - p, fa_k) + weighted(q, 1 - ba_k), p, q));
  };
  finish_raising(background,
                 {mix(bp.red, fresh.red, fp.red), mix(bp.green, fresh.green, fp.green),
                  mix(bp.blue, fresh.blue, fp.blue)},
                 ba + fa * (1 - ba_k));
}

}  // namespace blend_detail

// background (changed) and foreground are straight double pixels in channel
// units; the background leaves straight and unclamped (the caller clamps).
// Each mode reads and computes only what its formula needs.
template <class C_Pixel>
void blend_pixel(C_Pixel& background, const C_Pixel& foreground, BlendMode mode) {
  using blend_detail::Colour;
  using blend_detail::defined;
  using blend_detail::finish_raising;
  using blend_detail::per_channel;
  using blend_detail::premultiplied;
  using blend_detail::straight;
  constexpr double max = C_Pixel::max_value;
  constexpr double k = 1.0 / C_Pixel::max_value;  // divisions by Max
  auto clamp_max = [](double v) { return v < 0 ? 0 : (v > max ? max : v); };

  switch (mode) {
    case kBlendNormal: {
      const double ba = background.alpha();
      const double fa = foreground.alpha();
      const double fa_k = fa * k;
      const double bw = (max - fa) * ba * k * k;
      const Colour out = per_channel(straight(background), straight(foreground),
                                     [bw, fa_k](double b, double f) {
                                       const double v = weighted(b, bw) + weighted(f, fa_k);
                                       return defined(v, b, f);
                                     });
      background.set(out.red, out.green, out.blue, (fa * max + (max - fa) * ba) * k);
      background.unpremultiply();
      return;
    }
    case kBlendMaxWeight: {
      const double fa = foreground.alpha();
      const Colour fc = straight(foreground);
      const double gb = fc.blue > fc.green ? fc.blue : fc.green;
      const double largest = gb > fc.red ? gb : fc.red;
      const double w = weighted(largest, fa) * k * k;
      const double ba = background.alpha();
      finish_raising(background,
                     per_channel(premultiplied(background), premultiplied(foreground),
                                 // w exceeds 1 for a foreground above Max.
                                 [w](double b, double f) {
                                   return blend_detail::non_negative(defined(f + weighted(b - f, 1 - w), b, f));
                                 }),
                     ba);
      return;
    }
    case kBlendScreen: {
      const double ba = background.alpha();
      finish_raising(background,
                     per_channel(premultiplied(background), premultiplied(foreground),
                                 // Where both colours are above Max the formula
                                 // falls, and with an infinite colour it has no
                                 // value; the brighter one stands instead.
                                 [](double b, double f) {
                                   if (std::isinf(b) || std::isinf(f)) return blend_detail::larger(b, f);
                                   if (b <= max || f <= max) return f + b * (1 - f * k);
                                   return b > f ? b : f;
                                 }),
                     ba);
      return;
    }
    case kBlendOverlay: {
      const double ba = background.alpha();
      const double fa_k = foreground.alpha() * k;
      const double ba_k = ba * k;
      const Colour bp = premultiplied(background);
      const Colour fp = premultiplied(foreground);
      const Colour fc = straight(foreground);
      auto overlay = [fa_k, ba_k](double p, double c, double q) {
        const double b = p * k;
        const double f = c * k;
        const double o = b < 0.5 ? weighted(2 * b, f) : 1 - 2 * (1 - (b < 1 ? b : 1)) * (1 - (f < 1 ? f : 1));
        return defined(p + weighted(o * max - p, fa_k) + weighted(q, 1 - ba_k), p, q);
      };
      background.set(overlay(bp.red, fc.red, fp.red), overlay(bp.green, fc.green, fp.green),
                     overlay(bp.blue, fc.blue, fp.blue), clamp_max(ba));
      background.unpremultiply();
      return;
    }
    case kBlendAddition: {
      const double ba = background.alpha();
      const double fa_k = foreground.alpha() * k;
      finish_raising(background,
                     per_channel(premultiplied(background), straight(foreground),
                                 [fa_k](double b, double f) {
                                   const double w = weighted(f, fa_k);
                                   return defined(b + w, b, w);
                                 }),
                     ba);
      return;
    }
    case kBlendSubtraction: {
      const double ba = background.alpha();
      const double fa = foreground.alpha();
      finish_raising(background,
                     per_channel(premultiplied(background), straight(foreground),
                                 [fa](double b, double f) {
                                   const double w = weighted(f, (0 - fa) * k);
                                   return blend_detail::non_negative(defined(b + w, b, w));
                                 }),
                     ba);
      return;
    }
    case kBlendMultiply: {
      const double ba = background.alpha();
      const double fa = foreground.alpha();
      const double fa_k = fa * k;
      const double ba_k = ba * k;
      const Colour bp = premultiplied(background);
      const Colour fp = premultiplied(foreground);
      const Colour fc = straight(foreground);
      auto multiply = [fa_k, ba_k](double p, double c, double q) {
        const double m = weighted(p, c) * k;
        const double v = m + weighted(p - m, 1 - fa_k) + weighted(q, 1 - ba_k);
        if (v == v) return v;
        // An infinite product meets its own difference: the same mix taken
        // term by term, m x Fa / Max + Bp x (1 - Fa / Max) + Fp x (1 - Ba / Max).
        return defined(weighted(m, fa_k) + weighted(p, 1 - fa_k) + weighted(q, 1 - ba_k), p, m);
      };
      finish_raising(background,
                     {multiply(bp.red, fc.red, fp.red), multiply(bp.green, fc.green, fp.green),
                      multiply(bp.blue, fc.blue, fp.blue)},
                     ba + fa * (1 - ba_k));
      return;
    }
    case kBlendDivide: {
      const double ba = background.alpha();
      const double fa_k = foreground.alpha() * k;
      finish_raising(background,
                     per_channel(premultiplied(background), premultiplied(foreground),
                                 [fa_k](double b, double f) {
                                   const double d = b / (f * k + 0.0001);
                                   return defined(b + weighted(d - b, fa_k), b, f);
                                 }),
                     ba);
      return;
    }
    case kBlendDifference: {
      const double ba = background.alpha();
      const double fa = foreground.alpha();
      finish_raising(background,
                     per_channel(premultiplied(background), straight(foreground),
                                 [fa](double b, double f) {
                                   const double w = weighted(f, (0 - fa) * k);
                                   return std::fabs(defined(b + w, b, -w));
                                 }),
                     ba);
      return;
    }
    case kBlendExclusion: {
      const double ba = background.alpha();
      finish_raising(background,
                     per_channel(premultiplied(background), premultiplied(foreground),
                                 [](double b, double f) {
                                   const double v = weighted(1 - b * k, f) + weighted(b, 1 - f * k);
                                   return blend_detail::non_negative(defined(v, b, f));
                                 }),
                     ba);
      return;
    }
    case kBlendLighten: {
      const double ba = background.alpha();
      const double fa = foreground.alpha();
      finish_raising(background,
                     per_channel(premultiplied(background), straight(foreground),
                                 [fa](double b, double c) {
                                   const double f = weighted(c, fa) * k;
                                   return b > f ? b : f;
                                 }),
                     ba);
      return;
    }
    case kBlendDarken: {
      const double ba = background.alpha();
      const double fa = foreground.alpha();
      const double fa_k = fa * k;
      finish_raising(background,
                     per_channel(premultiplied(background), straight(foreground),
                                 [fa, fa_k](double b, double c) {
                                   const double f = weighted(c, fa) * k;
                                   const double s = b < f ? b : f;
                                   return defined(b + weighted(s - b, fa_k), b, f);
                                 }),
                     ba);
      return;
    }
    case kBlendMaximum:
      if (foreground.luminance_alpha() > background.luminance_alpha()) background = foreground;
      return;
    case kBlendMinimum:
      if (background.luminance_alpha() > foreground.luminance_alpha()) background = foreground;
      return;
    case kBlendHue:
    case kBlendSaturation:
    case kBlendColor:
    case kBlendLuminosity:
      blend_detail::blend_hsl(background, foreground, mode);
      return;
    case kBlendAlphaAdd:
      background.set_alpha(clamp_max(background.alpha() + blend_detail::luminance_weight(foreground)));
      return;
    case kBlendAlphaSub: {
      const double v = background.alpha() - blend_detail::luminance_weight(foreground);
      background.set_alpha(v < 0 ? 0 : v);
      return;
    }
    case kBlendAlphaMult:
      background.set_alpha(
          clamp_max(weighted(static_cast<double>(background.alpha()), blend_detail::luminance_weight(foreground) * k)));
      return;
    case kBlendAlphaReplace:
      background.set_alpha(clamp_max(blend_detail::luminance_weight(foreground)));
      return;
    default:
      background = foreground;
      return;
  }
}
