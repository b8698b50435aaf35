// The box blur's parameter set: one runtime parameter per row of its parameter
// table, in the order they are declared to the host.
#pragma once

#include "framework/runtime_parameters.h"

class BoxBlurParameters : public xParameterList {
 public:
  BoxBlurParameters();
  ~BoxBlurParameters();
  BoxBlurParameters(const BoxBlurParameters&) = delete;
  BoxBlurParameters& operator=(const BoxBlurParameters&) = delete;

  xFloat radius;
  xFloat aspect;
  xCheckbox gamma_correction;  // "gama correction": the saved name keeps its spelling
  xChoice outside_x;
  xChoice outside_y;
  xChoice mode;
  xCheckbox invert_gradient_x;
  xCheckbox invert_gradient_y;
  xLayer offset_layer;
  xChoice offset_channel;
  xFloat focus;
};

// Values of the "mode" choice (1-based); "abberative" is the name hosts store.
enum BoxBlurMode : int {
  kBoxBlurModeNormal = 1,
  kBoxBlurModeAbberative = 2,
};
