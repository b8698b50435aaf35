// The box blur's OpenFX effect instance and its render entry.
#pragma once

#include <string>

#include "effects/box_blur/box_blur_host.h"
#include "framework/image_view.h"
#include "framework/ofx_host.h"

class BoxBlurOFXHost : public BoxBlurHost<OFXHost> {
 public:
  BoxBlurOFXHost(OfxImageEffectHandle handle, const std::string& label, const std::string& grouping,
                 const std::string& description, int i1, int i2, int i3)
      : BoxBlurHost<OFXHost>(label, grouping, description, i1, i2, i3, handle) {}

  int render_images(const OFX::RenderArguments& args, ImageView& source, ImageView& output,
                    LayerMap& layers) override;

  // One instance per depth: unsigned char, unsigned short, float.
  template <class C_Channel>
  int render_depth(ImageView& source, ImageView& output, LayerMap& layers);
};
