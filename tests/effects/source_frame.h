// Renders whose source, output and layer each have their own bounds, written
// out for the plug-in tests' references: the project as the source's frame,
// the images' descriptions, painted colour bars and pictures read back as
// rows from the top in the render's common top-down coordinates.
//
#pragma once

#include <cstddef>
#include <vector>

#include "host/headless_host.h"

// The geometry of a render's images: a w x h source, by default at (0, 0)
// under an output of its own bounds, and an optional layer of its own size
// and place.
struct SourceFrame {
  int w, h;                              // source size
  OfxRectI output;                       // output bounds
  OfxPointI source_at = {0, 0};          // source bounds' lower left corner (OpenFX y up)
  bool layer = false;                    // the layer connected, within layer_bounds
  OfxRectI layer_bounds = {0, 0, 0, 0};
  OfxPointD render_scale = {1, 1};
  double pixel_aspect = 1;
  bool straight = false;                 // every image not premultiplied
  SourceFrame(int width, int height) : w(width), h(height), output{0, 0, width, height} {}
};

// Channel units of a depth's full value.
inline double max_of(qvhost::Depth depth) {
  return depth == qvhost::Depth::Byte ? 255 : depth == qvhost::Depth::Short ? 65535 : 1;
}

// The project is the source's frame in canonical units.
inline void set_source_project(qvhost::Instance& fx, const SourceFrame& k) {
  fx.set_project({k.w * k.pixel_aspect / k.render_scale.x, k.h / k.render_scale.y},
                 {k.source_at.x * k.pixel_aspect / k.render_scale.x, k.source_at.y / k.render_scale.y}, {},
                 k.pixel_aspect);
}

// An image of the render at the depth within the bounds.
inline qvhost::ImageDesc frame_image(const SourceFrame& k, qvhost::Depth depth, OfxRectI bounds) {
  qvhost::ImageDesc d;
  d.depth = depth;
  d.bounds = bounds;
  d.render_scale = k.render_scale;
  d.pixel_aspect = k.pixel_aspect;
  if (k.straight) d.premultiplication = kOfxImageUnPreMultiplied;
  return d;
}

// Opaque colour bars, every pixel its own colour, the same 8-bit values at
// every depth, counted from the bounds' lower left corner; `seed` varies the
// picture.
inline void paint_bars(qvhost::Image& img, int seed = 0) {
  const double max = max_of(img.depth());
  const OfxRectI b = img.bounds();
  for (int y = b.y1; y < b.y2; ++y)
    for (int x = b.x1; x < b.x2; ++x) {
      const int i = x - b.x1, j = y - b.y1;
      img.set(x, y, 0, ((i * 37 + j * 11 + seed) % 256) / 255.0 * max);
      img.set(x, y, 1, ((i * 5 + j * 53 + 3 * seed) % 256) / 255.0 * max);
      img.set(x, y, 2, ((i * 19 + j * 7 + 7 * seed) % 256) / 255.0 * max);
      img.set(x, y, 3, max);
    }
}

// An image as rows from the top, in channel units, with its place in the
// render's common top-down coordinates (y down from the source's top).
struct Picture {
  int w = 0, h = 0;
  double x_offset = 0, y_offset = 0;
  std::vector<double> v;  // (row * w + column) * 4 + channel
  double at(int x, int y, int c) const { return v[(static_cast<size_t>(y) * w + x) * 4 + c]; }
};
inline Picture picture_of(const qvhost::Image& img, int source_height) {
  const OfxRectI b = img.bounds();
  Picture p;
  p.w = b.x2 - b.x1;
  p.h = b.y2 - b.y1;
  p.x_offset = b.x1;
  p.y_offset = source_height - b.y2;
  for (int r = 0; r < p.h; ++r)
    for (int x = 0; x < p.w; ++x)
      for (int c = 0; c < 4; ++c) p.v.push_back(img.get(b.x1 + x, b.y2 - 1 - r, c));
  return p;
}
