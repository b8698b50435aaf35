// The radial blur's parameter set: one runtime parameter per row of its
// parameter table, in the order they are declared to the host.
#pragma once

#include "framework/runtime_parameters.h"
#include "framework/selection_parameters.h"

class RadialBlurParameters : public xParameterList, public SelectionParameters {
 public:
  RadialBlurParameters();
  ~RadialBlurParameters();
  RadialBlurParameters(const RadialBlurParameters&) = delete;
  RadialBlurParameters& operator=(const RadialBlurParameters&) = delete;

  xChoice show;
  xPoint2d origin;
  xFloat intensity;  // "intensiy": the saved name keeps its spelling
  xFloat strength;
  xFloat start;
  xFloat holdout_radius;
  xFloat contrast;
  xFloat gamma;
  xCheckbox gamma_correction;
  xChoice mode;
  xCheckbox invert_gradient;
  xChoice blend_mode;
  xGroup light_color_group;
  xRGBA low_color;
  xRGBA high_color;
  xFloat color_balance;
  xGroupEnd light_color_group_end;

  // The selection block (ids 17 to 54) comes from SelectionParameters.
};

// Values of the "show" and "mode" choices (1-based).
enum RadialBlurShow : int {
  kRadialBlurShowNormal = 1,
  kRadialBlurShowSelectedFootage = 2,
  kRadialBlurShowSelectionOnly = 3,
};

enum RadialBlurMode : int {
  kRadialBlurModeNormal = 1,
  kRadialBlurModeAbberative = 2,
};
