// A glow composite over small images with the glow given directly, and the
// gamma table entries the composite reads, for the composite tests.
#pragma once

#include <cmath>
#include <vector>

#include "effects/glow/glow_effect.h"
#include "fake_host.h"
#include "image_fixture.h"

// Gamma table entry i: Max x (float(i) / 32767)^float(e), rounded to float.
inline double table_entry(double max, int i, double inverse_gamma) {
  const float q = static_cast<float>(i) / 32767.0f;
  return static_cast<float>(max * std::pow(static_cast<double>(q), static_cast<double>(static_cast<float>(inverse_gamma))));
}

// A composite with a glow image given directly: render_chunk over all rows.
template <class Image>
struct CompositeRig {
  using Array = decltype(Image(1, 1).array);
  using Pixel = typename Array::Pixel;
  FakeHost host;
  Image src, glw, out;
  std::vector<float> table = std::vector<float>(kGammaTableSize);
  GlowEffect<Array> effect{&host};
  CompositeRig(int w, int h, int sw, int sh) : src(sw, sh), glw(w, h), out(w, h) {
    effect.source = src.array;
    effect.output = out.array;
    effect.glow = glw.array;
    effect.blend_mode = kBlendReplace;
  }
  int run(double inverse_gamma = 1) {
    effect.inverse_gamma = inverse_gamma;
    fill_gamma_table<Pixel>(table.data(), inverse_gamma);
    effect.gamma_table = table.data();
    return effect.render_chunk(0, 1, 0);
  }
};
