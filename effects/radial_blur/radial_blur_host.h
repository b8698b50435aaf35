// The radial blur's effect host: a host implementation H joined with the
// radial blur's parameter set, and the rule that greys out the controls that
// do not act.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "effects/radial_blur/radial_blur_parameters.h"
#include "framework/quorvandel_host.h"

template <class H>
class RadialBlurHost : public H, public RadialBlurParameters {
 public:
  template <class... Args>
  explicit RadialBlurHost(Args&&... args) : H(std::forward<Args>(args)...) {}

  ParameterList* parameters() override { return this; }

  // Recomputes every enabled state on any change, whatever changed: the blur,
  // light colour, channel and bias controls act only when "show" is "normal",
  // "invert gradient" only in the "abberative" mode, the gains and biases only
  // with their own enable box, the selection ranges only with "selection
  // enable". "show" and "selection enable" stay usable. Groups and layers keep
  // their state (their set_enabled does nothing).
  void parameter_changed(const OFX::InstanceChangedArgs& /*args*/, const std::string& /*name*/) override {
    const bool normal = show.get_value() == kRadialBlurShowNormal;
    const bool normal_mode = mode.get_value() == kRadialBlurModeNormal;
    for (xParameterBase* p : std::initializer_list<xParameterBase*>{
             &origin, &intensity, &strength, &start, &holdout_radius, &contrast, &gamma, &gamma_correction, &mode,
             &blend_mode, &low_color, &high_color, &color_balance, &light_color_group, &light_color_group_end})
      p->set_enabled(normal);
    invert_gradient.set_enabled(normal && !normal_mode);
    update_enabled(normal);
  }
};
