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

// Whether a layer clip's view can stand in for the source: its clip gave an image with
// pixels at the source's depth. The map answers an empty view for a clip that is not
// connected, a host may hand a valid view without pixels, and a layer of another depth
// (hosts may mix depths, though the effects do not declare it) would be read with the
// wrong pixel size, past the end of its rows: each counts as not connected.
inline bool layer_usable(const ImageView& layer, const ImageView& source) {
  return layer.valid && layer.data != nullptr && layer.bits_per_channel == source.bits_per_channel;
}

// The view of the layer clip `name` when it is usable, else the source.
inline const ImageView& layer_view_or_source(LayerMap& layers, const char* name, const ImageView& source) {
  const ImageView& layer = layers[name];
  return layer_usable(layer, source) ? layer : source;
}

// The image whose colours decide the selection: the "selection layer", else the source.
inline const ImageView& selection_layer_view(LayerMap& layers, const ImageView& source) {
  return layer_view_or_source(layers, "selection layer", source);
}
