/*
 * Renders one frame of the box blur. render_images passes the views to dispatch_render_depth, and
 * render_depth (built below for unsigned char, unsigned short and float channels) wraps source,
 * output and the offset layer as arrays of that depth. It then copies every parameter into a
 * BoxBlurEffect and runs it as a single step.
 */
#include "effects/box_blur/box_blur_ofx_host.h"

#include "effects/box_blur/box_blur_effect.h"
#include "filters/host_pixel_of.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "framework/image_view_arrays.h"

int BoxBlurOFXHost::render_images(const OFX::RenderArguments& /*args*/, ImageView& source, ImageView& output,
                                  LayerMap& layers) {
  return dispatch_render_depth(*this, source, output, layers);
}

template <class C_Channel>
int BoxBlurOFXHost::render_depth(ImageView& source, ImageView& output, LayerMap& layers) {
  using Array = HostArray<typename HostPixelOf<C_Channel>::type>;

  BoxBlurEffect<Array, Array> effect(this);
  effect.source = array_over_view<Array>(source);
  effect.output = array_over_view<Array>(output);
  // The offset layer is attached only when layer_usable accepts it against the source. Otherwise
  // offset_image is left as constructed.
  const ImageView& layer = layers["offset layer"];
  if (layer_usable(layer, source)) effect.offset_image = array_over_view<Array>(layer);

  effect.radius = radius.get_value();
  effect.aspect = aspect.get_value();
  // The parameter is on a 0..255 scale, but the masked filter compares focus with mask values on a
  // 0..1 scale, so 127.5 becomes 0.5.
  effect.focus = focus.get_value() / 255.0;
  effect.edge_mode_x = outside_x.get_value();
  effect.edge_mode_y = outside_y.get_value();
  effect.mode = mode.get_value();
  effect.gamma_correction = gamma_correction.get_value();
  effect.invert_gradient_x = invert_gradient_x.get_value();
  effect.invert_gradient_y = invert_gradient_y.get_value();
  effect.offset_channel = offset_channel.get_value();
  // The masked filter divides its radii by these scales before building windows.
  effect.scale_x = pixel_scale_x(output);
  effect.scale_y = pixel_scale_y(output);

  // Step 0 of 1, so the masked filter reports progress over 2 × height rows: first the table rows,
  // then the output rows.
  return effect.render(0, 1);
}

template int BoxBlurOFXHost::render_depth<unsigned char>(ImageView&, ImageView&, LayerMap&);
template int BoxBlurOFXHost::render_depth<unsigned short>(ImageView&, ImageView&, LayerMap&);
template int BoxBlurOFXHost::render_depth<float>(ImageView&, ImageView&, LayerMap&);
