// The zoom rotator's parameter set: one runtime parameter per row of its
// parameter table, in the order they are declared to the host.
#pragma once

#include "framework/runtime_parameters.h"

class ZembaTorvoParameters : public xParameterList {
 public:
  ZembaTorvoParameters();
  ~ZembaTorvoParameters();
  ZembaTorvoParameters(const ZembaTorvoParameters&) = delete;
  ZembaTorvoParameters& operator=(const ZembaTorvoParameters&) = delete;

  xLayer alternative_layer;
  xPoint2d origin;
  xAngle orientation;
  xFloat size;
  xFloat repeat_x;
  xFloat repeat_y;
  xFloat origin_offset_x;
  xFloat origin_offset_y;
  xFloat rotation_offset_x;
  xFloat rotation_offset_y;
  xFloat aspect;
  xAngle shear_axis;
  xFloat shear_strength;
  xAngle plane;
  xAngle z_axis;
  xFloat distance_falloff;
  xFloat falloff_curve;
  xChoice outside_x_assume;
  xChoice outside_y_assume;
  xRGBA outside_color;
  xIntSlider antialias;
};
