// The highlight bloom's effect host: a host implementation H joined with the
// highlight's parameter set, and the rule that greys out the controls that do
// not act.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "effects/highlight/highlight_parameters.h"
#include "framework/quorvandel_host.h"

template <class H>
class HighlightHost : public H, public HighlightParameters {
 public:
  template <class... Args>
  explicit HighlightHost(Args&&... args) : H(std::forward<Args>(args)...) {}

  ParameterList* parameters() override { return this; }

  // Recomputes every enabled state on any change, whatever changed: the
  // streak and composite controls act only when "show" is "normal", the gains
  // and biases only with their own enable box, the selection ranges only with
  // "selection enable". "show", "angle" and "selection enable" are never
  // changed here. Groups and layers keep their state.
  void parameter_changed(const OFX::InstanceChangedArgs& /*args*/, const std::string& /*name*/) override {
    const bool normal = show.get_value() == kHighlightShowNormal;
    for (xParameterBase* p :
         std::initializer_list<xParameterBase*>{&radius, &amount, &gamma, &streak_count, &blend_mode})
      p->set_enabled(normal);
    update_enabled(normal);
  }
};
