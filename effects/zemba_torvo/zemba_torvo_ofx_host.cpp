#include "effects/zemba_torvo/zemba_torvo_ofx_host.h"

#include "effects/zemba_torvo/zemba_torvo_filter.h"
#include "effects/zemba_torvo/zemba_torvo_overlay.h"
#include "filters/host_pixel_of.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "framework/image_view_arrays.h"
#include "framework/point_interact.h"

// Nuke draws no overlay of ours: the descriptor is left out there.
void ZembaTorvoOFXHost::describe_overlay(OFX::ImageEffectDescriptor& desc) {
  describe_point_overlay<ZembaTorvoOverlayDescriptor>(desc);
}

int ZembaTorvoOFXHost::render_images(const OFX::RenderArguments& /*args*/, ImageView& source, ImageView& output,
                                     LayerMap& layers) {
  return dispatch_render_depth(*this, source, output, layers);
}

template <class C_Channel>
int ZembaTorvoOFXHost::render_depth(ImageView& source, ImageView& output, LayerMap& layers) {
  using Array = HostArray<typename HostPixelOf<C_Channel>::type>;

  ZembaTorvoFilter<Array> filter(this);

  // The getters of the point and the colour leave their outputs alone when
  // unbound: start at the defaults (the source's centre, opaque black).
  double x = source.x_offset + 0.5 * source.width, y = source.y_offset + 0.5 * source.height;
  origin.get_value(&x, &y);
  // Measured against the source, also when the alternative layer is drawn;
  // the output's pixels are placed in the same frame, so that the plane
  // stays on the origin wherever the host puts the source's bounds.
  filter.frame_x = source.x_offset;
  filter.frame_y = source.y_offset;
  filter.origin_x = x - source.x_offset;
  filter.origin_y = y - source.y_offset;
  filter.repeat_x = repeat_x.get_value() + 0.5;
  filter.repeat_y = repeat_y.get_value() + 0.5;
  filter.orientation = radians(orientation.get_value());
  filter.plane = radians(plane.get_value());
  filter.z_axis = radians(0 - z_axis.get_value());
  filter.shear_axis = radians(shear_axis.get_value());
  filter.inverse_size = 1 / size.get_value();
  filter.aspect = aspect.get_value();
  filter.distance_factor = 0.5;
  filter.rotation_offset_x = rotation_offset_x.get_value();
  filter.rotation_offset_y = rotation_offset_y.get_value();
  filter.origin_offset_x = origin_offset_x.get_value();
  filter.origin_offset_y = origin_offset_y.get_value();
  filter.near_limit = 700.0;
  filter.distance_falloff = distance_falloff.get_value();
  filter.falloff_curve = falloff_curve.get_value();
  filter.shear_strength = shear_strength.get_value();
  filter.outside_mode_x = outside_x_assume.get_value();
  filter.outside_mode_y = outside_y_assume.get_value();
  double red = 0, green = 0, blue = 0;
  outside_color.get_value(&red, &green, &blue);
  filter.outside_red = red;
  filter.outside_green = green;
  filter.outside_blue = blue;
  filter.outside_alpha = outside_color.alpha();
  filter.antialias = antialias.get_value();
  filter.scale_x = pixel_scale_x(output);
  filter.scale_y = pixel_scale_y(output);

  // The alternative layer is the texture when it has pixels at the source's
  // depth; otherwise (not connected, no data, another depth) the source is.
  filter.source = array_over_view<Array>(layer_view_or_source(layers, "alternative layer", source));
  filter.output = array_over_view<Array>(output);

  return filter.render(0, 1);
}

template int ZembaTorvoOFXHost::render_depth<unsigned char>(ImageView&, ImageView&, LayerMap&);
template int ZembaTorvoOFXHost::render_depth<unsigned short>(ImageView&, ImageView&, LayerMap&);
template int ZembaTorvoOFXHost::render_depth<float>(ImageView&, ImageView&, LayerMap&);
