// The glow's parameter set: one runtime parameter per row of the glow's
// parameter table, in the order they are declared to the host.
#pragma once

#include "framework/runtime_parameters.h"

class GlowParameters : public xParameterList {
 public:
  GlowParameters();
  ~GlowParameters();
  GlowParameters(const GlowParameters&) = delete;
  GlowParameters& operator=(const GlowParameters&) = delete;

  xChoice show;
  xFloat radius;
  xFloat amount;
  xFloat gamma;
  xFloat aspect;
  xAngle aspect_angle;
  xChoice glow_mode;
  xChoice blend_mode;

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

// Values of the "show" and "glow mode" choices (1-based).
enum GlowShow : int {
  kGlowShowNormal = 1,
  kGlowShowSelectedFootage = 2,
  kGlowShowSelectionOnly = 3,
};

enum GlowMode : int {
  kGlowModeStandard = 1,
  kGlowModeAngular = 2,
  kGlowModeBox = 3,
  kGlowModeAbberative = 4,
};
