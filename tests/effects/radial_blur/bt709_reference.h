// The BT.709 transfer curve written out for the radial blur tests: decode to
// linear light and encode back in double precision, and the encode of the
// 8-bit and 16-bit gamma tables, which takes its constants and the exponent in
// single precision.
#pragma once

#include <cmath>

inline double bt709_decode(double v) {
  return v <= 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 2.2222222222222223);
}

inline double bt709_encode(double v) { return v < 0.018 ? 4.5 * v : 1.099 * std::pow(v, 0.45) - 0.099; }

// g: the table's grid value i / 32767 after the power, in single precision.
inline double bt709_encode_single(float g) {
  return g < 0.018 ? 4.5 * g
                   : static_cast<double>(1.099f) * std::pow(static_cast<double>(g), static_cast<double>(0.45f)) -
                         static_cast<double>(0.099f);
}
