/*
 * Builds the highlight's parameter set. The selection block is built first, from defaults that
 * number its ids from 8 and turn selection on with lightness starting at 200. The seven own
 * parameters, numbered 1 to 7 by their third argument, are then pushed in declaration order, and
 * append_to adds the selection block after them.
 */
#include "effects/highlight/highlight_parameters.h"

#include <cfloat>
#include <initializer_list>

#include "filters/blend_mode.h"

namespace {

// The open limit: the last argument of each float definition, and both ends of the angle's.
constexpr double kUnbounded = DBL_MAX;

// The highlight selects the bright parts by default.
SelectionParameterDefaults selection_defaults() {
  SelectionParameterDefaults d;
  d.first_id = 8;
  d.selection_enable = true;
  d.lightness_start = 200.0;
  d.offset_display_max = 255.0;
  d.offset_digits = 3;
  return d;
}

}  // namespace

HighlightParameters::HighlightParameters() : SelectionParameters(selection_defaults()) {
  show.def = xChoiceDef("show", "", 1, kHighlightShowNormal);
  for (const char* item : {"normal", "selected footage", "selection only"}) show.def.options.push_back(item);
  // Only "show" asks to be notified; HighlightHost::parameter_changed recomputes the enabled
  // states from its value.
  show.def.notify_on_change = true;
  radius.def = xFloatDef("radius", "", 2, 3, 20.0, 0.0, 150.0, 0.0, kUnbounded);
  amount.def = xFloatDef("amount", "", 3, 3, 4.0, 0.0, 10.0, 0.0, kUnbounded);
  gamma.def = xFloatDef("gamma", "", 4, 3, 1.0, 0.0, 3.0, 0.0, kUnbounded);
  streak_count.def = xIntSliderDef("streak count", "", 5, 7, 1, 20, 1, 100);
  angle.def = xAngleDef("angle", "", 6, 2, 0.0, 0.0, 360.0, -kUnbounded, kUnbounded);
  blend_mode.def = xChoiceDef("blend mode", "", 7, kBlendScreen);
  for (const char* item : kBlendModeLabels) blend_mode.def.options.push_back(item);

  for (xParameterBase* p : std::initializer_list<xParameterBase*>{&show, &radius, &amount, &gamma, &streak_count,
                                                                  &angle, &blend_mode})
    push_back(p);
  append_to(*this);
}

// The members go in reverse order of declaration by themselves; the list only
// frees its nodes.
HighlightParameters::~HighlightParameters() = default;
