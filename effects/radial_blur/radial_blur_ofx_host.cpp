#include "effects/radial_blur/radial_blur_ofx_host.h"

#include <cmath>
#include <cstddef>

#include "effects/radial_blur/radial_blur_effect.h"
#include "effects/radial_blur/radial_blur_overlay.h"
#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "framework/point_interact.h"

namespace {

template <class C_Channel>
struct DepthPixel;
template <>
struct DepthPixel<unsigned char> {
  using type = Pixel8;
};
template <>
struct DepthPixel<unsigned short> {
  using type = Pixel16;
};
template <>
struct DepthPixel<float> {
  using type = PixelFloat;
};

// Host images are stored bottom row first; the arrays run top-down from the
// top row with a negative stride. A view without data gives an array that is
// not valid.
template <class C_Array>
C_Array array_over(const ImageView& view) {
  C_Array a;
  a.width = view.width;
  a.height = view.height;
  a.row_stride = -view.row_bytes;
  a.pixel_stride = static_cast<int>(sizeof(typename C_Array::Pixel));
  a.x_offset = view.x_offset;
  a.y_offset = view.y_offset;
  a.pixel_aspect = view.pixel_aspect;
  a.data = static_cast<unsigned char*>(view.data);
  if (a.data != nullptr && view.height > 0)
    a.data += static_cast<std::ptrdiff_t>(view.height - 1) * view.row_bytes;
  a.valid = view.valid && view.data != nullptr;
  a.premultiplied = view.premultiplied;
  return a;
}

}  // namespace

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
  using Array = HostArray<typename DepthPixel<C_Channel>::type>;

  // The selection layer, or the source where no usable layer image came: the
  // map answers an empty view for a clip that is not connected, and a host
  // may hand a valid view without pixels.
  const ImageView layer = layers["selection layer"];
  const ImageView& selection_view = layer.valid && layer.data != nullptr ? layer : source;

  RadialBlurEffect<Array, Array> effect(this);
  effect.source = array_over<Array>(source);
  effect.output = array_over<Array>(output);
  effect.selection = array_over<Array>(selection_view);

  effect.intensity = intensity.get_value();
  effect.strength = strength.get_value();
  effect.start = start.get_value();
  const double fw = source.full_width, fh = source.full_height;
  effect.holdout_radius = holdout_radius.get_value() * 0.5 * std::sqrt(fw * fw + fh * fh);
  effect.invert_gradient = invert_gradient.get_value();
  effect.bias_hue = bias_hue.get_value();
  effect.bias_saturation = bias_saturation.get_value();
  effect.bias_lightness = bias_lightness.get_value();
  effect.color_balance = color_balance.get_value();
  effect.inverse_gamma = 1.0 / gamma.get_value();
  effect.contrast = contrast.get_value();
  effect.channel_enable = channel_enable.get_value();
  effect.bias_enable = bias_enable.get_value();
  effect.gamma_correction = gamma_correction.get_value();
  effect.mode = mode.get_value();
  effect.show = show.get_value();
  effect.blend_mode = blend_mode.get_value();
  origin.get_value(&effect.origin_x, &effect.origin_y);
  low_color.get_value(&effect.low_color[0], &effect.low_color[1], &effect.low_color[2]);
  high_color.get_value(&effect.high_color[0], &effect.high_color[1], &effect.high_color[2]);
  effect.gain_red = static_cast<float>(channel_red.get_value());
  effect.gain_green = static_cast<float>(channel_green.get_value());
  effect.gain_blue = static_cast<float>(channel_blue.get_value());
  effect.gain_alpha = static_cast<float>(channel_alpha.get_value());

  HslRangeSettings& settings = effect.settings;
  settings.selection_only = effect.show == kRadialBlurShowSelectionOnly;
  settings.enabled = selection_enable.get_value();
  settings.hue = {hue_start.get_value() / 255, hue_end.get_value() / 255, hue_climax.get_value(),
                  hue_soften.get_value()};
  settings.saturation = {saturation_start.get_value() / 255, saturation_end.get_value() / 255,
                         saturation_climax.get_value(), saturation_soften.get_value()};
  settings.lightness = {lightness_start.get_value() / 255, lightness_end.get_value() / 255,
                        lightness_climax.get_value(), lightness_soften.get_value()};
  settings.hue_offset = hue_offset.get_value() / 360;
  settings.saturation_offset = saturation_offset.get_value() / 360;
  settings.lightness_offset = lightness_offset.get_value() / 360;

  return effect.render(0, 1);
}

template int RadialBlurOFXHost::render_depth<unsigned char>(ImageView&, ImageView&, LayerMap&);
template int RadialBlurOFXHost::render_depth<unsigned short>(ImageView&, ImageView&, LayerMap&);
template int RadialBlurOFXHost::render_depth<float>(ImageView&, ImageView&, LayerMap&);
