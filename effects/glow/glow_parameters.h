// The glow's parameter set: one runtime parameter per row of the glow's
// parameter table, in the order they are declared to the host.
#pragma once

#include "framework/runtime_parameters.h"
#include "framework/selection_parameters.h"

class GlowParameters : public xParameterList, public SelectionParameters {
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

  // The selection block (ids 9 to 46) comes from SelectionParameters.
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
