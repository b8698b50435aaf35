/*
 * Renders the glow for the OFX host. render_images hands the views to dispatch_render_depth, which
 * picks the render_depth instance for the image's channel type. render_depth wraps the source,
 * output and selection layer views as arrays, copies every slider, choice and selection range into
 * a GlowEffect, and runs it as step 0 of 1.
 */
#include "effects/glow/glow_ofx_host.h"

#include "effects/glow/glow_effect.h"
#include "filters/host_pixel_of.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "framework/image_view_arrays.h"

namespace {

// Current value of a slider; a NaN from the host reads as the default.
template <class P>
double value_of(P& parameter) {
  const double v = parameter.get_value();
  return v == v ? v : parameter.def.default_value;
}

}  // namespace

int GlowOFXHost::render_images(const OFX::RenderArguments& /*args*/, ImageView& source, ImageView& output,
                               LayerMap& layers) {
  return dispatch_render_depth(*this, source, output, layers);
}

template <class C_Channel>
int GlowOFXHost::render_depth(ImageView& source, ImageView& output, LayerMap& layers) {
  using Array = HostArray<typename HostPixelOf<C_Channel>::type>;

  const ImageView& selection_view = selection_layer_view(layers, source);

  GlowEffect<Array, Array> effect(this);
  effect.source = array_over_view<Array>(source);
  effect.output = array_over_view<Array>(output);
  effect.selection = array_over_view<Array>(selection_view);

  effect.amount = value_of(amount);
  effect.gain_red = value_of(channel_red);
  effect.gain_green = value_of(channel_green);
  effect.gain_blue = value_of(channel_blue);
  effect.gain_alpha = value_of(channel_alpha);
  effect.bias_hue = static_cast<float>(value_of(bias_hue));
  effect.bias_saturation = static_cast<float>(value_of(bias_saturation));
  effect.bias_lightness = static_cast<float>(value_of(bias_lightness));
  effect.angle = radians(value_of(aspect_angle));
  effect.inverse_gamma = 1 / value_of(gamma);
  const double r = value_of(radius);
  // The aspect of -1..1 becomes a share a of 0..1, so radius_x + radius_y is always 2r. For
  // example, aspect 0 gives a = 0.5 and both radii equal r, while aspect 1 gives radius_x = 2r and
  // radius_y = 0.
  const double a = value_of(aspect) * 0.5 + 0.5;
  effect.radius_x = (a + a) * r;
  effect.radius_y = r * 2 * (1 - a);
  effect.channel_enable = channel_enable.get_value();
  effect.bias_enable = bias_enable.get_value();
  effect.show = show.get_value();
  // The edge mode is fixed to clamping here and is not a parameter.
  effect.edge_mode = kEdgeClamp;
  effect.glow_mode = glow_mode.get_value();
  effect.blend_mode = blend_mode.get_value();

  fill_hsl_range_settings(&effect.settings, *this, effect.show == kGlowShowSelectionOnly,
                          [](auto& parameter) { return value_of(parameter); });

  effect.scale_x = pixel_scale_x(output);
  effect.scale_y = pixel_scale_y(output);

  return effect.render(0, 1);
}

// render_depth is defined in this file, so each of the three channel depths is instantiated
// explicitly.
template int GlowOFXHost::render_depth<unsigned char>(ImageView&, ImageView&, LayerMap&);
template int GlowOFXHost::render_depth<unsigned short>(ImageView&, ImageView&, LayerMap&);
template int GlowOFXHost::render_depth<float>(ImageView&, ImageView&, LayerMap&);
