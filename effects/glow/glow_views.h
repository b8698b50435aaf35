// How the glow's render entry turns the host's image views into arrays.
#pragma once

#include "framework/image_view_arrays.h"

template <class C_Array>
C_Array glow_array_over(const ImageView& view) {
  return array_over_view<C_Array>(view);
}

inline const ImageView& glow_selection_view(LayerMap& layers, const ImageView& source) {
  return selection_layer_view(layers, source);
}
