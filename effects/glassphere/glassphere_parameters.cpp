/*
 * Builds the glass sphere's parameter definitions and pushes each one into the list it derives
 * from. The third argument of each definition counts from 1 to 28 in the same order as the
 * push_back list at the end, with the lighting and material entries placed between their group and
 * group-end markers.
 */
#include "effects/glassphere/glassphere_parameters.h"

#include <cfloat>
#include <initializer_list>

namespace {

// DBL_MAX leaves an end open where a value has no outer bound.
constexpr double kUnbounded = DBL_MAX;

}  // namespace

GlassphereParameters::GlassphereParameters() {
  origin.def = xPoint2dDef("origin", "", 1, 0.5, 0.5);
  direction.def = xAngleDef("direction", "", 2, 2, 0.0, 0.0, 360.0, -kUnbounded, kUnbounded);
  radius_x.def = xFloatDef("radius x", "", 3, 3, 35.0, 0.0, 100.0, 0.0, kUnbounded);
  radius_y.def = xFloatDef("radius y", "", 4, 3, 50.0, 0.0, 100.0, 0.0, kUnbounded);
  refraction.def = xFloatDef("refraction", "", 5, 3, 4.0, -300.0, 300.0, -kUnbounded, kUnbounded);
  // The filter samples n x n points per pixel and raises n to 5 on pixels within one unit of the
  // rim, so a setting of 20 means 400 samples per pixel.
  antialias.def = xIntSliderDef("antialias", "", 6, 1, 1, 5, 1, 20);
  outside_assume.def = xChoiceDef("outside assume", "", 7, kGlassphereOutsideBorder);
  // The item index is what the filter receives as outside_mode and what the host compares with
  // kGlassphereOutsideColor, so this order must stay in step with those constants.
  for (const char* item : {"border color", "mirror image", "repeat image", "outside color"})
    outside_assume.def.options.push_back(item);
  // It acts only under the last outside mode, and the host enables it just then; the filter scales
  // its unit channels by the pixel maximum.
  outside_color.def = xRGBADef("outside color", "", 8, "", -1, 1.0, 1.0, 1.0, 0.0);
  refraction_layer.def = xLayerDef("refraction layer", "", 9, false, false);

  lighting_group.def = xGroupDef("-> Lighting...", "lighting group", 10);
  light_direction.def = xAngleDef("direction", "light direction", 11, 2, 340.0, 0.0, 360.0, -kUnbounded, kUnbounded);
  light_inclination.def = xAngleDef("inclination", "light inclination", 12, 2, 25.0, 0.0, 360.0, -kUnbounded,
                                    kUnbounded);
  light_color.def = xRGBADef("color", "light color", 13, "", -1, 1.0, 1.0, 1.0, 0.0);
  light_diffuse.def = xFloatDef("diffuse", "light diffuse", 14, 3, 0.1, 0.0, 2.0, 0.0, kUnbounded);
  light_specular.def = xFloatDef("specular", "light specular", 15, 3, 1.0, 0.0, 2.0, 0.0, kUnbounded);
  // The filter raises highlights to 100 times this value, so the default of 4 gives an exponent of
  // 400; values above 1e12 switch the filter to its overflow-guarded arithmetic.
  light_glossiness.def = xFloatDef("glossiness", "light glossiness", 16, 3, 4.0, 0.0, 20.0, 0.0, kUnbounded);
  light_back_light.def = xFloatDef("back light", "light back ligh", 17, 3, 1.0, 0.0, 1.0, 0.0, 1.0);
  light_fresnel.def = xFloatDef("fresnel", "light fresnel", 18, 3, 0.7, 0.0, 1.0, 0.0, 1.0);
  light_fresnel_curve.def = xFloatDef("fresnel curve", "light fresnel curve", 19, 3, 1.0, 0.0, 3.0, 0.0, kUnbounded);
  lighting_group_end.def = xGroupEndDef("", "lighting group end", 20);

  material_group.def = xGroupDef("-> Material...", "material group", 21);
  material_color.def = xRGBADef("color", "material color", 22, "", -1, 1.0, 1.0, 1.0, 0.0);
  material_color_fresnel.def = xFloatDef("color fresnel", "material color fresnel", 23, 3, 0.0, 0.0, 1.0, 0.0, 1.0);
  material_color_curve.def = xFloatDef("color curve", "material color curve", 24, 3, 1.0, 0.0, 3.0, 0.0, kUnbounded);
  material_transparency.def = xFloatDef("transparency", "material transparency", 25, 3, 1.0, 0.0, 1.0, 0.0, 1.0);
  // A negative value makes the filter fade transparency by 1 - z, where z is the normal's depth,
  // instead of by z. The magnitude scales how much is taken away: for example, transparency 1 with
  // this at 0.5, z = 1 and curve 1 leaves 0.5.
  material_transparency_fresnel.def =
      xFloatDef("transparency fresnel", "material transparency fresnel", 26, 3, 0.0, -1.0, 1.0, -1.0, 1.0);
  material_fresnel_curve.def =
      xFloatDef("fresnel curve", "material fresnel curve", 27, 2, 1.0, 0.0, 3.0, 0.0, kUnbounded);
  material_group_end.def = xGroupEndDef("", "material group end", 28);

  for (xParameterBase* p : std::initializer_list<xParameterBase*>{
           &origin, &direction, &radius_x, &radius_y, &refraction, &antialias, &outside_assume, &outside_color,
           &refraction_layer,
           &lighting_group, &light_direction, &light_inclination, &light_color, &light_diffuse, &light_specular,
           &light_glossiness, &light_back_light, &light_fresnel, &light_fresnel_curve, &lighting_group_end,
           &material_group, &material_color, &material_color_fresnel, &material_color_curve,
           &material_transparency, &material_transparency_fresnel, &material_fresnel_curve, &material_group_end})
    push_back(p);
}

// The members go in reverse order of declaration by themselves; the list only
// frees its nodes.
GlassphereParameters::~GlassphereParameters() = default;
