// The smallest plug-in on the support layer, built as the effects are (hidden
// visibility, exports map, no undefined symbols), to check what the binary exports.
#include "ofxsImageEffect.h"

namespace {

class MinimalEffect : public OFX::ImageEffect {
 public:
  explicit MinimalEffect(OfxImageEffectHandle h) : OFX::ImageEffect(h) {}
  void render(const OFX::RenderArguments &) override {}
};

mDeclarePluginFactory(MinimalFactory, {}, {});

void MinimalFactory::describe(OFX::ImageEffectDescriptor &desc) { desc.setLabel("Minimal"); }

void MinimalFactory::describeInContext(OFX::ImageEffectDescriptor &, OFX::ContextEnum) {}

OFX::ImageEffect *MinimalFactory::createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) {
  return new MinimalEffect(handle);
}

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray &ids) {
  static MinimalFactory factory("com.example.minimal", 3, 4);
  ids.push_back(&factory);
}
