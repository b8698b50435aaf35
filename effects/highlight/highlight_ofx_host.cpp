/*
 * Runs the highlight bloom for one OpenFX render: render_images passes the host itself, the source
 * and output views and the layers to dispatch_render_depth, and render_depth builds a
 * HighlightEffect over host arrays of one channel type. It takes the selection layer view, wraps
 * the three views as arrays, copies each parameter value into the effect along with the output's
 * pixel scale, and renders.
 */
#include "effects/highlight/highlight_ofx_host.h"

#include "effects/highlight/highlight_effect.h"
#include "filters/host_pixel_of.h"
#include "filters/hsl_range_selection_filter.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "framework/image_view_arrays.h"

int HighlightOFXHost::render_images(const OFX::RenderArguments& /*args*/, ImageView& source, ImageView& output,
                                    LayerMap& layers) {
  return dispatch_render_depth(*this, source, output, layers);
}

template <class C_Channel>
int HighlightOFXHost::render_depth(ImageView& source, ImageView& output, LayerMap& layers) {
  using Array = HostArray<typename HostPixelOf<C_Channel>::type>;

  const ImageView& selection_view = selection_layer_view(layers, source);

  HighlightEffect<Array, Array> effect(this);
  effect.source = array_over_view<Array>(source);
  effect.output = array_over_view<Array>(output);
  effect.selection = array_over_view<Array>(selection_view);

  // "amount", "radius" and the gains keep their double values; only the
  // biases are rounded to single precision. The inverse gamma has no limit:
  // "gamma" 0 gives an infinite exponent (a table of 0 but its last entry).
  effect.amount = amount.get_value();
  // A setting of 90 reaches the effect as radians(-90).
  effect.angle = radians(-angle.get_value());  // turned the other way
  effect.channel_gain[0] = channel_red.get_value();
  effect.channel_gain[1] = channel_green.get_value();
  effect.channel_gain[2] = channel_blue.get_value();
  effect.channel_gain[3] = channel_alpha.get_value();
  effect.bias_hue = static_cast<float>(round_to_single(bias_hue.get_value()));
  effect.bias_saturation = static_cast<float>(round_to_single(bias_saturation.get_value()));
  effect.bias_lightness = static_cast<float>(round_to_single(bias_lightness.get_value()));
  effect.inverse_gamma = 1.0 / gamma.get_value();
  effect.channel_enable = channel_enable.get_value();
  effect.bias_enable = bias_enable.get_value();
  effect.show = show.get_value();
  effect.blend_mode = blend_mode.get_value();
  effect.streak_count = streak_count.get_value();
  // The settings are filled from this object's own selection parameters; the flag is true only
  // when "show" is "selection only".
  fill_hsl_range_settings(&effect.selection_settings, *this, show.get_value() == kHighlightShowSelectionOnly,
                          [](auto& parameter) { return parameter.get_value(); });
  effect.radius = radius.get_value();
  effect.scale_x = pixel_scale_x(output);
  effect.scale_y = pixel_scale_y(output);

  return effect.render(0, 1);
}

// The template body is defined only in this file, so these explicit instantiations give the three
// depths the definitions that other files link against.
template int HighlightOFXHost::render_depth<unsigned char>(ImageView&, ImageView&, LayerMap&);
template int HighlightOFXHost::render_depth<unsigned short>(ImageView&, ImageView&, LayerMap&);
template int HighlightOFXHost::render_depth<float>(ImageView&, ImageView&, LayerMap&);
