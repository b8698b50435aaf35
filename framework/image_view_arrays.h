// How a render entry turns the host's image views into pixel arrays.
#pragma once

#include <cstddef>

#include "framework/image_view.h"

// Host images are stored bottom row first; the arrays run top-down from the
// top row with a negative stride. A view without data gives an array that is
// not valid. C_Array is any pixel array with the HostArray members.
template <class C_Array>
C_Array array_over_view(const ImageView& view) {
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

// The image whose colours decide the selection: the "selection layer" when its
// clip gave an image with pixels, else the source. The map answers an empty
// view for a clip that is not connected; a host may also hand a valid view
// without pixels, which would otherwise reach the selection as no image at all.
inline const ImageView& selection_layer_view(LayerMap& layers, const ImageView& source) {
  const ImageView& layer = layers["selection layer"];
  return layer.valid && layer.data != nullptr ? layer : source;
}
