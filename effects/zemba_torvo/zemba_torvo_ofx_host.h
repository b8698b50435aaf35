// The zoom rotator's OpenFX effect instance, its render entry and its overlay
// registration.
#pragma once

#include <string>

#include "effects/zemba_torvo/zemba_torvo_host.h"
#include "framework/image_view.h"
#include "framework/ofx_host.h"

class ZembaTorvoOFXHost : public ZembaTorvoHost<OFXHost> {
 public:
  ZembaTorvoOFXHost(OfxImageEffectHandle handle, const std::string& label, const std::string& grouping,
                    const std::string& description, int i1, int i2, int i3)
      : ZembaTorvoHost<OFXHost>(label, grouping, description, i1, i2, i3, handle) {}

  // Registers the origin overlay, except on Nuke (the last step of describe).
  static void describe_overlay(OFX::ImageEffectDescriptor& desc);

  int render_images(const OFX::RenderArguments& args, ImageView& source, ImageView& output,
                    LayerMap& layers) override;

  // One instance per depth: unsigned char, unsigned short, float.
  template <class C_Channel>
  int render_depth(ImageView& source, ImageView& output, LayerMap& layers);
};
