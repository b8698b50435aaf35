// The zoom rotator's origin overlay: the draggable point of PointInteract
// bound to the 2D parameter "origin".
#pragma once

#include "framework/point_interact.h"
#include "ofxsImageEffect.h"
#include "ofxsInteract.h"

class ZembaTorvoInteract : public PointInteract {
 public:
  // Bound at once, so the first draw already shows the target at the origin.
  ZembaTorvoInteract(OfxInteractHandle handle, OFX::ImageEffect* effect) : PointInteract(handle, effect) {
    set_point_param("origin");
  }
};

class ZembaTorvoOverlayDescriptor
    : public OFX::DefaultEffectOverlayDescriptor<ZembaTorvoOverlayDescriptor, ZembaTorvoInteract> {};
