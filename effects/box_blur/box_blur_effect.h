// The box blur's render object: picks the one filter of the frame (the
// mask-driven blur, the plain box blur or the aberration blur) and runs it
// into the output.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>

#include "effects/box_blur/box_blur_parameters.h"
#include "effects/box_blur/masked_box_blur_filter.h"
#include "filters/abberation_blur_filter.h"
#include "filters/box_blur_filter.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// The filters write one output pixel for every source pixel, at the same
// column and row. An output that does not cover the source is rendered
// through a work image of the source's size, of which only the pixels the
// output has are copied; output pixels beyond the source are transparent
// black.
template <class C_Image, class C_ImageMult>
class BoxBlurEffect : public QuorvandelFilter {
 public:
  explicit BoxBlurEffect(QuorvandelHost* host) : host(host) {}

  virtual int render(int step, int steps) {
    const double e = 0.5 + 0.5 * aspect;
    const double radius_x = 2 * e * radius;
    const double radius_y = radius * 2 * (1 - e);
    clear_beyond_source();
    if (!source.has_pixels() || !output.has_pixels()) return host->status_ok();

    C_Image target = output;
    std::optional<WorkBuffer> work;
    const bool covers = output.width >= source.width && output.height >= source.height;
    if (!covers) {
      work.emplace(host, source.width, source.height, sizeof(Pixel));
      if (!*work) return host->status_out_of_memory();
      target = make_top_down_array<C_Image>(work->get(), source.width, source.height, output.x_offset,
                                            output.y_offset);
      target.valid = true;
      target.premultiplied = output.premultiplied;
    }

    int status;
    if (mode == kBoxBlurModeNormal) {
      if (offset_image.valid && offset_image.has_pixels()) {
        MaskedBoxBlurFilter<C_Image, C_Image, C_Image> filter(host);
        filter.source = source;
        filter.output = target;
        filter.offset_image = offset_image;
        filter.radius_x = radius_x;
        filter.radius_y = radius_y;
        filter.scale_x = scale_x;
        filter.scale_y = scale_y;
        filter.focus = focus;
        filter.edge_mode_x = edge_mode_x;
        filter.edge_mode_y = edge_mode_y;
        filter.offset_channel = offset_channel;
        filter.gamma_correction = gamma_correction;
        filter.offset_dx = source.x_offset - offset_image.x_offset;
        filter.offset_dy = source.y_offset - offset_image.y_offset;
        status = filter.render(step, steps);
      } else {
        // Integer depths convert through the linear-light tables, float
        // exactly per pixel.
        constexpr int kExact = Pixel::integer_channels ? 0 : 1;
        BoxBlurFilter<C_Image, C_Image, kExact> filter(host, source, target, radius_x, radius_y, scale_x,
                                                       scale_y, edge_mode_x, edge_mode_y, gamma_correction);
        status = filter.render(step, steps);
      }
    } else {
      AbberationBlurFilter<C_Image, C_Image, C_Image> filter(
          host, source, target, offset_image, radius_x, radius_y, scale_x, scale_y, focus, edge_mode_x,
          edge_mode_y, offset_channel, gamma_correction, invert_gradient_x, invert_gradient_y);
      status = filter.render(step, steps);
    }
    if (work && status == host->status_ok()) copy_into_output(target);
    return status;
  }

  QuorvandelHost* host;
  C_Image source;
  C_Image output;
  C_ImageMult offset_image;
  double radius = 0;
  double aspect = 0;
  double focus = 0;  // "focus" / 255
  int edge_mode_x = kEdgeClamp;
  int edge_mode_y = kEdgeClamp;
  int mode = kBoxBlurModeNormal;
  bool gamma_correction = true;
  bool invert_gradient_x = false;
  bool invert_gradient_y = false;
  int offset_channel = 1;
  double scale_x = 1;
  double scale_y = 1;

 private:
  using Pixel = typename C_Image::Pixel;

  // Output columns from the source's width on and rows from its height on.
  void clear_beyond_source() {
    if (output.data == nullptr || output.width <= 0) return;
    const int w = source.data != nullptr && source.width > 0 ? source.width : 0;
    const int h = source.data != nullptr && source.height > 0 ? source.height : 0;
    const std::size_t pixel = static_cast<std::size_t>(output.pixel_stride);
    for (int y = 0; y < output.height; ++y) {
      const int from = y < h ? w : 0;
      if (from >= output.width) continue;
      std::memset(output.row_bytes(y) + from * pixel, 0, (output.width - from) * pixel);
    }
  }

  void copy_into_output(const C_Image& rendered) {
    const int w = output.width < rendered.width ? output.width : rendered.width;
    const int h = output.height < rendered.height ? output.height : rendered.height;
    for (int y = 0; y < h; ++y)
      std::memcpy(output.row_bytes(y), rendered.row_bytes(y), static_cast<std::size_t>(w) * sizeof(Pixel));
  }
};
