// The volumetric light's origin overlay: the draggable point of PointInteract
// bound to the 2D parameter "origin".
#pragma once

#include "framework/point_interact.h"
#include "ofxsImageEffect.h"
#include "ofxsInteract.h"

class VolumetricsInteract : public PointInteract {
 public:
  // Bound at once, so the first draw already shows the target at the origin.
  // Throws (and the Support library frees the interact) when the effect has
  // no "origin".
  VolumetricsInteract(OfxInteractHandle handle, OFX::ImageEffect* effect) : PointInteract(handle, effect) {
    set_point_param("origin");
  }
};

class VolumetricsOverlayDescriptor
    : public OFX::DefaultEffectOverlayDescriptor<VolumetricsOverlayDescriptor, VolumetricsInteract> {};
