/*
 * Builds the zoom rotator's parameter definitions in the constructor: each member gets its def,
 * the two edge menus get their three options, and all 21 members are then appended to the list.
 * The render reads these members and converts several of them before the filter sees them.
 */
#include "effects/zemba_torvo/zemba_torvo_parameters.h"

#include <cfloat>
#include <initializer_list>

#include "filters/edge_mode.h"

namespace {

constexpr double kUnbounded = DBL_MAX;

// The options of the two "outside ... assume" menus, in edge-mode order.
void add_outside_options(xChoiceDef& def) {
  // The filter reads the chosen index as an EdgeMode, and any mode outside the ones hosts send is
  // treated as clamp.
  for (const char* item : {"border color", "mirrored image", "repeated image"}) def.options.push_back(item);
}

}  // namespace

ZembaTorvoParameters::ZembaTorvoParameters() {
  alternative_layer.def = xLayerDef("alternative layer", "", 1, false, false);
  origin.def = xPoint2dDef("origin", "", 2, 0.5, 0.5);
  orientation.def = xAngleDef("orientation", "", 3, 2, 0.0, 0.0, 360.0, -kUnbounded, kUnbounded);
  // The render passes 1 / size to the filter; an inverse below 1e-5 in magnitude is held at 1e-5
  // there.
  size.def = xFloatDef("size", "", 4, 3, 0.75, 0.0, 5.0, -kUnbounded, kUnbounded);
  // The render adds 0.5, so -0.5 gives a repeat of 0 and an empty tiled area.
  repeat_x.def = xFloatDef("repeat x", "", 5, 3, 5.0, -0.5, 5.0, -0.5, kUnbounded);
  repeat_y.def = xFloatDef("repeat y", "", 6, 3, 5.0, -0.5, 5.0, -0.5, kUnbounded);
  origin_offset_x.def = xFloatDef("origin offset x", "", 7, 3, 0.0, -5.0, 5.0, -kUnbounded, kUnbounded);
  origin_offset_y.def = xFloatDef("origin offset y", "", 8, 3, 0.0, -5.0, 5.0, -kUnbounded, kUnbounded);
  rotation_offset_x.def = xFloatDef("rotation offset x", "", 9, 3, 0.0, -5.0, 5.0, -kUnbounded, kUnbounded);
  rotation_offset_y.def = xFloatDef("rotation offset y", "", 10, 3, 0.0, -5.0, 5.0, -kUnbounded, kUnbounded);
  // At -1 or 1 the filter's 0.001 floor sets one axis's stretch.
  aspect.def = xFloatDef("aspect", "", 11, 3, 0.0, -1.0, 1.0, -1.0, 1.0);
  shear_axis.def = xAngleDef("shear axis", "", 12, 2, 0.0, 0.0, 360.0, -kUnbounded, kUnbounded);
  shear_strength.def = xFloatDef("shear strength", "", 13, 3, 0.0, -10.0, 10.0, -kUnbounded, kUnbounded);
  plane.def = xAngleDef("plane", "", 14, 2, 0.0, 0.0, 360.0, -kUnbounded, kUnbounded);
  // The render negates this angle before converting it to radians.
  z_axis.def = xAngleDef("z axis", "", 15, 2, 0.0, 0.0, 360.0, -kUnbounded, kUnbounded);
  // The filter's render divides this value by 200.
  distance_falloff.def = xFloatDef("distance falloff", "", 16, 3, 0.2, 0.0, 2.0, 0.0, kUnbounded);
  falloff_curve.def = xFloatDef("falloff curve", "", 17, 3, 1.5, 0.0, 3.0, 0.0, kUnbounded);
  outside_x_assume.def = xChoiceDef("outside x assume", "", 19, kEdgeRepeat);
  add_outside_options(outside_x_assume.def);
  outside_y_assume.def = xChoiceDef("outside y assume", "", 20, kEdgeRepeat);
  add_outside_options(outside_y_assume.def);
  outside_color.def = xRGBADef("outside color", "", 21, "outside color alpha", 22, 0.0, 0.0, 0.0, 1.0);
  // Each pixel casts antialias x antialias rays, so 5 gives 25; the filter treats values below 1
  // as 1.
  antialias.def = xIntSliderDef("antialias", "", 23, 1, 1, 5, 1, 999);

  // A new parameter needs both a def above and an entry in this list.
  for (xParameterBase* p : std::initializer_list<xParameterBase*>{
           &alternative_layer, &origin, &orientation, &size, &repeat_x, &repeat_y, &origin_offset_x,
           &origin_offset_y, &rotation_offset_x, &rotation_offset_y, &aspect, &shear_axis, &shear_strength, &plane,
           &z_axis, &distance_falloff, &falloff_curve, &outside_x_assume, &outside_y_assume, &outside_color,
           &antialias})
    push_back(p);
}

// The members go in reverse order of declaration by themselves; the list only
// frees its nodes.
ZembaTorvoParameters::~ZembaTorvoParameters() = default;
