// The box blur's effect host: a host implementation H joined with the box
// blur's parameter set, and the rule that greys out the controls that do not
// act.
#pragma once

#include <string>
#include <utility>

#include "effects/box_blur/box_blur_parameters.h"
#include "framework/quorvandel_host.h"

template <class H>
class BoxBlurHost : public H, public BoxBlurParameters {
 public:
  template <class... Args>
  explicit BoxBlurHost(Args&&... args) : H(std::forward<Args>(args)...) {}

  ParameterList* parameters() override { return this; }

  // Recomputes every enabled state on any parameter or clip change, whatever
  // changed: the gradient inversions act only in the "abberative" mode, the
  // offset channel and the focus only while a clip is connected to "offset
  // layer".
  void parameter_changed(const OFX::InstanceChangedArgs& /*args*/, const std::string& /*name*/) override {
    const bool abberative = mode.get_value() != kBoxBlurModeNormal;
    invert_gradient_x.set_enabled(abberative);
    invert_gradient_y.set_enabled(abberative);
    const bool layer = offset_layer.is_connected();
    offset_channel.set_enabled(layer);
    focus.set_enabled(layer);
  }
};
