// The record of one host image handed to an effect's render, and the map of layer images.
#ifndef QV_FRAMEWORK_IMAGE_VIEW_H
#define QV_FRAMEWORK_IMAGE_VIEW_H

#include <map>
#include <string>

// One host image as the render sees it; no pixel is copied. `data` is the host's pixel
// block (bottom row first). The offsets place the image in the render's common
// coordinates: x as the host's pixel columns, y top-down with Y = H - y, where H is the
// source image's height, so `y_offset` is Y of the image's top row.
struct ImageView {
  void* data = nullptr;
  int width = 0;
  int height = 0;
  int x_offset = 0;
  int y_offset = 0;
  int row_bytes = 0;
  int bits_per_channel = 0;  // 8, 16, 32, or 0 for a depth the effects do not handle
  int full_width = 0;
  int full_height = 0;
  double pixel_aspect = 1.0;
  double render_scale_x = 1.0;
  double render_scale_y = 1.0;
  bool valid = false;
  bool premultiplied = false;
};

// Layer parameter name -> view of its clip's image. A name that is not present reads as
// the empty view (operator[] inserts one), so a missing layer and an unconnected one look
// alike.
using LayerMap = std::map<std::string, ImageView>;

#endif
