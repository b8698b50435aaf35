// OFXHostFactory: the plug-in factory of one effect. An effect registers it with
//
//   void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
//     static OFXHostFactory<GlowOFXHost, GlowParameters> factory(
//         "com.quorvandel.openFX.Glow", 1, 2, "QV Glow", "Quorvandel", description, 1, 2, 3);
//     ids.push_back(&factory);
//   }
//
// Host is the effect's instance class, constructed from (handle, label, grouping,
// description, int, int, int); Parameters its parameter set (an xParameterList). An
// effect with an overlay gives Host a static `describe_overlay(OFX::ImageEffectDescriptor&)`,
// which describe calls last.
#ifndef QV_FRAMEWORK_OFX_HOST_FACTORY_H
#define QV_FRAMEWORK_OFX_HOST_FACTORY_H

#include <string>
#include <type_traits>
#include <utility>

#include "framework/ofx_host.h"
#include "framework/runtime_parameters.h"
#include "ofxsImageEffect.h"

// The identity, capabilities and flags every effect declares.
void describe_effect(OFX::ImageEffectDescriptor& desc, const std::string& label, const std::string& grouping);

// Clips "Source" and "Output", then one OpenFX parameter or clip per listed definition,
// laid out on pages named after the label or, without pages, in groups.
void describe_effect_in_context(OFX::ImageEffectDescriptor& desc, const xParameterList& parameters,
                                const std::string& label);

// A double parameter with the host-specific display range and increment.
OFX::DoubleParamDescriptor* define_double_parameter(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                    double default_value, double display_min, double display_max,
                                                    double min, double max);

// The slider increment for a display span: grows from 1e-7 by 5, 2, 5, 2, ... while the
// span holds more than 500 increments.
double slider_increment(double span);

// Clears the instance pointer the Support library stored on the host's instance, so a
// destroy action after a failed creation finds nothing to delete.
void forget_instance(OFX::ImageEffect& instance);

namespace qv_detail {
template <class T, class = void>
struct has_describe_overlay : std::false_type {};
template <class T>
struct has_describe_overlay<T, std::void_t<decltype(T::describe_overlay(std::declval<OFX::ImageEffectDescriptor&>()))>>
    : std::true_type {};
}  // namespace qv_detail

template <class Host, class Parameters>
class OFXHostFactory : public OFX::PluginFactoryHelper<OFXHostFactory<Host, Parameters>> {
 public:
  OFXHostFactory(const std::string& id, unsigned int major, unsigned int minor, const std::string& label_,
                 const std::string& grouping_, const std::string& description_, int i1_, int i2_, int i3_)
      : OFX::PluginFactoryHelper<OFXHostFactory<Host, Parameters>>(id, major, minor),
        label(label_),
        grouping(grouping_),
        description(description_),
        i1(i1_),
        i2(i2_),
        i3(i3_) {}

  void describe(OFX::ImageEffectDescriptor& desc) override {
    describe_effect(desc, label, grouping);
    if constexpr (qv_detail::has_describe_overlay<Host>::value) Host::describe_overlay(desc);
  }

  void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum /*context*/) override {
    Parameters parameters;
    describe_effect_in_context(desc, parameters, label);
  }

  OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum /*context*/) override {
    Host* instance = new Host(handle, label, grouping, description, i1, i2, i3);
    try {
      instance->bind_parameters();
    } catch (...) {
      forget_instance(*instance);
      delete instance;
      throw;
    }
    instance->apply_initial_states();
    return instance;
  }

  std::string label;
  std::string grouping;
  std::string description;
  int i1;
  int i2;
  int i3;
};

#endif
