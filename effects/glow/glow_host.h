// The glow's effect host: a host implementation H joined with the glow's
// parameter set, and the rule that greys out the controls that do not act.
#pragma once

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
  // usable.
  void parameter_changed(const OFX::InstanceChangedArgs& /*args*/, const std::string& /*name*/) override {
    const bool selection_on = selection_enable.get_value();
    const bool channel_on = channel_enable.get_value();
    const bool bias_on = bias_enable.get_value();
    const bool normal = show.get_value() == kGlowShowNormal;

    for (xParameterBase* p : {static_cast<xParameterBase*>(&channel_red), static_cast<xParameterBase*>(&channel_green),
                              static_cast<xParameterBase*>(&channel_blue), static_cast<xParameterBase*>(&channel_alpha)})
      p->set_enabled(channel_on && normal);
    for (xParameterBase* p : {static_cast<xParameterBase*>(&bias_hue), static_cast<xParameterBase*>(&bias_saturation),
                              static_cast<xParameterBase*>(&bias_lightness)})
      p->set_enabled(bias_on && normal);
    for (xParameterBase* p :
         {static_cast<xParameterBase*>(&radius), static_cast<xParameterBase*>(&amount),
          static_cast<xParameterBase*>(&gamma), static_cast<xParameterBase*>(&aspect),
          static_cast<xParameterBase*>(&aspect_angle), static_cast<xParameterBase*>(&glow_mode),
          static_cast<xParameterBase*>(&blend_mode), static_cast<xParameterBase*>(&channel_enable),
          static_cast<xParameterBase*>(&bias_enable)})
      p->set_enabled(normal);
    for (xParameterBase* p :
         {static_cast<xParameterBase*>(&lightness_start), static_cast<xParameterBase*>(&lightness_end),
          static_cast<xParameterBase*>(&lightness_climax), static_cast<xParameterBase*>(&lightness_soften),
          static_cast<xParameterBase*>(&lightness_offset), static_cast<xParameterBase*>(&hue_start),
          static_cast<xParameterBase*>(&hue_end), static_cast<xParameterBase*>(&hue_climax),
          static_cast<xParameterBase*>(&hue_soften), static_cast<xParameterBase*>(&hue_offset),
          static_cast<xParameterBase*>(&saturation_start), static_cast<xParameterBase*>(&saturation_end),
          static_cast<xParameterBase*>(&saturation_climax), static_cast<xParameterBase*>(&saturation_soften),
          static_cast<xParameterBase*>(&saturation_offset)})
      p->set_enabled(selection_on);
  }
};
