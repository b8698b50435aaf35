/*
 * Runs the radial blur through RadialBlurEffect. render_images passes the source, output and layer
 * map to dispatch_render_depth, and render_depth is built below for unsigned char, unsigned short
 * and float channels. render_depth wraps the source, output and selection-layer views as pixel
 * arrays of the matching type. It copies each parameter's current value into the effect's fields,
 * fills the HSL range settings and renders in a single step.
 */
#include "effects/radial_blur/radial_blur_ofx_host.h"

#include <cmath>

#include "effects/radial_blur/radial_blur_effect.h"
#include "effects/radial_blur/radial_blur_overlay.h"
#include "filters/host_pixel_of.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "framework/image_view_arrays.h"
#include "framework/point_interact.h"

// Nuke draws no overlay of ours: the descriptor is left out there.
void RadialBlurOFXHost::describe_overlay(OFX::ImageEffectDescriptor& desc) {
  describe_point_overlay<RadialBlurOverlayDescriptor>(desc);
}

int RadialBlurOFXHost::render_images(const OFX::RenderArguments& /*args*/, ImageView& source, ImageView& output,
                                     LayerMap& layers) {
  return dispatch_render_depth(*this, source, output, layers);
}

template <class C_Channel>
int RadialBlurOFXHost::render_depth(ImageView& source, ImageView& output, LayerMap& layers) {
  using Array = HostArray<typename HostPixelOf<C_Channel>::type>;

  // The selection view is looked up in the layer map with the source as a reference, and is
  // wrapped like the other two views.
  const ImageView& selection_view = selection_layer_view(layers, source);

  RadialBlurEffect<Array, Array> effect(this);
  effect.source = array_over_view<Array>(source);
  effect.output = array_over_view<Array>(output);
  effect.selection = array_over_view<Array>(selection_view);

  effect.intensity = intensity.get_value();
  effect.strength = strength.get_value();
  effect.start = start.get_value();
  const double fw = source.full_width, fh = source.full_height;
  // The holdout radius parameter is a fraction of half the full frame's diagonal, e.g. 0.2 on
  // 1920x1080: half of sqrt(1920² + 1080²) ≈ 1101.4, times 0.2 ≈ 220.3 pixels.
  effect.holdout_radius = holdout_radius.get_value() * 0.5 * std::sqrt(fw * fw + fh * fh);
  effect.invert_gradient = invert_gradient.get_value();
  effect.bias_hue = bias_hue.get_value();
  effect.bias_saturation = bias_saturation.get_value();
  effect.bias_lightness = bias_lightness.get_value();
  effect.color_balance = color_balance.get_value();
  // The effect receives the reciprocal of gamma, e.g. gamma 2 gives 0.5.
  effect.inverse_gamma = 1.0 / gamma.get_value();
  effect.contrast = contrast.get_value();
  effect.channel_enable = channel_enable.get_value();
  effect.bias_enable = bias_enable.get_value();
  effect.gamma_correction = gamma_correction.get_value();
  effect.mode = mode.get_value();
  effect.show = show.get_value();
  effect.blend_mode = blend_mode.get_value();
  // Point and colour parameters write their components through pointers straight into the effect's
  // fields.
  origin.get_value(&effect.origin_x, &effect.origin_y);
  low_color.get_value(&effect.low_color[0], &effect.low_color[1], &effect.low_color[2]);
  high_color.get_value(&effect.high_color[0], &effect.high_color[1], &effect.high_color[2]);
  // The channel gains are narrowed from the parameters' double values to float.
  effect.gain_red = static_cast<float>(channel_red.get_value());
  effect.gain_green = static_cast<float>(channel_green.get_value());
  effect.gain_blue = static_cast<float>(channel_blue.get_value());
  effect.gain_alpha = static_cast<float>(channel_alpha.get_value());

  // The flag is true only when "show" is "selection only"; the lambda reads each selection
  // parameter's current value.
  fill_hsl_range_settings(&effect.settings, *this, effect.show == kRadialBlurShowSelectionOnly,
                          [](auto& parameter) { return parameter.get_value(); });

  // Step 0 of 1: the whole image in one step.
  return effect.render(0, 1);
}

// The template is defined only in this file, so each channel type used must be built here.
template int RadialBlurOFXHost::render_depth<unsigned char>(ImageView&, ImageView&, LayerMap&);
template int RadialBlurOFXHost::render_depth<unsigned short>(ImageView&, ImageView&, LayerMap&);
template int RadialBlurOFXHost::render_depth<float>(ImageView&, ImageView&, LayerMap&);
