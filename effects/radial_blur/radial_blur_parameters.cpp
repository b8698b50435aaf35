/*
 * Builds the radial blur's parameter definitions: each member gets a name, an id, defaults and
 * ranges, and the choices get their option lists. The parameters are then pushed into the list in
 * declaration order, and the selection block is appended after them.
 */
#include "effects/radial_blur/radial_blur_parameters.h"

#include <cfloat>
#include <initializer_list>

#include "filters/blend_mode.h"

namespace {

// Passed as a range limit where no finite bound is wanted.
constexpr double kUnbounded = DBL_MAX;

SelectionParameterDefaults selection_defaults() {
  SelectionParameterDefaults d;
  // Selection ids start at 17, just after light_color_group_end (16).
  d.first_id = 17;
  return d;
}

}  // namespace

RadialBlurParameters::RadialBlurParameters() : SelectionParameters(selection_defaults()) {
  show.def = xChoiceDef("show", "", 1, kRadialBlurShowNormal);
  // Option order matches the 1-based RadialBlurShow values: "normal" is 1, "selection only" is 3.
  for (const char* item : {"normal", "selected footage", "selection only"}) show.def.options.push_back(item);
  origin.def = xPoint2dDef("origin", "", 2, 0.5, 0.5);
  intensity.def = xFloatDef("intensiy", "", 3, 2, 1.0, 0.0, 5.0, 0.0, kUnbounded);
  strength.def = xFloatDef("strength", "", 4, 2, 0.5, 0.0, 1.0, 0.0, 9999.0);
  start.def = xFloatDef("start", "", 5, 2, 0.5, -0.5, 0.5, -9999.0, 9999.0);
  holdout_radius.def = xFloatDef("holdout radius", "", 6, 2, 0.2, 0.0, 1.0, 0.0, kUnbounded);
  contrast.def = xFloatDef("contrast", "", 7, 2, 0.0, 0.0, 2.0, 0.0, kUnbounded);
  gamma.def = xFloatDef("gamma", "", 8, 2, 1.0, 0.0, 3.0, 0.0, kUnbounded);
  // Id 55 lies past the selection block (17 to 54), so it does not collide with those ids.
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

  // "show" is the only parameter here that asks to be notified on change.
  show.def.notify_on_change = true;

  // This order, not the ids, decides where each parameter sits in the list, so gamma_correction
  // follows gamma.
  for (xParameterBase* p : std::initializer_list<xParameterBase*>{
           &show, &origin, &intensity, &strength, &start, &holdout_radius, &contrast, &gamma, &gamma_correction,
           &mode, &invert_gradient, &blend_mode,
           &light_color_group, &low_color, &high_color, &color_balance, &light_color_group_end})
    push_back(p);
  // The selection parameters are appended after the ones above.
  append_to(*this);
}

// The members go in reverse order of declaration by themselves; the list only
// frees its nodes.
RadialBlurParameters::~RadialBlurParameters() = default;
