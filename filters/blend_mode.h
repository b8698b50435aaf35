// The blend compositor: combines an effect pixel into a source pixel.
#pragma once

#include <cmath>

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

// background (changed) and foreground are straight double pixels in channel
// units; the background leaves straight and unclamped (the caller clamps).
template <class C_Pixel>
void blend_pixel(C_Pixel& background, const C_Pixel& foreground, BlendMode mode) {
  constexpr double max = C_Pixel::max_value;
  constexpr double k = 1.0 / C_Pixel::max_value;  // divisions by Max
  const double ba = background.alpha();
  const double fa = foreground.alpha();
  const double bc[3] = {background.red(), background.green(), background.blue()};
  const double fc[3] = {foreground.red(), foreground.green(), foreground.blue()};
  double bp[3], fp[3];
  {
    const double bf = ba / max, ff = fa / max;
    for (int c = 0; c < 3; ++c) {
      bp[c] = bc[c] * bf;
      fp[c] = fc[c] * ff;
    }
  }
  double out[3];
  const double fa_k = fa * k;
  const double ba_k = ba * k;

  auto finish_raising = [&](double alpha) {
    background.set(out[0], out[1], out[2], alpha);
    background.unpremultiply_raising_alpha();
  };
  auto clamp_max = [max](double v) { return v < 0 ? 0 : (v > max ? max : v); };

  switch (mode) {
    case kBlendNormal: {
      const double bw = (max - fa) * ba * k * k;
      for (int c = 0; c < 3; ++c) out[c] = bc[c] * bw + fc[c] * fa_k;
      background.set(out[0], out[1], out[2], (fa * max + (max - fa) * ba) * k);
      background.unpremultiply();
      return;
    }
    case kBlendMaxWeight: {
      const double gb = fc[2] > fc[1] ? fc[2] : fc[1];
      const double largest = gb > fc[0] ? gb : fc[0];
      const double w = largest * fa * k * k;
      for (int c = 0; c < 3; ++c) out[c] = fp[c] + (bp[c] - fp[c]) * (1 - w);
      finish_raising(ba);
      return;
    }
    case kBlendScreen:
      for (int c = 0; c < 3; ++c) out[c] = fp[c] + bp[c] * (1 - fp[c] * k);
      finish_raising(ba);
      return;
    case kBlendOverlay: {
      for (int c = 0; c < 3; ++c) {
        const double b = bp[c] * k;
        const double f = fc[c] * k;
        const double o = b < 0.5 ? 2 * b * f
                                 : 1 - 2 * (1 - (b < 1 ? b : 1)) * (1 - (f < 1 ? f : 1));
        out[c] = bp[c] + (o * max - bp[c]) * fa_k + fp[c] * (1 - ba_k);
      }
      background.set(out[0], out[1], out[2], clamp_max(ba));
      background.unpremultiply();
      return;
    }
    case kBlendAddition:
      for (int c = 0; c < 3; ++c) out[c] = bp[c] + fc[c] * fa_k;
      finish_raising(ba);
      return;
    case kBlendSubtraction:
      for (int c = 0; c < 3; ++c) {
        const double v = bp[c] + fc[c] * ((0 - fa) * k);
        out[c] = v < 0 ? 0 : v;
      }
      finish_raising(ba);
      return;
    case kBlendMultiply:
      for (int c = 0; c < 3; ++c) {
        const double m = bp[c] * fc[c] * k;
        out[c] = m + (bp[c] - m) * (1 - fa_k) + fp[c] * (1 - ba_k);
      }
      finish_raising(ba + fa * (1 - ba_k));
      return;
    case kBlendDivide:
      for (int c = 0; c < 3; ++c) {
        const double d = bp[c] / (fp[c] * k + 0.0001);
        out[c] = bp[c] + (d - bp[c]) * fa_k;
      }
      finish_raising(ba);
      return;
    case kBlendDifference:
      for (int c = 0; c < 3; ++c) out[c] = std::fabs(bp[c] + fc[c] * ((0 - fa) * k));
      finish_raising(ba);
      return;
    case kBlendExclusion:
      for (int c = 0; c < 3; ++c) out[c] = (1 - bp[c] * k) * fp[c] + bp[c] * (1 - fp[c] * k);
      finish_raising(ba);
      return;
    case kBlendLighten:
      for (int c = 0; c < 3; ++c) {
        const double f = fc[c] * fa * k;
        out[c] = bp[c] > f ? bp[c] : f;
      }
      finish_raising(ba);
      return;
    case kBlendDarken:
      for (int c = 0; c < 3; ++c) {
        const double f = fc[c] * fa * k;
        const double s = bp[c] < f ? bp[c] : f;
        out[c] = bp[c] + (s - bp[c]) * fa_k;
      }
      finish_raising(ba);
      return;
    case kBlendMaximum:
      if (foreground.luminance_alpha() > background.luminance_alpha()) background = foreground;
      return;
    case kBlendMinimum:
      if (background.luminance_alpha() > foreground.luminance_alpha()) background = foreground;
      return;
    case kBlendHue:
    case kBlendSaturation:
    case kBlendColor:
    case kBlendLuminosity: {
      const Hsl b = rgb_to_hsl(bp[0] * k, bp[1] * k, bp[2] * k);
      const Hsl f = rgb_to_hsl(fc[0] * k * fa_k, fc[1] * k * fa_k, fc[2] * k * fa_k);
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
      const double fresh[3] = {rgb.red * max, rgb.green * max, rgb.blue * max};
      for (int c = 0; c < 3; ++c)
        out[c] = bp[c] + (fresh[c] - bp[c]) * fa_k + fp[c] * (1 - ba_k);
      finish_raising(ba + fa * (1 - ba_k));
      return;
    }
    case kBlendAlphaAdd:
      background.set_alpha(clamp_max(ba + foreground.luminance_alpha()));
      return;
    case kBlendAlphaSub: {
      const double v = ba - foreground.luminance_alpha();
      background.set_alpha(v < 0 ? 0 : v);
      return;
    }
    case kBlendAlphaMult:
      background.set_alpha(clamp_max(ba * (foreground.luminance_alpha() * k)));
      return;
    case kBlendAlphaReplace:
      background.set_alpha(clamp_max(foreground.luminance_alpha()));
      return;
    default:
      background = foreground;
      return;
  }
}
