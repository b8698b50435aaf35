// The glass sphere's origin overlay: the draggable point of PointInteract
// bound to the 2D parameter "origin".
#pragma once

#include "framework/point_interact.h"
#include "ofxsImageEffect.h"
#include "ofxsInteract.h"

class GlasSphereInteract : public PointInteract {
 public:
  // Bound at once, so the first draw already shows the target at the origin.
  GlasSphereInteract(OfxInteractHandle handle, OFX::ImageEffect* effect) : PointInteract(handle, effect) {
    set_point_param("origin");
  }
};

class GlasSphereOverlayDescriptor
    : public OFX::DefaultEffectOverlayDescriptor<GlasSphereOverlayDescriptor, GlasSphereInteract> {};
