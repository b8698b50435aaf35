#include "effects/glow/glow_parameters.h"

#include <cfloat>
#include <initializer_list>

#include "filters/blend_mode.h"

namespace {

constexpr double kUnbounded = DBL_MAX;

}  // namespace

GlowParameters::GlowParameters() {
  show.def = xChoiceDef("show", "", 1, 1);
  radius.def = xFloatDef("radius", "", 2, 3, 5.0, 0.0, 100.0, 0.0, kUnbounded);
  amount.def = xFloatDef("amount", "", 3, 3, 1.0, 0.0, 5.0, 0.0, kUnbounded);
  gamma.def = xFloatDef("gamma", "", 4, 3, 1.0, 0.0, 3.0, 0.0, kUnbounded);
  aspect.def = xFloatDef("aspect", "", 5, 3, 0.0, -1.0, 1.0, -1.0, 1.0);
  aspect_angle.def = xAngleDef("aspect angle", "", 6, 2, 0.0, 0.0, 360.0, -kUnbounded, kUnbounded);
  glow_mode.def = xChoiceDef("glow mode", "", 7, 1);
  blend_mode.def = xChoiceDef("blend mode", "", 8, 3);

  selection_group.def = xGroupDef("-> Selection...", "selection group", 9);
  selection_enable.def = xCheckboxDef("enable", "selection enable", 10, false);
  selection_layer.def = xLayerDef("selection layer", "", 11, false, false);
  lightness_group.def = xGroupDef("-> Lightness...", "lightness group", 12);
  lightness_start.def = xFloatDef("lightness start", "", 13, 3, 0.0, 0.0, 255.0, -kUnbounded, kUnbounded);
  lightness_end.def = xFloatDef("lightness end", "", 14, 3, 255.0, 0.0, 255.0, -kUnbounded, kUnbounded);
  lightness_climax.def = xFloatDef("lightness climax", "", 15, 3, 1.0, -1.0, 1.0, -1.0, 1.0);
  lightness_soften.def = xFloatDef("lightness soften", "", 16, 3, 0.0, 0.0, 3.0, 0.0, kUnbounded);
  // The offsets are angles whose slider runs over 0..255 only.
  lightness_offset.def = xAngleDef("lightness offset", "", 17, 3, 0.0, 0.0, 255.0, -kUnbounded, kUnbounded);
  lightness_group_end.def = xGroupEndDef("", "", 18);
  hue_group.def = xGroupDef("-> Hue...", "hue group", 19);
  hue_start.def = xFloatDef("hue start", "", 20, 3, 0.0, 0.0, 255.0, -kUnbounded, kUnbounded);
  hue_end.def = xFloatDef("hue end", "", 21, 3, 255.0, 0.0, 255.0, -kUnbounded, kUnbounded);
  hue_climax.def = xFloatDef("hue climax", "", 22, 3, 1.0, -1.0, 1.0, -1.0, 1.0);
  hue_soften.def = xFloatDef("hue soften", "", 23, 3, 0.0, 0.0, 3.0, 0.0, kUnbounded);
  hue_offset.def = xAngleDef("hue offset", "", 24, 3, 0.0, 0.0, 255.0, -kUnbounded, kUnbounded);
  hue_group_end.def = xGroupEndDef("", "", 25);
  saturation_group.def = xGroupDef("-> Saturation...", "saturation group", 26);
  saturation_start.def = xFloatDef("saturation start", "", 27, 3, 0.0, 0.0, 255.0, -kUnbounded, kUnbounded);
  saturation_end.def = xFloatDef("saturation end", "", 28, 3, 255.0, 0.0, 255.0, -kUnbounded, kUnbounded);
  saturation_climax.def = xFloatDef("saturation climax", "", 29, 3, 1.0, -1.0, 1.0, -1.0, 1.0);
  saturation_soften.def = xFloatDef("saturation soften", "", 30, 3, 0.0, 0.0, 3.0, 0.0, kUnbounded);
  saturation_offset.def = xAngleDef("saturation offset", "", 31, 3, 0.0, 0.0, 255.0, -kUnbounded, kUnbounded);
  saturation_group_end.def = xGroupEndDef("", "", 32);
  selection_group_end.def = xGroupEndDef("", "", 33);
  channel_group.def = xGroupDef("-> Channel Control...", "channel group", 34);
  channel_enable.def = xCheckboxDef("enable", "channel enable", 35, false);
  channel_red.def = xFloatDef("red", "channel red", 36, 3, 1.0, 0.0, 1.0, 0.0, kUnbounded);
  channel_green.def = xFloatDef("green", "channel green", 37, 3, 1.0, 0.0, 1.0, 0.0, kUnbounded);
  channel_blue.def = xFloatDef("blue", "channel blue", 38, 3, 1.0, 0.0, 1.0, 0.0, kUnbounded);
  channel_alpha.def = xFloatDef("alpha", "channel alpha", 39, 3, 1.0, 0.0, 1.0, 0.0, kUnbounded);
  channel_group_end.def = xGroupEndDef("", "", 40);
  bias_group.def = xGroupDef("-> Color Bias...", "bias group", 41);
  bias_enable.def = xCheckboxDef("enable", "bias enable", 42, false);
  bias_hue.def = xFloatDef("hue", "bias hue", 43, 3, 0.0, -1.0, 1.0, -1.0, 1.0);
  bias_saturation.def = xFloatDef("saturation", "bias saturation", 44, 3, 0.0, -1.0, 1.0, -1.0, 1.0);
  bias_lightness.def = xFloatDef("lightness", "bias lightness", 45, 3, 0.0, -1.0, 1.0, -1.0, 1.0);
  bias_group_end.def = xGroupEndDef("", "", 46);

  show.def.notify_on_change = true;
  selection_enable.def.notify_on_change = true;
  for (const char* item : {"normal", "selected footage", "selection only"}) show.def.options.push_back(item);
  for (const char* item : {"standard", "angular", "box", "abberative"}) glow_mode.def.options.push_back(item);
  for (const char* item : kBlendModeLabels) blend_mode.def.options.push_back(item);

  for (xParameterBase* p : std::initializer_list<xParameterBase*>{
           &show, &radius, &amount, &gamma, &aspect, &aspect_angle, &glow_mode, &blend_mode,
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
GlowParameters::~GlowParameters() = default;
