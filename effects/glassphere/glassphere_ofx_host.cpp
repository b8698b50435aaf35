/*
 * Renders the glass sphere for an OFX host. render_images hands the images to
 * dispatch_render_depth, which reaches one of the three render_depth instantiations below by
 * channel type. render_depth wraps the source, the output and the seen image in host arrays of
 * that depth, copies every parameter into a GlassphereFilter with sizes scaled to the frame and
 * angles turned into the filter's conventions, and runs the filter as a single step.
 */
#include "effects/glassphere/glassphere_ofx_host.h"

#include "effects/glassphere/glassphere_filter.h"
#include "effects/glassphere/glassphere_overlay.h"
#include "filters/host_pixel_of.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "framework/image_view_arrays.h"
#include "framework/point_interact.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The image seen through the glass: the "refraction layer" when it can stand
// in for the source, else the source.
const ImageView& refraction_view(LayerMap& layers, const ImageView& source) {
  // Without a usable refraction layer, the sphere refracts the source itself.
  return layer_view_or_source(layers, "refraction layer", source);
}

}  // namespace

// Nuke draws no overlay of ours: the descriptor is left out there.
void GlassphereOFXHost::describe_overlay(OFX::ImageEffectDescriptor& desc) {
  describe_point_overlay<GlasSphereOverlayDescriptor>(desc);
}

int GlassphereOFXHost::render_images(const OFX::RenderArguments& /*args*/, ImageView& source, ImageView& output,
                                     LayerMap& layers) {
  return dispatch_render_depth(*this, source, output, layers);
}

template <class C_Channel>
int GlassphereOFXHost::render_depth(ImageView& source, ImageView& output, LayerMap& layers) {
  using Array = HostArray<typename HostPixelOf<C_Channel>::type>;

  const ImageView& seen = refraction_view(layers, source);
  // Sizes are measured against a 640 x 480 frame at full resolution.
  const double f = source.full_width / (source.render_scale_x * 640) +
                   source.full_height / (source.render_scale_y * 480);

  GlassphereFilter<Array> filter(this);
  filter.source = array_over_view<Array>(source);
  filter.output = array_over_view<Array>(output);
  filter.refraction_image = array_over_view<Array>(seen);

  origin.get_value(&filter.origin_x, &filter.origin_y);
  // f sums the width and height ratios. A 1920 x 1080 source at render scale 1 gives 3 + 2.25 =
  // 5.25, so the default radius x of 35 becomes about 184 pixels; a 640 x 480 frame gives f = 2.
  filter.radius_x = f * radius_x.get_value();
  filter.radius_y = f * radius_y.get_value();
  filter.refraction = f * refraction.get_value();
  // The sign flip makes the filter's rotation run opposite to the angle as entered.
  filter.direction = radians(-direction.get_value());
  filter.antialias = antialias.get_value();
  filter.outside_mode = outside_assume.get_value();
  filter.diffuse = light_diffuse.get_value();
  filter.specular = light_specular.get_value();
  filter.glossiness = light_glossiness.get_value();
  filter.light_fresnel = light_fresnel.get_value();
  filter.light_fresnel_curve = light_fresnel_curve.get_value();
  filter.back_light = light_back_light.get_value();
  filter.transparency = material_transparency.get_value();
  filter.transparency_fresnel = material_transparency_fresnel.get_value();
  filter.transparency_curve = material_fresnel_curve.get_value();
  filter.color_fresnel = material_color_fresnel.get_value();
  filter.color_curve = material_color_curve.get_value();
  // With angle pi - d, the filter's light vector is (sin d sin i, -cos d sin i, cos i) for
  // direction d and inclination i, so d = 0 points the light towards negative y.
  filter.light_angle = kPi - radians(light_direction.get_value());
  filter.light_inclination = radians(light_inclination.get_value());
  light_color.get_value(&filter.light_color[0], &filter.light_color[1], &filter.light_color[2]);
  outside_color.get_value(&filter.outside_color[0], &filter.outside_color[1], &filter.outside_color[2]);
  material_color.get_value(&filter.material_color[0], &filter.material_color[1], &filter.material_color[2]);
  // The output's pixel scale multiplies offsets from the origin before the rim test and the
  // refraction.
  filter.scale_x = pixel_scale_x(output);
  filter.scale_y = pixel_scale_y(output);

  // Step 0 of 1: progress counts each output row once, from 0 up to the height.
  return filter.render(0, 1);
}

// render_depth is compiled for the 8-bit, 16-bit and float channel depths.
template int GlassphereOFXHost::render_depth<unsigned char>(ImageView&, ImageView&, LayerMap&);
template int GlassphereOFXHost::render_depth<unsigned short>(ImageView&, ImageView&, LayerMap&);
template int GlassphereOFXHost::render_depth<float>(ImageView&, ImageView&, LayerMap&);
