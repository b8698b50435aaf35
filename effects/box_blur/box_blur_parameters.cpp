/*
 * Builds the definition of each box blur parameter and then pushes all eleven into the list in one
 * fixed order. The names given here are the ones other code looks up or reads back, such as
 * "offset layer" for the mask clip.
 */
#include "effects/box_blur/box_blur_parameters.h"

#include <cfloat>
#include <initializer_list>

BoxBlurParameters::BoxBlurParameters() {
  // "outside x assume" and "outside y assume" are edge modes 1..3 in this order.
  const std::initializer_list<const char*> outside = {"border color", "mirrored image", "repeated image"};

  radius.def = xFloatDef("radius", "", 1, 3, 5.0, 0.0, 100.0, 0.0, DBL_MAX);
  aspect.def = xFloatDef("aspect", "", 2, 3, 0.0, -1.0, 1.0, -1.0, 1.0);
  gamma_correction.def = xCheckboxDef("gama correction", "", 3, true);
  outside_x.def = xChoiceDef("outside x assume", "", 4, 1);
  for (const char* item : outside) outside_x.def.options.push_back(item);
  outside_y.def = xChoiceDef("outside y assume", "", 5, 1);
  for (const char* item : outside) outside_y.def.options.push_back(item);
  // Choice values are 1-based, so "normal" is 1 and "abberative" is 2, matching BoxBlurMode.
  // BoxBlurHost enables the gradient inversions only when the value is not normal.
  mode.def = xChoiceDef("mode", "", 6, kBoxBlurModeNormal);
  for (const char* item : {"normal", "abberative"}) mode.def.options.push_back(item);
  invert_gradient_x.def = xCheckboxDef("invert gradient x", "", 7, false);
  invert_gradient_y.def = xCheckboxDef("invert gradient y", "", 8, false);
  // render_depth fetches this clip by the same name. BoxBlurHost enables offset channel and focus
  // only while it is connected.
  offset_layer.def = xLayerDef("offset layer", "", 9, false, false);
  // Values 1..5 follow this order, which the masked filter reads as luminance, alpha, red, green,
  // then blue for any other value.
  offset_channel.def = xChoiceDef("offset channel", "", 10, 1);
  for (const char* item : {"luminance", "alpha channel", "red channel", "green channel", "blue channel"})
    offset_channel.def.options.push_back(item);
  focus.def = xFloatDef("focus", "", 11, 3, 0.0, 0.0, 255.0, -9999.0, 9999.0);

  // The list holds pointers to these members. Per the destructor, it frees only its own nodes,
  // never the parameters.
  for (xParameterBase* p : std::initializer_list<xParameterBase*>{
           &radius, &aspect, &gamma_correction, &outside_x, &outside_y, &mode, &invert_gradient_x,
           &invert_gradient_y, &offset_layer, &offset_channel, &focus})
    push_back(p);
}

// The members go in reverse order of declaration by themselves; the list only
// frees its nodes.
BoxBlurParameters::~BoxBlurParameters() = default;
