// The volumetric light's effect host: a host implementation H joined with the
// volumetric light's parameter set, and the rule that greys out the controls
// that do not act.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "effects/volumetrics/volumetrics_parameters.h"
#include "framework/quorvandel_host.h"

template <class H>
class VolumetricsHost : public H, public VolumetricsParameters {
 public:
  template <class... Args>
  explicit VolumetricsHost(Args&&... args) : H(std::forward<Args>(args)...) {}

  ParameterList* parameters() override { return this; }

  // Recomputes every enabled state on any change, whatever changed: the light
  // controls act only when "show" is "normal", the gains and biases only with
  // their own enable box, the selection ranges only with "selection enable".
  // "show", "mode" and "selection enable" are never changed here. Groups and
  // layers keep their state (their set_enabled does nothing).
  void parameter_changed(const OFX::InstanceChangedArgs& /*args*/, const std::string& /*name*/) override {
    const bool normal = show.get_value() == kVolumetricsShowNormal;
    for (xParameterBase* p : std::initializer_list<xParameterBase*>{
             &origin, &intensity, &ray_length, &radius, &contrast, &gamma, &mode, &blend_mode, &low_color,
             &high_color, &color_balance, &light_color_group, &light_color_group_end})
      p->set_enabled(normal);
    update_enabled(normal);
  }
};
