// The two linear-light tables of the table-driven blurs.
#pragma once

#include "filters/pixel.h"

constexpr int kLinearLightTableSize = 32768;
constexpr unsigned int kLinearLightTableBytes = kLinearLightTableSize * sizeof(float);

// Entry i stands for the value i / 32767 of the channel range, so the last
// entry holds the value at Max. With gamma correction, decode takes the
// transfer curve to linear light and encode takes it back; without, both are
// the identity ramp.
template <class C_Pixel>
void fill_linear_light_tables(float* decode, float* encode, bool gamma_correction) {
  const double max = C_Pixel::max_value;
  const int last = kLinearLightTableSize - 1;
  for (int i = 0; i <= last; ++i) {
    if (gamma_correction) {
      const double x = static_cast<double>(i) / last;
      decode[i] = static_cast<float>(max * bt709_to_linear(x));
      encode[i] = static_cast<float>(max * bt709_from_linear(x));
    } else {
      const float v = static_cast<float>(static_cast<double>(i) * max / last);
      decode[i] = v;
      encode[i] = v;
    }
  }
}
