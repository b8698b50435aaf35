/*
 * Defines the volumetric light's own parameters, with ids 1 to 14, and starts the selection block
 * at id 15. It registers them in declaration order and then appends the selection block after
 * them.
 */
#include "effects/volumetrics/volumetrics_parameters.h"

#include <cfloat>
#include <initializer_list>

#include "filters/blend_mode.h"

namespace {

// This is the bound given to the float parameters that have no upper limit: intensity, radius and
// contrast.
constexpr double kUnbounded = DBL_MAX;

SelectionParameterDefaults selection_defaults() {
  SelectionParameterDefaults d;
  // The selection ids start right after the last id used below (14), so the two blocks never share
  // an id.
  d.first_id = 15;
  return d;
}

}  // namespace

VolumetricsParameters::VolumetricsParameters() : SelectionParameters(selection_defaults()) {
  show.def = xChoiceDef("show", "", 1, kVolumetricsShowNormal);
  // The options are pushed in the order of the VolumetricsShow values, so "normal" is 1 and
  // "selection only" is 3.
  for (const char* item : {"normal", "selected footage", "selection only"}) show.def.options.push_back(item);
  // VolumetricsHost greys out the light controls based on this value, so a change to it has to be
  // reported.
  show.def.notify_on_change = true;
  origin.def = xPoint2dDef("origin", "", 2, 0.5, 0.5);
  intensity.def = xFloatDef("intensity", "", 3, 2, 2.0, 0.0, 5.0, 0.0, kUnbounded);
  ray_length.def = xFloatDef("ray length", "", 4, 2, 1.0, 0.0, 1.0, 0.0, 1.0);
  radius.def = xFloatDef("radius", "", 5, 2, 5.0, 0.0, 5.0, 0.0, kUnbounded);
  contrast.def = xFloatDef("contrast", "", 6, 2, 0.0, 0.0, 2.0, 0.0, kUnbounded);
  gamma.def = xFloatDef("gamma", "", 7, 2, 1.0, 0.0, 3.0, 0.0, 9999.0);
  mode.def = xChoiceDef("mode", "", 8, kVolumetricsModeStraight);
  for (const char* item : {"straight", "smooth"}) mode.def.options.push_back(item);
  mode.def.notify_on_change = true;
  blend_mode.def = xChoiceDef("blend mode", "", 9, kBlendMaxWeight);
  for (const char* item : kBlendModeLabels) blend_mode.def.options.push_back(item);
  light_color_group.def = xGroupDef("-> Light Color...", "light color group", 10);
  low_color.def = xRGBADef("low color", "", 11, "", -1, 1.0, 1.0, 1.0, 0.0);
  high_color.def = xRGBADef("high color", "", 12, "", -1, 1.0, 1.0, 1.0, 0.0);
  color_balance.def = xFloatDef("color balance", "", 13, 2, 0.0, -1.0, 1.0, -1.0, 1.0);
  light_color_group_end.def = xGroupEndDef("", "", 14);

  // The order of this list is the order the parameters reach the host, and the group's members sit
  // between its start and its end.
  for (xParameterBase* p : std::initializer_list<xParameterBase*>{
           &show, &origin, &intensity, &ray_length, &radius, &contrast, &gamma, &mode, &blend_mode,
           &light_color_group, &low_color, &high_color, &color_balance, &light_color_group_end})
    push_back(p);
  append_to(*this);
}

// The members go in reverse order of declaration by themselves; the list only
// frees its nodes.
VolumetricsParameters::~VolumetricsParameters() = default;
