// The highlight bloom's OpenFX effect instance and its render entry.
#pragma once

#include <string>

#include "effects/highlight/highlight_host.h"
#include "framework/image_view.h"
#include "framework/ofx_host.h"

class HighlightOFXHost : public HighlightHost<OFXHost> {
 public:
  HighlightOFXHost(OfxImageEffectHandle handle, const std::string& label, const std::string& grouping,
                   const std::string& description, int i1, int i2, int i3)
      : HighlightHost<OFXHost>(label, grouping, description, i1, i2, i3, handle) {}

  int render_images(const OFX::RenderArguments& args, ImageView& source, ImageView& output,
                    LayerMap& layers) override;

  // One instance per depth: unsigned char, unsigned short, float.
  template <class C_Channel>
  int render_depth(ImageView& source, ImageView& output, LayerMap& layers);
};
