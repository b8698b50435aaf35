/*
 * Defines the glow's eight controls with their ranges and choice labels, then registers them in
 * declaration order, followed by the selection block that SelectionParameters builds from
 * selection_defaults.
 */
#include "effects/glow/glow_parameters.h"

#include <cfloat>
#include <initializer_list>

#include "filters/blend_mode.h"

namespace {

// Used as the limit wherever a value has no bound.
constexpr double kUnbounded = DBL_MAX;

SelectionParameterDefaults selection_defaults() {
  SelectionParameterDefaults d;
  // The selection block's ids start at 9, after the eight glow controls.
  d.first_id = 9;
  // The glow's offsets are angles whose slider runs over 0..255 only, shown
  // with three digits.
  d.offset_display_max = 255.0;
  d.offset_digits = 3;
  return d;
}

}  // namespace

GlowParameters::GlowParameters() : SelectionParameters(selection_defaults()) {
  show.def = xChoiceDef("show", "", 1, 1);
  radius.def = xFloatDef("radius", "", 2, 3, 5.0, 0.0, 100.0, 0.0, kUnbounded);
  amount.def = xFloatDef("amount", "", 3, 3, 1.0, 0.0, 5.0, 0.0, kUnbounded);
  gamma.def = xFloatDef("gamma", "", 4, 3, 1.0, 0.0, 3.0, 0.0, kUnbounded);
  aspect.def = xFloatDef("aspect", "", 5, 3, 0.0, -1.0, 1.0, -1.0, 1.0);
  aspect_angle.def = xAngleDef("aspect angle", "", 6, 2, 0.0, 0.0, 360.0, -kUnbounded, kUnbounded);
  glow_mode.def = xChoiceDef("glow mode", "", 7, 1);
  blend_mode.def = xChoiceDef("blend mode", "", 8, 3);

  // A change of "show" is reported, so GlowHost::parameter_changed can grey out the controls that
  // do not act.
  show.def.notify_on_change = true;
  // The label order must match the 1-based enums: "normal" is kGlowShowNormal (1), "standard" is
  // kGlowModeStandard (1).
  for (const char* item : {"normal", "selected footage", "selection only"}) show.def.options.push_back(item);
  for (const char* item : {"standard", "angular", "box", "abberative"}) glow_mode.def.options.push_back(item);
  for (const char* item : kBlendModeLabels) blend_mode.def.options.push_back(item);

  for (xParameterBase* p : std::initializer_list<xParameterBase*>{
           &show, &radius, &amount, &gamma, &aspect, &aspect_angle, &glow_mode, &blend_mode})
    push_back(p);
  append_to(*this);
}

// The members go in reverse order of declaration by themselves; the list only
// frees its nodes.
GlowParameters::~GlowParameters() = default;
