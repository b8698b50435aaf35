// The volumetric light's parameter set: its own parameters, then the selection
// block, in the order they are declared to the host.
#pragma once

#include "framework/runtime_parameters.h"
#include "framework/selection_parameters.h"

class VolumetricsParameters : public xParameterList, public SelectionParameters {
 public:
  VolumetricsParameters();
  ~VolumetricsParameters();
  VolumetricsParameters(const VolumetricsParameters&) = delete;
  VolumetricsParameters& operator=(const VolumetricsParameters&) = delete;

  xChoice show;
  xPoint2d origin;
  xFloat intensity;
  xFloat ray_length;
  xFloat radius;
  xFloat contrast;
  xFloat gamma;
  xChoice mode;
  xChoice blend_mode;
  xGroup light_color_group;
  xRGBA low_color;
  xRGBA high_color;
  xFloat color_balance;
  xGroupEnd light_color_group_end;
  // The selection block (ids 15 to 52) comes from SelectionParameters.
};

// Values of the "show" and "mode" choices (1-based).
enum VolumetricsShow : int {
  kVolumetricsShowNormal = 1,
  kVolumetricsShowSelectedFootage = 2,
  kVolumetricsShowSelectionOnly = 3,
};

enum VolumetricsMode : int {
  kVolumetricsModeStraight = 1,
  kVolumetricsModeSmooth = 2,
};
