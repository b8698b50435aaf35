// The glass sphere's parameter set: one runtime parameter per row of its
// parameter table, in the order they are declared to the host.
#pragma once

#include "framework/runtime_parameters.h"

class GlassphereParameters : public xParameterList {
 public:
  GlassphereParameters();
  ~GlassphereParameters();
  GlassphereParameters(const GlassphereParameters&) = delete;
  GlassphereParameters& operator=(const GlassphereParameters&) = delete;

  xPoint2d origin;
  xAngle direction;
  xFloat radius_x;
  xFloat radius_y;
  xFloat refraction;
  xIntSlider antialias;
  xChoice outside_assume;
  xRGBA outside_color;
  xLayer refraction_layer;
  xGroup lighting_group;
  xAngle light_direction;
  xAngle light_inclination;
  xRGBA light_color;
  xFloat light_diffuse;
  xFloat light_specular;
  xFloat light_glossiness;
  xFloat light_back_light;  // "light back ligh": the saved name keeps its spelling
  xFloat light_fresnel;
  xFloat light_fresnel_curve;
  xGroupEnd lighting_group_end;
  xGroup material_group;
  xRGBA material_color;
  xFloat material_color_fresnel;
  xFloat material_color_curve;
  xFloat material_transparency;
  xFloat material_transparency_fresnel;
  xFloat material_fresnel_curve;
  xGroupEnd material_group_end;
};

// Values of "outside assume" (1-based): the first three are edge modes.
enum GlassphereOutside : int {
  kGlassphereOutsideBorder = 1,
  kGlassphereOutsideMirror = 2,
  kGlassphereOutsideRepeat = 3,
  kGlassphereOutsideColor = 4,
};
