/*
 * Defines the mosaic plane's parameters. The constructor fills in each member's definition, then
 * appends every member to the list in a fixed order. That order is the one in which they are
 * declared to the host. The destructor is defaulted, so the members go in reverse declaration
 * order.
 */
#include "effects/mosaic_plane/mosaic_plane_parameters.h"

#include <cfloat>
#include <initializer_list>

#include "effects/mosaic_plane/fake_resolution_filter.h"

namespace {

// Stands in for a bound on a side where the value may go as far as a double allows.
constexpr double kUnbounded = DBL_MAX;

}  // namespace

MosaicPlaneParameters::MosaicPlaneParameters() {
  origin.def = xPoint2dDef("origin", "", 1, 0.5, 0.5);
  orientation.def = xAngleDef("orientation", "", 2, 2, 0.0, 0.0, 360.0, -kUnbounded, kUnbounded);
  resolution.def = xFloatDef("resolution", "", 3, 2, 15.0, 0.0, 100.0, 0.0, kUnbounded);
  origin_offset_x.def = xFloatDef("origin offset x", "", 4, 2, 0.0, -5.0, 5.0, -kUnbounded, kUnbounded);
  origin_offset_y.def = xFloatDef("origin offset y", "", 5, 2, 0.0, -5.0, 5.0, -kUnbounded, kUnbounded);
  rotation_offset_x.def = xFloatDef("rotation offset x", "", 6, 2, 0.0, -5.0, 5.0, -kUnbounded, kUnbounded);
  rotation_offset_y.def = xFloatDef("rotation offset y", "", 7, 2, 0.0, -5.0, 5.0, -kUnbounded, kUnbounded);
  aspect.def = xFloatDef("aspect", "", 8, 3, 0.0, -1.0, 1.0, -1.0, 1.0);
  share_axis.def = xAngleDef("share axis", "", 9, 2, 0.0, 0.0, 360.0, -kUnbounded, kUnbounded);
  shear_strength.def = xFloatDef("shear strength", "", 10, 3, 0.0, -10.0, 10.0, -kUnbounded, kUnbounded);
  plane.def = xAngleDef("plane", "", 11, 2, 0.0, 0.0, 360.0, -kUnbounded, kUnbounded);
  z_axis.def = xAngleDef("z axis", "", 12, 2, 0.0, 0.0, 360.0, -kUnbounded, kUnbounded);
  // The slider's definition uses 1 as its lowest bound, so at least one sub-sample is taken.
  antialis.def = xIntSliderDef("antialis", "", 14, 1, 1, 3, 1, 999);
  // This group and the group end at the last entry bracket the offset layer, alter and offset
  // scale parameters.
  offset_group.def = xGroupDef("-> Offset Layer...", "offset group", 15);
  // Its name is the key render_depth looks the layer up by.
  offset_layer.def = xLayerDef("offset layer", "", 16, false, false);
  alter.def = xChoiceDef("alter", "", 17, kMosaicAlterSize);
  // The order of the items fixes the index each choice stands for, and the filter receives that
  // index. New items therefore belong at the end.
  for (const char* item : {"size", "rotation", "plane", "axis"}) alter.def.options.push_back(item);
  offset_scale.def = xFloatDef("offset scale", "", 18, 3, 1.0, -2.0, 2.0, -kUnbounded, kUnbounded);
  offset_group_end.def = xGroupEndDef("", "offset group end", 19);

  // A member left out of this list is never declared to the host.
  for (xParameterBase* p : std::initializer_list<xParameterBase*>{
           &origin, &orientation, &resolution, &origin_offset_x, &origin_offset_y, &rotation_offset_x,
           &rotation_offset_y, &aspect, &share_axis, &shear_strength, &plane, &z_axis, &antialis,
           &offset_group, &offset_layer, &alter, &offset_scale, &offset_group_end})
    push_back(p);
}

// The members go in reverse order of declaration by themselves; the list only
// frees its nodes.
MosaicPlaneParameters::~MosaicPlaneParameters() = default;
