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
    const bool selection_on = selection_enable.get_value();
    const bool channel_on = channel_enable.get_value();
    const bool bias_on = bias_enable.get_value();
    const bool normal = show.get_value() == kRadialBlurShowNormal;
    const bool normal_mode = mode.get_value() == kRadialBlurModeNormal;

    using List = std::initializer_list<xParameterBase*>;
    for (xParameterBase* p : List{&origin, &intensity, &strength, &start, &holdout_radius, &contrast, &gamma,
                                  &gamma_correction, &mode, &blend_mode, &low_color, &high_color, &color_balance,
                                  &channel_enable, &bias_enable, &light_color_group, &light_color_group_end,
                                  &channel_group, &channel_group_end, &bias_group, &bias_group_end})
      p->set_enabled(normal);
    invert_gradient.set_enabled(normal && !normal_mode);
    for (xParameterBase* p : List{&channel_red, &channel_green, &channel_blue, &channel_alpha})
      p->set_enabled(normal && channel_on);
    for (xParameterBase* p : List{&bias_hue, &bias_saturation, &bias_lightness}) p->set_enabled(normal && bias_on);
    for (xParameterBase* p :
         List{&selection_layer, &lightness_group, &lightness_start, &lightness_end, &lightness_climax,
              &lightness_soften, &lightness_offset, &lightness_group_end, &hue_group, &hue_start, &hue_end,
              &hue_climax, &hue_soften, &hue_offset, &hue_group_end, &saturation_group, &saturation_start,
              &saturation_end, &saturation_climax, &saturation_soften, &saturation_offset, &saturation_group_end})
      p->set_enabled(selection_on);
  }
};
