// PointInteract: the draggable 2D-point overlay. A target of eight concentric circles
// around the point, drawn with OpenGL in the host's viewer, lighter while the pen hovers
// near the point and lighter again while it drags it.
//
// An effect with an overlay derives an interact class that binds it to its point:
//
//   class RadialBlurInteract : public PointInteract {
//    public:
//     RadialBlurInteract(OfxInteractHandle handle, OFX::ImageEffect* effect)
//         : PointInteract(handle, effect) { set_point_param("origin"); }
//   };
//   class RadialBlurOverlayDescriptor
//       : public OFX::DefaultEffectOverlayDescriptor<RadialBlurOverlayDescriptor, RadialBlurInteract> {};
//
// and registers the descriptor from its instance class:
//   static void describe_overlay(OFX::ImageEffectDescriptor& desc) {
//     describe_point_overlay<RadialBlurOverlayDescriptor>(desc);
//   }
#ifndef QV_FRAMEWORK_POINT_INTERACT_H
#define QV_FRAMEWORK_POINT_INTERACT_H

#include <string>

#include "ofxsImageEffect.h"
#include "ofxsInteract.h"

class PointInteract : public OFX::OverlayInteract {
 public:
  enum { idle = 0, hover = 1, drag = 2 };

  PointInteract(OfxInteractHandle handle, OFX::ImageEffect* effect);

  // Binds the overlay to the effect's 2D parameter `name` (throws when there is none).
  void set_point_param(const std::string& name);

  bool draw(const OFX::DrawArgs& args) override;
  bool penMotion(const OFX::PenArgs& args) override;
  bool penDown(const OFX::PenArgs& args) override;
  bool penUp(const OFX::PenArgs& args) override;

  int state = idle;
  OFX::Double2DParam* point = nullptr;
  OFX::ImageEffect* effect = nullptr;
  double drag_offset_x = 0.0;
  double drag_offset_y = 0.0;

 private:
  OfxPointD canonical_point(double time);
  void write_point(double x, double y);
  void redraw();
};

// Sets a new overlay descriptor of type Descriptor on the effect, except on Nuke, which
// draws no overlay of ours.
template <class Descriptor>
void describe_point_overlay(OFX::ImageEffectDescriptor& desc) {
  const OFX::ImageEffectHostDescription* host = OFX::getImageEffectHostDescription();
  if (host && host->hostName == "uk.co.thefoundry.nuke") return;
  desc.setOverlayInteractDescriptor(new Descriptor);
}

#endif
