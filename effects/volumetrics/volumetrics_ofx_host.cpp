/*
 * Renders one frame of the volumetric light: builds a VolumetricsEffect over host arrays of the
 * source, the output and the selection layer, copies the parameters into it (most of them rounded
 * to single precision), and runs it. The "radius" parameter is turned from a share of the source's
 * diagonal into output pixels before the render. The point overlay for "origin" is also described
 * here.
 */
#include "effects/volumetrics/volumetrics_ofx_host.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "effects/volumetrics/volumetrics_effect.h"
#include "effects/volumetrics/volumetrics_overlay.h"
#include "filters/host_pixel_of.h"
#include "filters/hsl_range_selection_filter.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "framework/image_view_arrays.h"
#include "framework/point_interact.h"

// Nuke draws no overlay of ours: the descriptor is left out there.
void VolumetricsOFXHost::describe_overlay(OFX::ImageEffectDescriptor& desc) {
  describe_point_overlay<VolumetricsOverlayDescriptor>(desc);
}

int VolumetricsOFXHost::render_images(const OFX::RenderArguments& /*args*/, ImageView& source, ImageView& output,
                                      LayerMap& layers) {
  return dispatch_render_depth(*this, source, output, layers);
}

template <class C_Channel>
int VolumetricsOFXHost::render_depth(ImageView& source, ImageView& output, LayerMap& layers) {
  using Array = HostArray<typename HostPixelOf<C_Channel>::type>;

  const ImageView& selection_view = selection_layer_view(layers, source);

  VolumetricsEffect<Array, Array> effect(this);
  effect.source = array_over_view<Array>(source);
  effect.output = array_over_view<Array>(output);
  effect.selection = array_over_view<Array>(selection_view);

  effect.intensity = round_to_single(intensity.get_value());
  const double ray_length_value = round_to_single(ray_length.get_value());
  const double radius_value = round_to_single(radius.get_value());
  effect.ray_length = ray_length_value;
  effect.bias_hue = round_to_single(bias_hue.get_value());
  effect.bias_saturation = round_to_single(bias_saturation.get_value());
  effect.bias_lightness = round_to_single(bias_lightness.get_value());
  effect.color_balance = round_to_single(color_balance.get_value());
  // Gamma is clamped below at 0.001 before it is inverted, so 0 and NaN both give an inverse of
  // 1000, and a gamma of 2 gives 0.5.
  const double g = gamma.get_value();
  effect.inverse_gamma = round_to_single(1.0 / (g > 0.001 ? g : 0.001));
  effect.contrast = round_to_single(contrast.get_value());
  effect.channel_enable = channel_enable.get_value();
  effect.bias_enable = bias_enable.get_value();
  effect.mode = mode.get_value();
  effect.show = show.get_value();
  effect.blend_mode = blend_mode.get_value();
  double ox = 0, oy = 0;
  origin.get_value(&ox, &oy);
  effect.origin_x = round_to_single(ox);
  effect.origin_y = round_to_single(oy);
  low_color.get_value(&effect.low_color[0], &effect.low_color[1], &effect.low_color[2]);
  high_color.get_value(&effect.high_color[0], &effect.high_color[1], &effect.high_color[2]);
  effect.channel_gain[0] = round_to_single(channel_red.get_value());
  effect.channel_gain[1] = round_to_single(channel_green.get_value());
  effect.channel_gain[2] = round_to_single(channel_blue.get_value());
  effect.channel_gain[3] = round_to_single(channel_alpha.get_value());
  // The selection settings are filled in one way when "show" is "selection only" and another way
  // for both other choices.
  fill_hsl_range_settings(&effect.selection_settings, *this, effect.show == kVolumetricsShowSelectionOnly,
                          [](auto& parameter) { return parameter.get_value(); });

  // Pixel scale of the output; "radius" 1 spans the source's diagonal in
  // full-resolution square pixels (products in single precision, the squares
  // of the sizes in 64 bits).
  effect.scale_x = pixel_scale_x(output);
  effect.scale_y = pixel_scale_y(output);
  const float sx = static_cast<float>(effect.scale_x), sy = static_cast<float>(effect.scale_y);
  // The squares are taken in 64 bits, so that a side above 46340 does not overflow int. For
  // example, 1920 by 1080 at scale 1 gives 3686400 + 1166400 = 4852800, whose root is about
  // 2202.9, so a radius of 5 becomes about 11014 pixels.
  const float ww = static_cast<float>(static_cast<std::int64_t>(source.full_width) * source.full_width);
  const float hh = static_cast<float>(static_cast<std::int64_t>(source.full_height) * source.full_height);
  const float squares = ww * sx * sx + hh * sy * sy;
  effect.radius = radius_value * std::sqrt(static_cast<double>(squares));

  return effect.render(0, 1);
}

// These are the three channel types a frame can have, instantiated here because the template's
// body is only in this file.
template int VolumetricsOFXHost::render_depth<unsigned char>(ImageView&, ImageView&, LayerMap&);
template int VolumetricsOFXHost::render_depth<unsigned short>(ImageView&, ImageView&, LayerMap&);
template int VolumetricsOFXHost::render_depth<float>(ImageView&, ImageView&, LayerMap&);
