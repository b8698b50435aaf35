// The glass sphere's effect host: a host implementation H joined with the
// glass sphere's parameter set, the rule that greys out "outside color" and
// the region the sphere needs from its inputs.
#pragma once

#include <string>
#include <utility>

#include "effects/glassphere/glassphere_parameters.h"
#include "framework/quorvandel_host.h"

template <class H>
class GlassphereHost : public H, public GlassphereParameters {
 public:
  template <class... Args>
  explicit GlassphereHost(Args&&... args) : H(std::forward<Args>(args)...) {}

  ParameterList* parameters() override { return this; }

  // On any change, whatever changed: "outside color" acts only when "outside
  // assume" is "outside color".
  void parameter_changed(const OFX::InstanceChangedArgs& /*args*/, const std::string& /*name*/) override {
    outside_color.set_enabled(outside_assume.get_value() == kGlassphereOutsideColor);
  }

  // The refraction may move a sample anywhere in the picture: the source (and
  // the refraction layer) are always needed whole, whatever part of the output
  // is rendered. The region of definition stays the source's.
  void input_region(const std::string& clip_name, PixelRect* region, PixelRect bounds, ClipGeometry* /*source*/,
                    ClipGeometry* /*output*/, ClipGeometry /*geometry*/) override {
    if (clip_name == "refraction layer" || clip_name == this->source_clip_name()) *region = bounds;
  }
};
