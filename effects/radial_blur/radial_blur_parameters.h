// The radial blur's parameter set: one runtime parameter per row of its
// parameter table, in the order they are declared to the host.
#pragma once

#include "framework/runtime_parameters.h"

class RadialBlurParameters : public xParameterList {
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

  // Selection block, shared by name with the other selecting effects.
  xGroup selection_group;
  xCheckbox selection_enable;
  xLayer selection_layer;
  xGroup lightness_group;
  xFloat lightness_start;
  xFloat lightness_end;
  xFloat lightness_climax;
  xFloat lightness_soften;
  xAngle lightness_offset;
  xGroupEnd lightness_group_end;
  xGroup hue_group;
  xFloat hue_start;
  xFloat hue_end;
  xFloat hue_climax;
  xFloat hue_soften;
  xAngle hue_offset;
  xGroupEnd hue_group_end;
  xGroup saturation_group;
  xFloat saturation_start;
  xFloat saturation_end;
  xFloat saturation_climax;
  xFloat saturation_soften;
  xAngle saturation_offset;
  xGroupEnd saturation_group_end;
  xGroupEnd selection_group_end;
  xGroup channel_group;
  xCheckbox channel_enable;
  xFloat channel_red;
  xFloat channel_green;
  xFloat channel_blue;
  xFloat channel_alpha;
  xGroupEnd channel_group_end;
  xGroup bias_group;
  xCheckbox bias_enable;
  xFloat bias_hue;
  xFloat bias_saturation;
  xFloat bias_lightness;
  xGroupEnd bias_group_end;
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
