// The host pixel type whose channels are C_Channel: a render entry switches
// once on the pixel depth and picks its arrays through this.
#pragma once

#include "filters/pixel.h"

template <class C_Channel>
struct HostPixelOf;
template <>
struct HostPixelOf<unsigned char> {
  using type = Pixel8;
};
template <>
struct HostPixelOf<unsigned short> {
  using type = Pixel16;
};
template <>
struct HostPixelOf<float> {
  using type = PixelFloat;
};
