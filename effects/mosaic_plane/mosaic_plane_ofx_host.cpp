/*
 * Renders the mosaic plane through the OFX host. describe_overlay registers the draggable origin
 * point, and render_images hands the images to a render_depth for the pixel depth. render_depth
 * copies each parameter into a FakeResolutionFilter that reads the source view and writes the
 * output view. That filter then renders with the offset layer when one is usable, and without it
 * otherwise.
 */
#include "effects/mosaic_plane/mosaic_plane_ofx_host.h"

#include "effects/mosaic_plane/fake_resolution_filter.h"
#include "effects/mosaic_plane/mosaic_plane_overlay.h"
#include "filters/host_pixel_of.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "framework/image_view_arrays.h"
#include "framework/point_interact.h"

// Nuke draws no overlay of ours: the descriptor is left out there.
void MosaicPlaneOFXHost::describe_overlay(OFX::ImageEffectDescriptor& desc) {
  describe_point_overlay<MosaicPlaneOverlayDescriptor>(desc);
}

int MosaicPlaneOFXHost::render_images(const OFX::RenderArguments& /*args*/, ImageView& source, ImageView& output,
                                      LayerMap& layers) {
  // render_depth is only compiled for the three channel types instantiated at the end of this
  // file.
  return dispatch_render_depth(*this, source, output, layers);
}

template <class C_Channel>
int MosaicPlaneOFXHost::render_depth(ImageView& source, ImageView& output, LayerMap& layers) {
  using Array = HostArray<typename HostPixelOf<C_Channel>::type>;

  // The key is the name given to the offset layer parameter in MosaicPlaneParameters, so the two
  // must change together.
  const ImageView& layer = layers["offset layer"];

  FakeResolutionFilter<Array, Array> filter(this);
  // The point getter leaves its outputs alone when unbound: start at the middle.
  double x = 0.5 * source.width, y = 0.5 * source.height;
  origin.get_value(&x, &y);
  // The origin is held in canvas coordinates, and the filter works in the source array's own
  // coordinates. For example, x 960 with an x_offset of 100 becomes 860.
  filter.origin_x = x - source.x_offset;
  filter.origin_y = y - source.y_offset;
  // Orientation and z axis are negated before the conversion, while plane and share axis are not.
  // For example, an orientation of 90 degrees gives -pi/2.
  filter.orientation = radians(-orientation.get_value());
  filter.plane = radians(plane.get_value());
  filter.z_axis = radians(-z_axis.get_value());
  filter.share_axis = radians(share_axis.get_value());
  filter.resolution = resolution.get_value();
  filter.aspect = aspect.get_value();
  // Fixed here; no parameter sets it.
  filter.distance_factor = 0.5;
  filter.rotation_offset_x = rotation_offset_x.get_value();
  filter.rotation_offset_y = rotation_offset_y.get_value();
  filter.origin_offset_x = origin_offset_x.get_value();
  filter.origin_offset_y = origin_offset_y.get_value();
  filter.shear_strength = shear_strength.get_value();
  filter.subsamples = antialis.get_value();
  // The pixel scale is taken from the output view, not the source.
  filter.pixel_scale_x = pixel_scale_x(output);
  filter.pixel_scale_y = pixel_scale_y(output);
  filter.offset_scale = offset_scale.get_value();
  filter.alter = alter.get_value();

  filter.source = array_over_view<Array>(source);
  filter.output = array_over_view<Array>(output);

  // A connected layer with pixels at the source's depth takes the offset path.
  if (layer_usable(layer, source)) {
    filter.offset_image = array_over_view<Array>(layer);
    // Renders as step 0 of 1.
    return filter.render_with_offset_layer(0, 1);
  }
  return filter.render(0, 1);
}

// The template is defined in this file, so each depth it is used with must be instantiated here.
template int MosaicPlaneOFXHost::render_depth<unsigned char>(ImageView&, ImageView&, LayerMap&);
template int MosaicPlaneOFXHost::render_depth<unsigned short>(ImageView&, ImageView&, LayerMap&);
template int MosaicPlaneOFXHost::render_depth<float>(ImageView&, ImageView&, LayerMap&);
