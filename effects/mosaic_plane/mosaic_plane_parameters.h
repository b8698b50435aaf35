// The mosaic plane's parameter set: one runtime parameter per row of its
// parameter table, in the order they are declared to the host.
#pragma once

#include "framework/runtime_parameters.h"

class MosaicPlaneParameters : public xParameterList {
 public:
  MosaicPlaneParameters();
  ~MosaicPlaneParameters();
  MosaicPlaneParameters(const MosaicPlaneParameters&) = delete;
  MosaicPlaneParameters& operator=(const MosaicPlaneParameters&) = delete;

  xPoint2d origin;
  xAngle orientation;
  xFloat resolution;
  xFloat origin_offset_x;
  xFloat origin_offset_y;
  xFloat rotation_offset_x;
  xFloat rotation_offset_y;
  xFloat aspect;
  xAngle share_axis;  // "share axis": the saved name keeps its spelling
  xFloat shear_strength;
  xAngle plane;
  xAngle z_axis;
  xIntSlider antialis;  // "antialis": sub-samples per pixel and axis
  xGroup offset_group;
  xLayer offset_layer;
  xChoice alter;
  xFloat offset_scale;
  xGroupEnd offset_group_end;
};
