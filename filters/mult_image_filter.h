// Weakens an image in place by a mask's luminance times its alpha.
#pragma once

#include "filters/pixel.h"
#include "filters/pixel_array.h"
#include "filters/quorvandel_filter.h"

// The mask is read at the image's own rows and columns and must be at least as
// large as the image.
template <class C_Image, class C_ImageMask>
class MultImageFilter : public QuorvandelFilter {
 public:
  MultImageFilter(QuorvandelHost* host, const C_Image& image, const C_ImageMask& mask)
      : host(host), image(image), mask(mask) {}

  // Records step and steps for the progress reports, then has the host run render_chunk once per
  // row; an image without pixels returns the host's ok status at once.
  virtual int render(int step, int steps) {
    this->step = step;
    this->steps = steps;
    if (!image.has_pixels()) return host->status_ok();
    Task task = Task::make<&MultImageFilter::render_chunk>(this);
    return host->parallel_for(image.height, &task);
  }

  // thread_index is the row to process; the mask is read on that same row.
  virtual int render_chunk(int thread_index, int /*thread_iterations*/, int threadID) {
    const int y = thread_index;
    using MaskPixel = typename C_ImageMask::Pixel;
    constexpr double inv_max = 1.0 / MaskPixel::max_value;
    constexpr double max = MaskPixel::max_value;
    using ImagePixel = typename C_Image::Pixel;
    const int width = image.width;
    const int image_stride = image.pixel_stride;
    const int mask_stride = mask.pixel_stride;
    unsigned char* pp = reinterpret_cast<unsigned char*>(image.row(y));
    const unsigned char* mp = reinterpret_cast<const unsigned char*>(mask.row(y));
    for (int x = 0; x < width; ++x, pp += image_stride, mp += mask_stride) {
      ImagePixel& p = *reinterpret_cast<ImagePixel*>(pp);
      const MaskPixel& m = *reinterpret_cast<const MaskPixel*>(mp);
      // The luminance weights sum to 1, so at Max 255 a white, opaque mask pixel gives 255 ×
      // (1/255) × (255/255) = 1 and leaves the pixel unchanged, while a black or transparent one
      // gives 0.
      const double factor =
          ((m.red() * kLuminanceRed + m.green() * kLuminanceGreen) + m.blue() * kLuminanceBlue) *
          inv_max * (m.alpha() / max);
      // Alpha is scaled as well; integer channels truncate through store_channel.
      p.set(p.red() * factor, p.green() * factor, p.blue() * factor, p.alpha() * factor);
    }
    // Progress counts rows over every step, so a step's rows continue from the previous step's.
    return host->progress(y + image.height * step, image.height * steps, threadID);
  }

  QuorvandelHost* host;
  C_Image image;
  C_ImageMask mask;
  int step = 0;
  int steps = 1;
};
