// The highlight bloom's parameter set: its own parameters, then the selection
// block, in the order they are declared to the host.
#pragma once

#include "framework/runtime_parameters.h"
#include "framework/selection_parameters.h"

class HighlightParameters : public xParameterList, public SelectionParameters {
 public:
  HighlightParameters();
  ~HighlightParameters();
  HighlightParameters(const HighlightParameters&) = delete;
  HighlightParameters& operator=(const HighlightParameters&) = delete;

  xChoice show;
  xFloat radius;
  xFloat amount;
  xFloat gamma;
  xIntSlider streak_count;
  xAngle angle;
  xChoice blend_mode;
  // The selection block (ids 8 to 45) comes from SelectionParameters.
};

// Values of the "show" choice (1-based).
enum HighlightShow : int {
  kHighlightShowNormal = 1,
  kHighlightShowSelectedFootage = 2,
  kHighlightShowSelectionOnly = 3,
};
