#include "effects/radial_blur/radial_blur_parameters.h"

#include <cfloat>
#include <initializer_list>

#include "filters/blend_mode.h"

namespace {

constexpr double kUnbounded = DBL_MAX;

}  // namespace

RadialBlurParameters::RadialBlurParameters() {
  show.def = xChoiceDef("show", "", 1, kRadialBlurShowNormal);
  for (const char* item : {"normal", "selected footage", "selection only"}) show.def.options.push_back(item);
  origin.def = xPoint2dDef("origin", "", 2, 0.5, 0.5);
  intensity.def = xFloatDef("intensiy", "", 3, 2, 1.0, 0.0, 5.0, 0.0, kUnbounded);
  strength.def = xFloatDef("strength", "", 4, 2, 0.5, 0.0, 1.0, 0.0, 9999.0);
  start.def = xFloatDef("start", "", 5, 2, 0.5, -0.5, 0.5, -9999.0, 9999.0);
  holdout_radius.def = xFloatDef("holdout radius", "", 6, 2, 0.2, 0.0, 1.0, 0.0, kUnbounded);
  contrast.def = xFloatDef("contrast", "", 7, 2, 0.0, 0.0, 2.0, 0.0, kUnbounded);
  gamma.def = xFloatDef("gamma", "", 8, 2, 1.0, 0.0, 3.0, 0.0, kUnbounded);
  gamma_correction.def = xCheckboxDef("gamma correction", "", 55, true);
  mode.def = xChoiceDef("mode", "", 9, kRadialBlurModeNormal);
  for (const char* item : {"normal", "abberative"}) mode.def.options.push_back(item);
  invert_gradient.def = xCheckboxDef("invert gradient", "", 10, false);
  blend_mode.def = xChoiceDef("blend mode", "", 11, kBlendReplace);
  for (const char* item : kBlendModeLabels) blend_mode.def.options.push_back(item);
  light_color_group.def = xGroupDef("-> Light Color...", "light color group", 12);
  low_color.def = xRGBADef("low color", "", 13, "", -1, 1.0, 1.0, 1.0, 0.0);
  high_color.def = xRGBADef("high color", "", 14, "", -1, 1.0, 1.0, 1.0, 0.0);
  color_balance.def = xFloatDef("color balance", "", 15, 2, 0.0, -1.0, 1.0, -1.0, 1.0);
  light_color_group_end.def = xGroupEndDef("", "", 16);

  selection_group.def = xGroupDef("-> Selection...", "selection group", 17);
  selection_enable.def = xCheckboxDef("enable", "selection enable", 18, false);
  selection_layer.def = xLayerDef("selection layer", "", 19, false, false);
  lightness_group.def = xGroupDef("-> Lightness...", "lightness group", 20);
  lightness_start.def = xFloatDef("lightness start", "", 21, 3, 0.0, 0.0, 255.0, -kUnbounded, kUnbounded);
  lightness_end.def = xFloatDef("lightness end", "", 22, 3, 255.0, 0.0, 255.0, -kUnbounded, kUnbounded);
  lightness_climax.def = xFloatDef("lightness climax", "", 23, 3, 1.0, -1.0, 1.0, -1.0, 1.0);
  lightness_soften.def = xFloatDef("lightness soften", "", 24, 3, 0.0, 0.0, 3.0, 0.0, kUnbounded);
  lightness_offset.def = xAngleDef("lightness offset", "", 25, 2, 0.0, 0.0, 360.0, -kUnbounded, kUnbounded);
  lightness_group_end.def = xGroupEndDef("", "", 26);
  hue_group.def = xGroupDef("-> Hue...", "hue group", 27);
  hue_start.def = xFloatDef("hue start", "", 28, 3, 0.0, 0.0, 255.0, -kUnbounded, kUnbounded);
  hue_end.def = xFloatDef("hue end", "", 29, 3, 255.0, 0.0, 255.0, -kUnbounded, kUnbounded);
  hue_climax.def = xFloatDef("hue climax", "", 30, 3, 1.0, -1.0, 1.0, -1.0, 1.0);
  hue_soften.def = xFloatDef("hue soften", "", 31, 3, 0.0, 0.0, 3.0, 0.0, kUnbounded);
  hue_offset.def = xAngleDef("hue offset", "", 32, 2, 0.0, 0.0, 360.0, -kUnbounded, kUnbounded);
  hue_group_end.def = xGroupEndDef("", "", 33);
  saturation_group.def = xGroupDef("-> Saturation...", "saturation group", 34);
  saturation_start.def = xFloatDef("saturation start", "", 35, 3, 0.0, 0.0, 255.0, -kUnbounded, kUnbounded);
  saturation_end.def = xFloatDef("saturation end", "", 36, 3, 255.0, 0.0, 255.0, -kUnbounded, kUnbounded);
  saturation_climax.def = xFloatDef("saturation climax", "", 37, 3, 1.0, -1.0, 1.0, -1.0, 1.0);
  saturation_soften.def = xFloatDef("saturation soften", "", 38, 3, 0.0, 0.0, 3.0, 0.0, kUnbounded);
  saturation_offset.def = xAngleDef("saturation offset", "", 39, 2, 0.0, 0.0, 360.0, -kUnbounded, kUnbounded);
  saturation_group_end.def = xGroupEndDef("", "", 40);
  selection_group_end.def = xGroupEndDef("", "", 41);
  channel_group.def = xGroupDef("-> Channel Control...", "channel group", 42);
  channel_enable.def = xCheckboxDef("enable", "channel enable", 43, false);
  channel_red.def = xFloatDef("red", "channel red", 44, 3, 1.0, 0.0, 1.0, 0.0, kUnbounded);
  channel_green.def = xFloatDef("green", "channel green", 45, 3, 1.0, 0.0, 1.0, 0.0, kUnbounded);
  channel_blue.def = xFloatDef("blue", "channel blue", 46, 3, 1.0, 0.0, 1.0, 0.0, kUnbounded);
  channel_alpha.def = xFloatDef("alpha", "channel alpha", 47, 3, 1.0, 0.0, 1.0, 0.0, kUnbounded);
  channel_group_end.def = xGroupEndDef("", "", 48);
  bias_group.def = xGroupDef("-> Color Bias...", "bias group", 49);
  bias_enable.def = xCheckboxDef("enable", "bias enable", 50, false);
  bias_hue.def = xFloatDef("hue", "bias hue", 51, 3, 0.0, -1.0, 1.0, -1.0, 1.0);
  bias_saturation.def = xFloatDef("saturation", "bias saturation", 52, 3, 0.0, -1.0, 1.0, -1.0, 1.0);
  bias_lightness.def = xFloatDef("lightness", "bias lightness", 53, 3, 0.0, -1.0, 1.0, -1.0, 1.0);
  bias_group_end.def = xGroupEndDef("", "", 54);

  show.def.notify_on_change = true;
  selection_enable.def.notify_on_change = true;

  for (xParameterBase* p : std::initializer_list<xParameterBase*>{
           &show, &origin, &intensity, &strength, &start, &holdout_radius, &contrast, &gamma, &gamma_correction,
           &mode, &invert_gradient, &blend_mode,
           &light_color_group, &low_color, &high_color, &color_balance, &light_color_group_end,
           &selection_group, &selection_enable, &selection_layer,
           &lightness_group, &lightness_start, &lightness_end, &lightness_climax, &lightness_soften,
           &lightness_offset, &lightness_group_end,
           &hue_group, &hue_start, &hue_end, &hue_climax, &hue_soften, &hue_offset, &hue_group_end,
           &saturation_group, &saturation_start, &saturation_end, &saturation_climax, &saturation_soften,
           &saturation_offset, &saturation_group_end, &selection_group_end,
           &channel_group, &channel_enable, &channel_red, &channel_green, &channel_blue, &channel_alpha,
           &channel_group_end,
           &bias_group, &bias_enable, &bias_hue, &bias_saturation, &bias_lightness, &bias_group_end})
    push_back(p);
}

// The members go in reverse order of declaration by themselves; the list only
// frees its nodes.
RadialBlurParameters::~RadialBlurParameters() = default;
