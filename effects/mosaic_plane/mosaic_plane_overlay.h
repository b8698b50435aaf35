// The mosaic plane's origin overlay: the draggable point of PointInteract
// bound to the 2D parameter "origin".
#pragma once

#include "framework/point_interact.h"
#include "ofxsImageEffect.h"
#include "ofxsInteract.h"

class MosaicPlaneInteract : public PointInteract {
 public:
  MosaicPlaneInteract(OfxInteractHandle handle, OFX::ImageEffect* effect) : PointInteract(handle, effect) {
    set_point_param("origin");
  }
};

class MosaicPlaneOverlayDescriptor
    : public OFX::DefaultEffectOverlayDescriptor<MosaicPlaneOverlayDescriptor, MosaicPlaneInteract> {};
