// The glow's effect host: a host implementation H joined with the glow's
// parameter set, and the rule that greys out the controls that do not act.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "effects/glow/glow_parameters.h"
#include "framework/quorvandel_host.h"

template <class H>
class GlowHost : public H, public GlowParameters {
 public:
  template <class... Args>
  explicit GlowHost(Args&&... args) : H(std::forward<Args>(args)...) {}

  ParameterList* parameters() override { return this; }

  // Recomputes every enabled state on any change, whatever changed: the glow,
  // channel and bias controls act only when "show" is "normal", the gains and
  // biases only with their own enable box, the selection ranges only with
  // "selection enable". "show", "selection enable" and "selection layer" stay
  // usable (groups and layers keep their state: their set_enabled does
  // nothing).
  void parameter_changed(const OFX::InstanceChangedArgs& /*args*/, const std::string& /*name*/) override {
    const bool normal = show.get_value() == kGlowShowNormal;
    for (xParameterBase* p : std::initializer_list<xParameterBase*>{&radius, &amount, &gamma, &aspect,
                                                                    &aspect_angle, &glow_mode, &blend_mode})
      p->set_enabled(normal);
    update_enabled(normal);
  }
};
